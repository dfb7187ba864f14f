#pragma once
// python3-dbusmock's notification daemon on a test's private session bus,
// logging every call it takes. Used from the test's thread only.

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/kit/LinkTestSupport.h"
#include "tests/support/SessionBus.h"

namespace pontil::test {

class MockedNotificationServer {
  public:
    // `capabilities` space-separated; none: the template's own.
    explicit MockedNotificationServer(const SessionBus& bus, const std::string& capabilities = {})
        : setting_(bus.setting()) {
        std::vector<std::string> argv{
            "env",      setting_, "PYTHONUNBUFFERED=1", "/usr/bin/python3", "-m",
            "dbusmock", "-t",     "notification_daemon"};
        if (!capabilities.empty())
            argv.insert(argv.end(), {"-p", "{\"capabilities\": \"" + capabilities + "\"}"});
        server_ = std::make_unique<ChildProcess>(argv);
    }

    static bool available() {
        return std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") == 0;
    }

    // Waits until the server owns its name and answers.
    bool answers() {
        for (int attempt = 0; attempt < 300; ++attempt) {
            if (notifications("GetServerInformation", {}).first == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Waits, reading `phone` and the programs beside it, until the server
    // logged `text`.
    template <class Phone>
    bool logged(Phone& phone, const std::string& text) {
        return phone.waitUntil([&] {
            read();
            return transcript().find(text) != std::string::npos;
        });
    }
    // Takes in a line the server logged, waiting at most `wait` for one;
    // for a test that runs a loop of its own meanwhile.
    void read(std::chrono::milliseconds wait = std::chrono::milliseconds(5)) {
        server_->readLine(wait);
    }
    // A method of the notification interface called as another program
    // calls it (`args` in gdbus's notation); gdbus's exit code and output.
    std::pair<int, std::string> notifications(const std::string& method,
                                              const std::vector<std::string>& args) {
        return call("org.freedesktop.Notifications." + method, args);
    }
    // The server emits one of its signals, as a person's click makes it;
    // gdbus's exit code and output.
    std::pair<int, std::string> emit(const std::string& name, const std::string& signature,
                                     const std::string& args) {
        return call("org.freedesktop.DBus.Mock.EmitSignal", {"", name, signature, args});
    }
    // A method of the mock's own interface (AddMethod, to change how the
    // server answers); gdbus's exit code and output.
    std::pair<int, std::string> mock(const std::string& method,
                                     const std::vector<std::string>& args) {
        return call("org.freedesktop.DBus.Mock." + method, args);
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

}  // namespace pontil::test
