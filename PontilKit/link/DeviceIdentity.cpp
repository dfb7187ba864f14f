#include "PontilKit/link/DeviceIdentity.h"

#include <openssl/rand.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

#include "PontilKit/base/ProtocolError.h"

namespace pontil {

std::string DeviceIdentity::newDeviceId() {
    uint8_t bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw ProtocolError("no random source");
    bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (uint8_t b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

// Every accepted character is a single byte and a single user-perceived
// character, so counting bytes of an id made only of them is the same count.
bool DeviceIdentity::isValidDeviceId(std::string_view id) {
    if (id.size() < 32 || id.size() > 38) return false;
    for (char c : id) {
        bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

constexpr size_t kMaxNameCharacters = 32;

bool isRemovedCharacter(UChar32 c) {
    return c > 0 && c < 0x80 &&
           std::string_view("\"',;:.!?()[]<>").find(char(c)) != std::string_view::npos;
}

bool isNameSpace(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// The single code point a cluster consists of, or U_SENTINEL.
UChar32 soleCodePoint(std::string_view cluster) {
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(cluster.data(), i, int32_t(cluster.size()), c);
    return size_t(i) == cluster.size() ? c : U_SENTINEL;
}

std::unique_ptr<icu::BreakIterator> characterIterator() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
    return it;
}

}  // namespace

// One pass over the user-perceived characters that stops once 32 are kept,
// so a huge received name costs no more than its first few characters.
// Spaces are held back until a later character shows they are not trailing.
std::string DeviceIdentity::sanitizeName(std::string_view name, std::string_view fallback) {
    thread_local std::unique_ptr<icu::BreakIterator> breaker = characterIterator();
    if (!breaker) return std::string(fallback);
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, name.data(), int64_t(name.size()), &status);
    if (U_FAILURE(status)) return std::string(fallback);
    breaker->setText(text, status);
    if (U_FAILURE(status)) {
        utext_close(text);
        return std::string(fallback);
    }

    std::string out;
    size_t kept = 0;
    std::vector<std::string_view> pendingSpaces;
    int32_t start = breaker->first();
    for (int32_t end = breaker->next();
         end != icu::BreakIterator::DONE && kept < kMaxNameCharacters;
         start = end, end = breaker->next()) {
        std::string_view cluster = name.substr(size_t(start), size_t(end - start));
        UChar32 sole = soleCodePoint(cluster);
        if (sole != U_SENTINEL && isRemovedCharacter(sole)) continue;
        if (sole != U_SENTINEL && isNameSpace(sole)) {
            // Leading spaces are dropped; no more than can still be kept are held.
            if (kept > 0 && pendingSpaces.size() < kMaxNameCharacters - kept)
                pendingSpaces.push_back(cluster);
            continue;
        }
        for (auto space : pendingSpaces) {
            if (kept == kMaxNameCharacters) break;
            out.append(space);
            ++kept;
        }
        pendingSpaces.clear();
        if (kept == kMaxNameCharacters) break;
        out.append(cluster);
        ++kept;
    }
    breaker->setText(icu::UnicodeString());  // drop the reference to `text`
    utext_close(text);
    if (out.empty()) return std::string(fallback);
    return out;
}

namespace {

JSONArray sortedArray(const PacketTypeSet& set) {
    JSONArray out;
    out.reserve(set.size());
    for (const auto& type : set) out.emplace_back(type);  // a std::set is already in byte order
    return out;
}

// The first maxCapabilities distinct entries, in the order sent.
void readCapabilities(const NetworkPacket& packet, std::string_view key, PacketTypeSet& out) {
    for (auto& t : packet.stringList(key)) {
        if (out.size() == DeviceIdentity::maxCapabilities) return;
        out.insert(std::move(t));
    }
}

}  // namespace

NetworkPacket DeviceIdentity::toPacket() const {
    JSONObject body{
        {"deviceId", JSONValue(deviceId)},
        {"deviceName", JSONValue(deviceName)},
        {"deviceType", JSONValue(deviceType.rawValue())},
        {"protocolVersion", JSONValue(protocolVersion)},
        {"incomingCapabilities", JSONValue(sortedArray(incomingCapabilities))},
        {"outgoingCapabilities", JSONValue(sortedArray(outgoingCapabilities))},
    };
    if (tcpPort) body.emplace("tcpPort", JSONValue(int64_t(*tcpPort)));
    if (auto wire = features.wire()) {
        JSONArray names;
        for (auto& n : *wire) names.emplace_back(std::move(n));
        body.emplace(std::string(PhoneFeatures::bodyKey), JSONValue(std::move(names)));
    }
    return NetworkPacket(PacketType::identity, std::move(body));
}

NetworkPacket DeviceIdentity::announcement() const {
    DeviceIdentity bare = *this;
    bare.incomingCapabilities.clear();
    bare.outgoingCapabilities.clear();
    bare.features = PhoneFeatures::all();
    return bare.toPacket();
}

DeviceIdentity DeviceIdentity::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::identity)
        throw ProtocolError("not an identity packet: " + packet.type);
    auto id = packet.readString("deviceId");
    if (!id) throw ProtocolError("missing deviceId");
    if (!isValidDeviceId(*id)) throw ProtocolError("invalid deviceId");

    DeviceIdentity identity;
    identity.deviceId = std::move(*id);
    identity.deviceName = sanitizeName(packet.readString("deviceName").value_or(""), "Device");
    auto type = packet.readString("deviceType");
    identity.deviceType = (type ? DeviceType::fromRawValue(*type) : std::nullopt)
                              .value_or(DeviceType(DeviceType::desktop));
    identity.protocolVersion = packet.readInt("protocolVersion").value_or(0);
    readCapabilities(packet, "incomingCapabilities", identity.incomingCapabilities);
    readCapabilities(packet, "outgoingCapabilities", identity.outgoingCapabilities);
    if (auto port = packet.readInt("tcpPort"); port && *port >= 0 && *port <= 65535)
        identity.tcpPort = uint16_t(*port);
    identity.features = PhoneFeatures::fromBody(packet);
    return identity;
}

}  // namespace pontil
