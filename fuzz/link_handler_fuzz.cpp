// One accepted connection's handlers without a socket: arbitrary bytes go
// through the plain identity line, then, as if TLS had completed with the
// peer's certificate, through the line decoder into the link handler
// (identity inside TLS, then packets). A link may open only for the
// certificate's device, packets reach it only once it is open, and until then
// no line may grow past the identity's size.
#include <openssl/x509.h>

#include <asio/ssl/context.hpp>  // LanLinkCore destroys its TLS contexts inline
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PontilKit/base/LineDecoder.h"
#include "PontilKit/link/InMemoryTrustStore.h"
#include "PontilKit/link/LanLinkCore.h"
#include "PontilKit/link/LinkChannel.h"
#include "PontilKit/link/LinkHandler.h"
#include "PontilKit/link/PlainIdentityHandler.h"

using namespace pontil;

namespace {

const std::string kOwn = "0123456789abcdef0123456789abcdef";
const std::string kPeer = "fuzzpeer_0123456789abcdef0123456";

struct Channel : LinkChannel {
    void writeLine(std::string line) override {
        if (line.empty() || line.back() != '\n') std::abort();  // whole lines only
        ++written;
    }
    void close() override { closed = true; }
    bool isActive() const override { return !closed; }
    size_t written = 0;
    bool closed = false;
};

// When the test certificates were made: any fixed instant will do.
constexpr std::chrono::sys_seconds kMadeAt{std::chrono::seconds(1'700'000'000)};

// Key generation is slow: made once for the whole run.
struct World {
    World() {
        auto own =
            std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(kOwn, kMadeAt));
        auto peerDER = DeviceCertificate::generate(kPeer, kMadeAt).certificateDER();
        otherDER = DeviceCertificate::generate(kOwn, kMadeAt).certificateDER();
        const unsigned char* at = peerDER.data();
        peer = d2i_X509(nullptr, &at, long(peerDER.size()));
        if (!peer) std::abort();
        trust = std::make_shared<InMemoryTrustStore>();
        core = std::make_shared<LanLinkCore>(
            group,
            [] {
                DeviceIdentity i;
                i.deviceId = kOwn;
                i.deviceName = "Fuzz";
                i.protocolVersion = protocolVersion;
                return i;
            },
            own, trust, [](const std::string&) { return false; },
            [this](std::shared_ptr<DeviceLink> link) { delivered.push_back(std::move(link)); },
            LanLinkOptions{});
    }
    EventLoopGroup group{1};
    X509* peer = nullptr;
    std::vector<uint8_t> otherDER;
    std::shared_ptr<InMemoryTrustStore> trust;
    std::shared_ptr<LanLinkCore> core;
    std::vector<std::shared_ptr<DeviceLink>> delivered;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 2) return 0;
    size_t part = 1 + data[0] % 128;
    const uint8_t flags = data[1];
    std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
    world.delivered.clear();
    world.trust->forget(kPeer);
    if (flags & 2) world.trust->trust(kPeer, world.otherDER);  // a changed certificate

    PlainIdentityHandler plain([] { return kOwn; });
    std::optional<DeviceIdentity> identity;
    size_t at = 0;
    using Kind = PlainIdentityHandler::Outcome::Kind;
    for (; at < stream.size() && !identity; at += part) {
        auto outcome = plain.channelRead(stream.substr(at, part));
        if (outcome.kind == Kind::closed) return 0;
        if (outcome.kind == Kind::identified) identity = std::move(outcome.identity);
    }
    if (!identity) return 0;

    auto channel = std::make_shared<Channel>();
    LinkHandler handler(world.core, nullptr, *identity, "192.0.2.1", flags & 1, channel);
    handler.handshakeCompleted(world.peer);
    const bool certificateFits = identity->deviceId == kPeer && !(flags & 2);
    if (!certificateFits && handler.state() != LinkHandler::State::closed) std::abort();
    if (certificateFits && identity->protocolVersion >= protocolVersion && channel->written != 1)
        std::abort();  // our identity inside TLS

    size_t packets = 0;
    LineDecoder decoder(PlainIdentityHandler::maxBufferedBytes);
    auto watch = [&] {
        if (world.delivered.size() > 1) std::abort();
        if (world.delivered.size() == 1 && !world.delivered[0]->onPacket)
            world.delivered[0]->onPacket = [&](const NetworkPacket&) { ++packets; };
    };
    watch();
    for (; at < stream.size(); at += part) {
        size_t before = packets;
        try {
            decoder.decode(stream.substr(at, part), [&](std::string_view line) {
                handler.channelRead(line);
                watch();
                if (handler.state() == LinkHandler::State::open)
                    decoder.setLineLimit(LineDecoder::maxLineLength);
            });
        } catch (const ProtocolError& e) {
            if (handler.state() == LinkHandler::State::open)
                std::abort();  // 16 MiB is out of reach
            handler.errorCaught(e.description());
            break;
        }
        if (packets > before && handler.state() != LinkHandler::State::open) std::abort();
        if (handler.state() != LinkHandler::State::open &&
            decoder.unread() > PlainIdentityHandler::maxBufferedBytes)
            std::abort();
    }
    if (handler.state() == LinkHandler::State::closed && world.delivered.empty() &&
        certificateFits && !channel->closed)
        std::abort();  // a refused identity ends the connection
    for (const auto& link : world.delivered) {
        const auto& got = link->identity();
        if (got.deviceId != kPeer) std::abort();
        if (got.incomingCapabilities.size() > DeviceIdentity::maxCapabilities ||
            got.outgoingCapabilities.size() > DeviceIdentity::maxCapabilities)
            std::abort();
    }
    handler.channelInactive();
    world.delivered.clear();
    return 0;
}
