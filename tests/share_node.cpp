// One instance with a share plugin as a program of its own, so that a test
// can kill it outright and start it again over the same folder. Device A
// sends, device B receives; each trusts the other's fixed certificate, as
// pairing would have left it. Reports on stdout, one event per line.
//
//   share_node send HOME FILE          prints "PORT p", sends FILE to whoever
//                                      connects, "RESUME id offset" for each
//                                      resume asked, "DONE ok|error"
//   share_node receive HOME HOST PORT  connects, prints "RECEIVED path"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/share/ShareTestSupport.h"

using namespace pontil;
using namespace pontil::test;

namespace {

std::mutex outputLock;
void report(const std::string& line) {
    std::lock_guard g(outputLock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Reports the resume requests it hands on.
class Node : public ShareInstance {
  public:
    using ShareInstance::ShareInstance;
    void deviceReceived(const std::shared_ptr<Device>& device,
                        const NetworkPacket& packet) override {
        if (auto resume = Share::resumeRequest(packet))
            report("RESUME " + resume->transferId + " " + std::to_string(resume->offset));
        ShareInstance::deviceReceived(device, packet);
    }
};

std::shared_ptr<Node> start(const std::filesystem::path& home, bool sender) {
    auto own = sender ? certificateA() : certificateB();
    auto other = sender ? certificateB() : certificateA();
    auto node = std::make_shared<Node>(sender ? kDeviceAId : kDeviceBId, own, home);
    node->trust->trust(sender ? kDeviceBId : kDeviceAId, other->certificateDER());
    node->payloadPorts = pontil::kit_test::someRange();
    node->payloadTimeouts = pontil::kit_test::patient();
    node->start();
    return node;
}

}  // namespace

int main(int argc, char** argv) {
    bool sender = argc == 4 && !std::strcmp(argv[1], "send");
    bool receiver = argc == 5 && !std::strcmp(argv[1], "receive");
    if (!sender && !receiver) {
        std::fprintf(stderr, "usage: share_node send HOME FILE | receive HOME HOST PORT\n");
        return 2;
    }
    auto node = start(argv[2], sender);
    if (sender) {
        report("PORT " + std::to_string(*node->lan->tcpPort()));
        std::filesystem::path file = argv[3];
        // Every link is a device that starts paired: the plugin hears of it
        // as it would from the application's router.
        for (size_t n = 0;; ++n) {
            std::shared_ptr<Device> device;
            while (!(device = node->device(n))) {
            }
            node->plugin()->onPaired(device);
            if (n > 0) continue;
            node->plugin()->send(file, device, std::nullopt, nullptr,
                                 [](std::optional<std::string> error) {
                                     report(error ? "DONE " + *error : "DONE ok");
                                 });
        }
    }
    DeviceIdentity peer;
    peer.deviceId = kDeviceAId;
    peer.protocolVersion = protocolVersion;
    peer.tcpPort = uint16_t(std::atoi(argv[4]));
    connectOrThrow(*node->lan, peer, argv[3]);
    auto device = node->device();
    if (!device) return 1;
    node->plugin()->onPaired(device);
    node->files->waitForCount(1, std::chrono::hours(1));
    report("RECEIVED " + node->files->items().at(0).string());
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
