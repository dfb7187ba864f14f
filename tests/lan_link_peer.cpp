// A small device for discovery tests: runs one LanLink with the protocol's
// ports, broadcasts its identity (unless --listen-only: then it is found only
// by hearing another device's broadcasts and connecting to it), files links
// with the owner's tie-break, pings over the link it keeps, and reports what
// it sees on stdout, one event per line. Run it inside a network namespace;
// it broadcasts.
//
//   lan_link_peer --id DEVICE_ID [--seconds N] [--interval-ms M] [--listen-only]

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "PontilKit/link/InMemoryTrustStore.h"
#include "PontilKit/link/LanLink.h"

using namespace pontil;

namespace {

std::mutex outputLock;
void report(const std::string& line) {
    std::lock_guard g(outputLock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

const char* resultName(LanLink::BroadcastResult r) {
    switch (r) {
        case LanLink::BroadcastResult::sent:
            return "sent";
        case LanLink::BroadcastResult::blocked:
            return "blocked";
        case LanLink::BroadcastResult::failed:
            return "failed";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    std::string id;
    int seconds = 60, intervalMs = 200;
    bool listenOnly = false;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (!std::strcmp(argv[i], "--listen-only")) {
            listenOnly = true;
        } else if (valued && !std::strcmp(argv[i], "--id")) {
            id = argv[++i];
        } else if (valued && !std::strcmp(argv[i], "--seconds")) {
            seconds = std::atoi(argv[++i]);
        } else if (valued && !std::strcmp(argv[i], "--interval-ms")) {
            intervalMs = std::atoi(argv[++i]);
        }
    }
    if (!DeviceIdentity::isValidDeviceId(id)) {
        std::fprintf(stderr,
                     "usage: lan_link_peer --id DEVICE_ID [--seconds N] [--interval-ms M] "
                     "[--listen-only]\n");
        return 2;
    }

    auto certificate =
        std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(id, nowSeconds()));
    std::mutex m;
    std::shared_ptr<DeviceLink> kept;
    bool pinged = false;
    std::condition_variable done;

    auto identity = [&] {
        DeviceIdentity i;
        i.deviceId = id;
        i.deviceName = "Peer " + id.substr(0, 6);
        i.deviceType = DeviceType::desktop;
        i.protocolVersion = protocolVersion;
        i.incomingCapabilities = {std::string(PacketType::ping)};
        i.outgoingCapabilities = {std::string(PacketType::ping)};
        return i;
    };
    auto isConnected = [&](const std::string& peer) {
        std::lock_guard g(m);
        return kept && kept->isOpen() && kept->identity().deviceId == peer;
    };
    auto onLink = [&](std::shared_ptr<DeviceLink> link) {
        const std::string peer = link->identity().deviceId;
        report("LINK " + peer + " outgoing=" + (link->isOutgoing() ? "1" : "0") +
               " host=" + link->host());
        link->onPacket = [&, peer](const NetworkPacket& packet) {
            if (packet.type != PacketType::ping) return;
            report("GOT_PING " + peer);
            std::lock_guard g(m);
            pinged = true;
            done.notify_all();
        };
        std::shared_ptr<DeviceLink> replaced;
        bool keepExisting = false;
        {
            std::lock_guard g(m);
            if (kept && DeviceLink::keepsExisting(*kept, *link, id)) {
                keepExisting = true;
            } else {
                replaced = std::exchange(kept, link);
            }
        }
        if (keepExisting) {
            link->close("both sides connected at once; kept the other link");
            return;
        }
        if (replaced) replaced->close("replaced by a newer link");
        link->send(NetworkPacket(PacketType::ping, {{"message", JSONValue("hello from " + id)}}));
    };

    auto lan = LanLink::create(identity, certificate, std::make_shared<InMemoryTrustStore>(),
                               isConnected, onLink);
    lan->start();
    auto udp = lan->discoveryPort();
    report("STARTED tcp=" + std::to_string(*lan->tcpPort()) +
           " udp=" + (udp ? std::to_string(*udp) : std::string("none")));

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool reported = false;
    for (;;) {
        if (!listenOnly) {
            auto result = lan->broadcastIdentity();
            if (!reported) report(std::string("BROADCAST ") + resultName(result));
            reported = true;
        }
        std::unique_lock l(m);
        // Keep announcing until a ping arrived, then stay up for the peer.
        if (done.wait_for(l, std::chrono::milliseconds(intervalMs), [&] { return pinged; })) break;
        if (std::chrono::steady_clock::now() > deadline) {
            report("TIMEOUT");
            return 1;
        }
    }
    std::this_thread::sleep_until(deadline);
    return 0;
}
