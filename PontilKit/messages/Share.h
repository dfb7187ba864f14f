#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/SafeName.h"

namespace pontil {

// What one "kdeconnect.share.request" carries: a file, a link or a text, plus
// the builders of its forms, the resume request and the rule that turns a
// received file name into one that is safe to store.
class Share {
  public:
    // The name as sent (not made safe); `size` is the packet's payloadSize,
    // the bytes that follow; `offset` is where they begin in the file.
    struct File {
        std::string name;
        int64_t size = 0;
        std::optional<std::string> transferId;
        int64_t offset = 0;
        friend bool operator==(const File&, const File&) = default;
    };
    struct Link {
        std::string url;
        friend bool operator==(const Link&, const Link&) = default;
    };
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };

    std::variant<File, Link, Text> value;

    static Share file(std::string name, int64_t size,
                      std::optional<std::string> transferId = std::nullopt, int64_t offset = 0) {
        return Share{File{std::move(name), size, std::move(transferId), offset}};
    }
    static Share link(std::string url) { return Share{Link{std::move(url)}}; }
    static Share text(std::string text) { return Share{Text{std::move(text)}}; }

    const File* asFile() const { return std::get_if<File>(&value); }
    const Link* asLink() const { return std::get_if<Link>(&value); }
    const Text* asText() const { return std::get_if<Text>(&value); }

    friend bool operator==(const Share&, const Share&) = default;

    // The body keys this system writes and reads.
    static constexpr std::string_view filenameKey = "filename";
    static constexpr std::string_view numberOfFilesKey = "numberOfFiles";
    static constexpr std::string_view totalPayloadSizeKey = "totalPayloadSize";
    static constexpr std::string_view lastModifiedKey = "lastModified";
    static constexpr std::string_view transferIdKey = "pontil.transferId";
    static constexpr std::string_view offsetKey = "pontil.offset";
    static constexpr std::string_view urlKey = "url";
    static constexpr std::string_view textKey = "text";

    // Builders check nothing; "pontil.offset" is written only for offset > 0.
    static NetworkPacket filePacket(std::string_view name, int64_t size,
                                    std::optional<int64_t> lastModifiedMillis = std::nullopt,
                                    std::optional<std::string> transferId = std::nullopt,
                                    int64_t offset = 0);
    static NetworkPacket linkPacket(std::string_view url);
    static NetworkPacket textPacket(std::string_view text);
    static NetworkPacket resumePacket(std::string_view transferId, int64_t offset);

    struct Resume {
        std::string transferId;
        int64_t offset = 0;
        friend bool operator==(const Resume&, const Resume&) = default;
    };
    // A "pontil.share.resume" with a string id and an offset of at least 0.
    static std::optional<Resume> resumeRequest(const NetworkPacket& packet);

    // A file needs the packet's payloadSize; without it the packet is nothing,
    // even when it also holds a link or a text.
    static std::optional<Share> fromPacket(const NetworkPacket& packet);

    // Longest file name, in bytes, that Linux file systems take.
    static constexpr size_t maxNameBytes = SafeName::maxNameBytes;

    // SafeName::fileName, under the name the share code has always used.
    static std::string safeName(std::string_view name);
};

}  // namespace pontil
