#pragma once
// The set-up the phone's end-to-end suites share: a mocked notification
// server on a test's private session bus, and a program started beside a
// phone that trusts it, paired by announcing until the phone says so. Used
// from the test's thread only.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PhonePeer.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"

namespace pontil::test {

// python3-dbusmock's notification daemon on `bus`, logging every call.
class MockedNotificationServer {
  public:
    MockedNotificationServer(const SessionBus& bus, const std::string& capabilities)
        : setting_(bus.setting()),
          server_(std::make_unique<ChildProcess>(std::vector<std::string>{
              "env", setting_, "PYTHONUNBUFFERED=1", "/usr/bin/python3", "-m", "dbusmock", "-t",
              "notification_daemon", "-p", "{\"capabilities\": \"" + capabilities + "\"}"})) {}

    static bool available() {
        return std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") == 0;
    }

    // Waits until the server owns its name and answers.
    bool answers() {
        for (int attempt = 0; attempt < 300; ++attempt) {
            if (call("org.freedesktop.Notifications.GetServerInformation", {}).first == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Waits, reading `phone` and the programs beside it, until the server
    // logged `text`.
    bool logged(PhonePeer& phone, const std::string& text) {
        return phone.waitUntil([&] {
            server_->readLine(std::chrono::milliseconds(5));
            return transcript().find(text) != std::string::npos;
        });
    }
    // The server emits one of its signals, as a person's click makes it;
    // gdbus's exit code and output.
    std::pair<int, std::string> emit(const std::string& name, const std::string& signature,
                                     const std::string& args) {
        return call("org.freedesktop.DBus.Mock.EmitSignal", {"", name, signature, args});
    }
    std::string transcript() const { return server_->transcript(); }

  private:
    std::pair<int, std::string> call(const std::string& method,
                                     const std::vector<std::string>& args) {
        std::vector<std::string> argv{"env",
                                      setting_,
                                      "gdbus",
                                      "call",
                                      "--session",
                                      "--dest",
                                      "org.freedesktop.Notifications",
                                      "--object-path",
                                      "/org/freedesktop/Notifications",
                                      "--method",
                                      method,
                                      "--"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess child(argv);
        auto status = child.waitForExit();
        return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, child.transcript()};
    }

    std::string setting_;
    std::unique_ptr<ChildProcess> server_;
};

// Starts `program` (trust already seeded) and waits for its link, then
// starts `phone` and announces it until it reports being paired. Use with
// ASSERT_NO_FATAL_FAILURE.
inline void startPaired(PontilProcess& program, PhonePeer& phone) {
    const size_t before = program.lines().size();
    program.start();
    ASSERT_TRUE(waitUntil({&program}, [&] {
        const auto& lines = program.lines();
        return std::any_of(lines.begin() + long(before), lines.end(), [](const auto& line) {
            return line.find("Link up on TCP port") != std::string::npos;
        });
    })) << program.transcript();
    ASSERT_TRUE(phone.start()) << phone.transcript();
    bool paired = false;
    for (int attempt = 0; attempt < 9 && !paired; ++attempt) {
        ASSERT_TRUE(phone.command("announce"));
        paired =
            phone
                .waitFor(
                    "pair", [](const auto& e) { return PhonePeer::text(e, "state") == "paired"; },
                    0, std::chrono::seconds(10))
                .has_value();
    }
    ASSERT_TRUE(paired) << program.transcript() << phone.transcript();
}

}  // namespace pontil::test
