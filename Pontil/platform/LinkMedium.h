#pragma once

#include <filesystem>
#include <string>

namespace pontil {

// Whether this computer reaches a device's address over Wi-Fi: the
// interface the system's route to `host` leaves by, looked up in the kernel's
// network class folder, is a wireless one (it has a radio or wireless
// extensions); any other is wired. Sends nothing (a datagram socket
// is only connected, which picks the route). Plain function; any thread.
enum class LinkMedium { wifi, wired, unknown };

LinkMedium linkMediumTo(const std::string& host,
                        const std::filesystem::path& interfaces = "/sys/class/net");

}  // namespace pontil
