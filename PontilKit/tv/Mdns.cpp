#include "PontilKit/tv/Mdns.h"

#include <map>
#include <string>
#include <variant>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/tv/GoogleCast.h"

namespace pontil::Mdns {
namespace {

constexpr int kMaxPointers = 16;
constexpr size_t kMaxLabel = 63;

void putUint16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

struct Skip {};
struct Malformed {};
using RecordResult = std::variant<DnsRecord, Skip, Malformed>;

// A cursor over one received packet.
class DnsReader {
  public:
    explicit DnsReader(std::span<const uint8_t> packet) : packet_(packet) {}

    size_t offset() const { return offset_; }
    void seek(size_t offset) { offset_ = offset; }
    bool has(size_t count) const {
        return offset_ <= packet_.size() && count <= packet_.size() - offset_;
    }

    uint16_t uint16At(size_t at) const {
        return static_cast<uint16_t>(packet_[at] << 8 | packet_[at + 1]);
    }

    std::optional<uint16_t> uint16() {
        if (!has(2)) return std::nullopt;
        auto value = uint16At(offset_);
        offset_ += 2;
        return value;
    }

    // A possibly compressed name; the cursor ends after its end byte, or
    // after the first pointer when one was followed.
    std::optional<std::string> name() {
        std::string result;
        size_t at = offset_;
        std::optional<size_t> resume;
        int pointers = 0;
        while (true) {
            if (at >= packet_.size()) return std::nullopt;
            uint8_t length = packet_[at];
            if (length == 0) {
                offset_ = resume.value_or(at + 1);
                return result;
            }
            if (length >= 192) {
                if (at + 1 >= packet_.size() || ++pointers > kMaxPointers) return std::nullopt;
                if (!resume) resume = at + 2;
                at = static_cast<size_t>(length & 0x3F) << 8 | packet_[at + 1];
                continue;
            }
            if (length > packet_.size() - at - 1) return std::nullopt;
            // Labels are never empty, so a non-empty result means one came before.
            if (!result.empty()) result += '.';
            result += text(at + 1, length);
            at += 1 + length;
        }
    }

    RecordResult record() {
        auto owner = name();
        if (!owner || !has(10)) return Malformed{};
        int type = uint16At(offset_);
        size_t dataLength = uint16At(offset_ + 8);
        offset_ += 10;
        if (!has(dataLength)) return Malformed{};
        size_t start = offset_;
        size_t end = start + dataLength;
        auto result = recordData(type, start, end);
        offset_ = end;
        if (auto* data = std::get_if<std::vector<std::string>>(&result)) {
            return DnsRecord{std::move(*owner), type, std::move(*data)};
        }
        if (std::holds_alternative<Skip>(result)) return Skip{};
        return Malformed{};
    }

  private:
    using DataResult = std::variant<std::vector<std::string>, Skip, Malformed>;

    std::string text(size_t at, size_t length) const {
        return text::repairedUtf8(
            std::string_view(reinterpret_cast<const char*>(packet_.data() + at), length));
    }

    DataResult recordData(int type, size_t start, size_t end) {
        switch (type) {
            case a: {
                if (end - start != 4) return Skip{};
                std::string dotted;
                for (size_t i = start; i < end; ++i) {
                    if (i > start) dotted += '.';
                    dotted += std::to_string(packet_[i]);
                }
                return std::vector<std::string>{dotted};
            }
            case ptr: {
                offset_ = start;
                auto target = name();
                if (!target) return Malformed{};
                return std::vector<std::string>{*target};
            }
            case txt: {
                std::vector<std::string> strings;
                size_t at = start;
                while (at < end) {
                    size_t length = packet_[at];
                    if (length > end - at - 1) break;
                    strings.push_back(text(at + 1, length));
                    at += 1 + length;
                }
                return strings;
            }
            case srv: {
                if (start + 6 > packet_.size()) return Malformed{};
                auto port = uint16At(start + 4);
                offset_ = start + 6;
                auto target = name();
                if (!target) return Malformed{};
                return std::vector<std::string>{std::to_string(port) + " " + *target};
            }
            default:
                return Skip{};
        }
    }

