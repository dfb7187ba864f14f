#include "PontilKit/tv/Ssdp.h"

#include "PontilKit/base/TextTools.h"
#include "PontilKit/tv/HttpHeaders.h"
#include "PontilKit/tv/Url.h"

namespace pontil {

bool SsdpReply::comesFrom(std::string_view senderAddress) const {
    auto url = Url::parse(location);
    return url && url->hasHost(senderAddress);
}

namespace Ssdp {

std::string searchMessage(std::string_view target, std::chrono::seconds wait) {
    std::string message = "M-SEARCH * HTTP/1.1\r\n";
    message += "HOST: " + std::string(address) + ":" + std::to_string(port) + "\r\n";
    message += "MAN: \"ssdp:discover\"\r\n";
    message += "MX: " + std::to_string(wait.count()) + "\r\n";
    message += "ST: " + std::string(target) + "\r\n";
    message += "\r\n";
    return message;
}

std::optional<SsdpReply> parse(std::string_view datagram) {
    std::string storage;
    auto lines = text::splitLines(datagram, storage);
    if (lines.empty()) return std::nullopt;
    auto first = text::asciiUppercased(lines[0]);
    if (!first.starts_with("HTTP/1.1 200") && !first.starts_with("NOTIFY")) return std::nullopt;
    auto headers = HttpHeaders::parse({lines.begin() + 1, lines.end()}, true);
    if (auto nts = headers.find("NTS"); nts != headers.end() && nts->second == "ssdp:byebye") {
        return std::nullopt;
    }
    auto location = headers.find("LOCATION");
    if (location == headers.end() || !location->second.starts_with("http")) return std::nullopt;
    SsdpReply reply;
    reply.location = location->second;
    if (auto usn = headers.find("USN"); usn != headers.end()) reply.usn = usn->second;
    if (auto st = headers.find("ST"); st != headers.end()) {
        reply.target = st->second;
    } else if (auto nt = headers.find("NT"); nt != headers.end()) {
        reply.target = nt->second;
    }
    return reply;
}

}  // namespace Ssdp
}  // namespace pontil
