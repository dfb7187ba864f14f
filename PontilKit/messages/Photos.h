#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/messages/PhonePhoto.h"

namespace pontil {

// A phone's photo library, page by page: "pontil.photos.request" asks for a
// page, "pontil.photos" carries it, "pontil.photos.download" asks for one
// item and "pontil.photos.file" carries its bytes as the payload.
namespace Photos {

// Asks for photos older than `before` (absent: the newest), at most `count`.
struct Request {
    std::optional<int64_t> before;
    int64_t count = 40;
    friend bool operator==(const Request&, const Request&) = default;
};

struct Page {
    std::vector<PhonePhoto> photos;
    bool more = false;  // further photos remain
    friend bool operator==(const Page&, const Page&) = default;
};

struct Download {
    int64_t id = 0;
    bool preview = false;  // only to show it, not the full file
    friend bool operator==(const Download&, const Download&) = default;
};

struct File {
    int64_t id = 0;
    std::string name;
    std::string mimeType;
    friend bool operator==(const File&, const File&) = default;
};

// The number of photos a requester asks for in one page (40).
constexpr int64_t page() {
    return 40;
}

// Builders write values as given.
NetworkPacket request(std::optional<int64_t> before, int64_t count);
std::optional<Request> request(const NetworkPacket& packet);
NetworkPacket pagePacket(const std::vector<PhonePhoto>& photos, bool more);
std::optional<Page> page(const NetworkPacket& packet);
NetworkPacket download(int64_t id, bool preview);
std::optional<Download> download(const NetworkPacket& packet);
NetworkPacket filePacket(const File& file);
std::optional<File> file(const NetworkPacket& packet);

}  // namespace Photos

}  // namespace pontil