    std::span<const uint8_t> packet_;
    size_t offset_ = 0;
};

// A dotted IPv4 address a Cast channel may be sent to: unicast, and neither
// this machine (loopback, 0.0.0.0/8) nor a group (multicast, reserved and
// broadcast).
bool isUnicastHost(std::string_view dotted) {
    auto parts = text::splitKeepingEmpty(dotted, '.');
    if (parts.size() != 4) return false;
    int first = -1;
    for (auto part : parts) {
        if (part.empty() || part.size() > 3) return false;
        auto value = text::parseInt64(part, false);
        if (!value || *value > 255 || part[0] == '+') return false;
        if (first < 0) first = static_cast<int>(*value);
    }
    return first != 0 && first != 127 && first < 224;
}

struct SrvInfo {
    std::string portText;
    std::optional<std::string> target;
};

const DnsRecord* firstRecord(const std::vector<DnsRecord>& records, int type,
                             std::string_view owner) {
    for (const auto& record : records) {
        if (record.type == type && text::equalsIgnoringAsciiCase(record.name, owner))
            return &record;
    }
    return nullptr;
}

std::optional<SrvInfo> srvInfo(const std::vector<DnsRecord>& records, std::string_view instance) {
    auto* record = firstRecord(records, srv, instance);
    if (!record || record->data.empty()) return std::nullopt;
    std::string_view data = record->data.front();
    auto space = data.find(' ');
    std::vector<std::string_view> parts;
    if (space == std::string_view::npos) {
        parts.push_back(data);
    } else {
        parts.push_back(data.substr(0, space));
        parts.push_back(data.substr(space + 1));
    }
    std::erase_if(parts, [](std::string_view p) { return p.empty(); });
    SrvInfo info;
    if (!parts.empty()) info.portText = parts[0];
    if (parts.size() > 1) info.target = std::string(parts[1]);
    return info;
}

std::map<std::string, std::string> txtEntries(const std::vector<DnsRecord>& records,
                                              std::string_view instance) {
    std::map<std::string, std::string> entries;
    auto* record = firstRecord(records, txt, instance);
    if (!record) return entries;
    for (const auto& string : record->data) {
        auto equals = string.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        entries[text::asciiLowercased(string.substr(0, equals))] = string.substr(equals + 1);
    }
    return entries;
}

std::string hostOf(const std::vector<DnsRecord>& records, const std::optional<SrvInfo>& info,
                   std::string_view sender) {
    if (!info || !info->target) return std::string(sender);
    auto* record = firstRecord(records, a, *info->target);
    if (!record || record->data.empty() || !isUnicastHost(record->data.front())) {
        return std::string(sender);
    }
    return record->data.front();
}

std::string nameOf(const std::map<std::string, std::string>& entries, std::string_view instance) {
    auto fn = entries.find("fn");
    if (fn != entries.end() && !text::trimSpacesAndTabs(fn->second).empty()) return fn->second;
    auto parts = text::splitDroppingEmpty(instance, '.');
    return std::string(parts.empty() ? instance : parts.front());
}

}  // namespace

std::optional<std::vector<uint8_t>> query(std::string_view service) {
    std::vector<uint8_t> out;
    putUint16(out, 0);  // id
    putUint16(out, 0);  // flags: a standard query
    putUint16(out, 1);  // one question
    putUint16(out, 0);
    putUint16(out, 0);
    putUint16(out, 0);
    for (auto label : text::splitDroppingEmpty(service, '.')) {
        if (label.size() > kMaxLabel) return std::nullopt;
        out.push_back(static_cast<uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
    putUint16(out, static_cast<uint16_t>(ptr));
    putUint16(out, 0x8001);  // class IN, unicast answer wanted
    return out;
}

std::vector<DnsRecord> parse(std::span<const uint8_t> packet) {
    if (packet.size() < 6 || (packet[2] & 0x80) == 0 || packet.size() < 12) return {};
    DnsReader reader(packet);
    size_t questions = reader.uint16At(4);
    size_t records = size_t(reader.uint16At(6)) + reader.uint16At(8) + reader.uint16At(10);
    reader.seek(12);
    for (size_t i = 0; i < questions; ++i) {
        if (!reader.name() || !reader.has(4)) return {};
        reader.seek(reader.offset() + 4);
    }
    std::vector<DnsRecord> result;
    for (size_t i = 0; i < records; ++i) {
        auto record = reader.record();
        if (std::holds_alternative<Malformed>(record)) return {};
        if (auto* kept = std::get_if<DnsRecord>(&record)) result.push_back(std::move(*kept));
    }
    return result;
}

std::vector<TvRenderer> castTvs(const std::vector<DnsRecord>& records, std::string_view sender) {
    std::vector<TvRenderer> tvs;
    for (const auto& pointer : records) {
        if (pointer.type != ptr ||
            !text::equalsIgnoringAsciiCase(pointer.name, GoogleCast::service)) {
            continue;
        }
        if (pointer.data.empty()) continue;
        const std::string& instance = pointer.data.front();
        auto info = srvInfo(records, instance);
        auto entries = txtEntries(records, instance);
        uint16_t port = GoogleCast::port;
        if (info) {
            auto value = text::parseInt64(info->portText, false);
            if (value && *value <= 65535) port = static_cast<uint16_t>(*value);
        }
        auto id = entries.find("id");
        tvs.emplace_back("cast:" + (id != entries.end() ? id->second : instance),
                         nameOf(entries, instance), "", std::nullopt,
                         CastEndpoint{hostOf(records, info, sender), port});
    }
    return tvs;
}

}  // namespace pontil::Mdns
