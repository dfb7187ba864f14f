// A LanLink on loopback for the hostile-peer tests, in a process of its own
// so that its descriptor limit and memory can be set and measured apart from
// the test. Reports on stdout, one event per line:
//   STARTED tcp=PORT
//   LINK DEVICE_ID in=N out=M     (capability counts of the link's identity)
//   PACKET DEVICE_ID TYPE
//   CLOSED DEVICE_ID
//
//   hostile_target [--nofile N] [--setup-ms MS] [--per-address N] [--total N]

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
    LanLinkOptions options;
    options.udpPort = 0;
    options.tcpPorts = {0, 0};
    long nofile = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        long value = std::atol(argv[i + 1]);
        if (!std::strcmp(argv[i], "--nofile")) nofile = value;
        if (!std::strcmp(argv[i], "--setup-ms"))
            options.setupTimeout = std::chrono::milliseconds(value);
        if (!std::strcmp(argv[i], "--per-address")) options.maxPendingPerAddress = size_t(value);
        if (!std::strcmp(argv[i], "--total")) options.maxPendingTotal = size_t(value);
    }
    if (nofile > 0) {
        rlimit limit{rlim_t(nofile), rlim_t(nofile)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            std::perror("setrlimit");
            return 2;
        }
    }

    const std::string id = "hostile_target_0123456789abcdef0";
    auto certificate = std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(
        id, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))));
    std::mutex m;
    std::vector<std::shared_ptr<DeviceLink>> links;
    auto identity = [&] {
        DeviceIdentity i;
        i.deviceId = id;
        i.deviceName = "Target";
        i.protocolVersion = protocolVersion;
        i.incomingCapabilities = {std::string(PacketType::ping)};
        i.outgoingCapabilities = {std::string(PacketType::ping)};
        return i;
    };
    auto onLink = [&](std::shared_ptr<DeviceLink> link) {
        const DeviceIdentity& peer = link->identity();
        report("LINK " + peer.deviceId + " in=" + std::to_string(peer.incomingCapabilities.size()) +
               " out=" + std::to_string(peer.outgoingCapabilities.size()));
        link->onPacket = [peer = peer.deviceId](const NetworkPacket& packet) {
            report("PACKET " + peer + " " + packet.type);
        };
        link->onClosed = [peer = peer.deviceId] { report("CLOSED " + peer); };
        std::lock_guard g(m);
        links.push_back(std::move(link));
    };
    auto lan = LanLink::create(
        identity, certificate, std::make_shared<InMemoryTrustStore>(),
        [](const std::string&) { return false; }, onLink, options);
    lan->start();
    report("STARTED tcp=" + std::to_string(*lan->tcpPort()));
    for (;;) ::pause();  // the test ends it
}
