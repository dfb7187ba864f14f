#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/ChildEnvironment.h"

namespace pontil {

// The session bus the desktop gave this user, never one started on demand
// and never another user's. With DBUS_SESSION_BUS_ADDRESS unset and no
// "bus" socket of this user's in the runtime folder, the bus library starts
// a new bus for the X display ("autolaunch"); that bus knows nothing of the
// running Pontil and starts another one for a call to it. A socket there
// that another user made (a runtime folder others may write in) is no bus
// of this user's: whoever owns it would get every call meant for Pontil.
// Header-only, for the small programs that link no platform layer.
//
// known() may run on any thread; neverStartOne() sets an environment
// variable, so it runs first thing in main, before any other thread or bus
// connection exists.
class SessionBusAddress final {
  public:
    using Environment = std::function<std::optional<std::string>(std::string_view)>;

    // An address no bus can listen on: nothing can be made under a file
    // that is no folder.
    static constexpr char kNowhere[] = "unix:path=/dev/null/no-session-bus";

    // The address the bus library finds without starting a bus: the
    // variable's, else the runtime folder's socket when it is this user's;
    // nothing when it would start one.
    static std::optional<std::string> known(const Environment& environment) {
        auto address = environment("DBUS_SESSION_BUS_ADDRESS");
        if (address && !address->empty()) return address;
        auto socket = runtimeSocket(environment);
        struct stat about {};
        if (!socket || ::stat(socket->c_str(), &about) != 0 || !S_ISSOCK(about.st_mode) ||
            about.st_uid != ::geteuid())
            return std::nullopt;
        return socketAddress(*socket);
    }

    // Where no bus is known, names kNowhere as this process's bus: a
    // connection then fails at once, as with no display, instead of
    // starting a bus or reaching another user's. The programs this one
    // starts do not inherit it (ChildEnvironment): they look for a bus of
    // their own as they would have.
    static void neverStartOne() {
        auto environment = [](std::string_view name) -> std::optional<std::string> {
            const char* value = std::getenv(std::string(name).c_str());
            return value ? std::optional<std::string>(value) : std::nullopt;
        };
        if (known(environment)) return;
        ChildEnvironment::setForThisProgram("DBUS_SESSION_BUS_ADDRESS", kNowhere);
    }

  private:
    // A socket's address, its path escaped as bus addresses are.
    static std::string socketAddress(const std::filesystem::path& socket) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text = "unix:path=";
        for (unsigned char c : socket.string()) {
            const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                               (c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == '/' ||
                               c == '.' || c == '\\' || c == '*';
            if (plain) {
                text += char(c);
            } else {
                text += {'%', kHex[c >> 4], kHex[c & 15]};
            }
        }
        return text;
    }

    static std::optional<std::filesystem::path> runtimeSocket(const Environment& environment) {
        auto runtime = environment("XDG_RUNTIME_DIR");
        if (!runtime || runtime->empty() || runtime->front() != '/') return std::nullopt;
        return std::filesystem::path(*runtime) / "bus";
    }
};

}  // namespace pontil
