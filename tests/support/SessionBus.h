#pragma once
// A private session bus for one test: its own dbus-daemon listening on a
// socket file (an abstract socket would belong to one network namespace),
// stopped with the object.

#include <filesystem>
#include <memory>
#include <string>

#include "tests/kit/LinkTestSupport.h"

namespace pontil::test {

class SessionBus {
  public:
    // The socket lies in `folder`, which must exist.
    explicit SessionBus(const std::filesystem::path& folder) {
        auto socket = folder / "bus";
        daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
            "--address=unix:path=" + socket.string()});
        if (auto line = daemon_->readLine(std::chrono::seconds(30)); line && !line->empty())
            address_ = *line;
    }

    // Empty when the daemon did not come up.
    const std::string& address() const { return address_; }
    std::string setting() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
    std::string transcript() const { return daemon_->transcript(); }

  private:
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

}  // namespace pontil::test
