// Drives one offer engine with fuzzed packet lines. Each line is one byte that
// picks the operation (byte % 10) and its variant (byte / 10: bit 0 another
// device, bit 1 paired, bit 2 answer at once), then one packet. The id "OUT"
// in a packet stands for the engine's own accepted outgoing offer, whose id
// is random. Checks what a parsed offer and a stored file name promise.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/messages/PontDrop.h"
#include "PontilKit/messages/Share.h"

using namespace pontil;

namespace {

void check(bool ok) {
    if (!ok) abort();
}

size_t utf16Units(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) n += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    return n;
}

void checkSafeName(const std::string& name) {
    check(!name.empty() && name.size() <= Share::maxNameBytes && name.front() != '.');
    for (unsigned char c : name) check(c >= 0x20 && c != 0x7F && c != '/' && c != '\\');
}

void checkOffer(const PontDrop::Offer& offer) {
    size_t idUnits = utf16Units(offer.id);
    check(idUnits >= 1 && idUnits <= PontDrop::maxIdUnits);
    check(offer.items.size() <= PontDrop::maxItems);
    check(!offer.items.empty() || offer.text);
    check(!offer.text || (!offer.text->empty() && utf16Units(*offer.text) <= PontDrop::maxText));
    for (const auto& item : offer.items) {
        check(item.size >= 0);
        checkSafeName(item.safeName());
    }
    check(offer.totalSize() >= 0);
}

// Only offer packets and share packets naming an offer ever pass.
void checkAdmitted(const NetworkPacket& packet) {
    const std::string& type = packet.type;
    if (type == PacketType::shareRequest) {
        check(PontDrop::requestId(packet).has_value());
    } else {
        check(type == PacketType::pontDropRequest || type == PacketType::pontDropResponse ||
              type == PacketType::pontDropCancel);
    }
}

void substitute(JSONObject& body, std::string_view key, const std::string& outId) {
    auto it = body.find(key);
    if (it != body.end() && it->second == JSONValue("OUT")) it->second = JSONValue(outId);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    int64_t now = 1'000'000;
    PontDrop drop([&] { return SysMillis(std::chrono::milliseconds(now)); });
    drop.setReceiving(PontDrop::Receiving::everyone);

    auto request = drop.request("peer", {{"a.txt", 1}, {"b.txt", 2}}, "https://example.com");
    check(request.has_value());
    std::string outId = *request->readString("id");
    check(drop.admitsOutgoing("peer", *request));
    NetworkPacket yes(PacketType::pontDropResponse, {{"id", outId}, {"accept", true}});
    check(drop.admitsIncoming("peer", yes));
    check(drop.onResponse("peer", yes).has_value());

    int lines = 0;
    while (!input.empty() && lines++ < 64) {
        size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (line.empty()) continue;

        auto op = static_cast<uint8_t>(line[0]);
        unsigned variant = op / 10;
        std::string device = (variant & 1) ? "other" : "peer";
        bool paired = variant & 2;
        bool answer = variant & 4;

        NetworkPacket packet;
        try {
            packet = NetworkPacket::parse(line.substr(1));
        } catch (const ProtocolError&) {
            continue;
        }
        substitute(packet.body, "id", outId);
        substitute(packet.body, PontDrop::tag, outId);
        std::optional<std::string> id = packet.readString("id");

        switch (op % 10) {
            case 0:
                if (auto offer = PontDrop::offer(device, packet)) checkOffer(*offer);
                break;
            case 1:
                if (auto incoming = drop.onRequest(device, packet, paired)) {
                    if (const auto* offer = incoming->askedOffer()) {
                        checkOffer(*offer);
                        check(drop.isActive(offer->id));
                        if (answer) {
                            auto accepted = drop.accept(offer->id);
                            check(accepted && drop.admitsOutgoing(device, *accepted));
                        }
                    } else {
                        check(drop.admitsOutgoing(device, *incoming->replyPacket()));
                    }
                }
                break;
            case 2:
                if (drop.admitsIncoming(device, packet)) checkAdmitted(packet);
                break;
            case 3:
                if (drop.admitsOutgoing(device, packet)) checkAdmitted(packet);
                break;
            case 4:
                if (auto result = drop.onResponse(device, packet)) {
                    check(result->accepted != result->reason.has_value());
                    checkOffer(result->offer);
                }
                break;
            case 5:
                if (auto offer = drop.onCancel(device, packet)) check(!drop.isActive(offer->id));
                break;
            case 6:
                now += packet.id & 0xFFFFFFF;
                for (const auto& offer : drop.expire()) check(!drop.isActive(offer.id));
                break;
            case 7:
                if (id) {
                    if (answer) {
                        drop.decline(*id);
                    } else if (paired) {
                        drop.cancel(*id);
                        check(!drop.isActive(*id));
                    } else {
                        drop.accept(*id);
                    }
                }
                break;
            case 8:
                if (auto share = Share::fromPacket(packet))
                    if (const auto* file = share->asFile())
                        checkSafeName(Share::safeName(file->name));
                if (auto resume = Share::resumeRequest(packet)) check(resume->offset >= 0);
                break;
            case 9:
                if (auto text = packet.readString("text")) {
                    NetworkPacket shared = PontDrop::text(outId, *text);
                    check(PontDrop::requestId(shared) == outId);
                    drop.admitsOutgoing(device, shared);
                }
                break;
        }
    }
    return 0;
}
