#pragma once
// A private session bus for one test: its own dbus-daemon listening on a
// socket file (an abstract socket would belong to one network namespace),
// stopped with the object.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/kit/LinkTestSupport.h"

namespace pontil::test {

class SessionBus {
  public:
    // The socket lies in `folder`, which must exist. With `services`, the
    // bus starts services from the ".service" files there and nowhere else.
    // `prefix` runs the daemon, and so the services it starts (ip netns exec
    // and env settings, say).
    explicit SessionBus(const std::filesystem::path& folder,
                        const std::filesystem::path& services = {},
                        const std::vector<std::string>& prefix = {}) {
        auto socket = folder / "bus";
        std::vector<std::string> argv = {"dbus-daemon", "--nofork", "--nopidfile",
                                         "--print-address=1"};
        if (services.empty()) {
            argv.insert(argv.end(), {"--session", "--address=unix:path=" + socket.string()});
        } else {
            auto config = folder / "bus.conf";
            std::ofstream(config)
                << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><auth>EXTERNAL</auth><listen>unix:path="
                << socket.string() << "</listen><servicedir>" << services.string()
                << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                   "</busconfig>\n";
            argv.push_back("--config-file=" + config.string());
        }
        argv.insert(argv.begin(), prefix.begin(), prefix.end());
        daemon_ = std::make_unique<ChildProcess>(argv);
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
