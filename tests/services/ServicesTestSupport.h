#pragma once
// Computers and phones as running kit instances over loopback for the
// device services' plugins: each node has its own registry and plugins,
// and hands every packet its devices receive to the plugins that take its
// type, as the application's router does. A link between two nodes is
// paired and entered into both registries.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"
#include "tests/kit/InstanceTestSupport.h"

namespace pontil::test {

// Waits, with a generous deadline, for a condition other threads make true.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// An instance that also hands every packet its devices receive to
// `onReceived` (set before start(); link threads).
class RouterInstance : public Instance {
  public:
    using Instance::Instance;
    std::function<void(const std::shared_ptr<Device>&, const NetworkPacket&)> onReceived;

    void deviceReceived(const std::shared_ptr<Device>& device,
                        const NetworkPacket& packet) override {
        if (onReceived) onReceived(device, packet);
        Instance::deviceReceived(device, packet);
    }
};

// More identities beside the kit's A and B. D's id starts as B's, so the
// two show the same name.
inline constexpr const char* kDeviceCId = "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf";
inline constexpr const char* kDeviceDId = "a1b2d0d1d2d3d4d5d6d7d8d9dadbdcdd";
inline constexpr const char* kDeviceEId = "e0e1e2e3e4e5e6e7e8e9eaebecedeeef";
inline constexpr const char* kDeviceFId = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
inline constexpr const char* kDeviceGId = "9091929394959697989990919293949a";

// The certificate of one of those ids, made once per program: key
// generation is slow.
template <const char* const& Id>
std::shared_ptr<const DeviceCertificate> generatedCertificate() {
    static const auto made = std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(
        Id, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))));
    return made;
}
inline auto certificateC() {
    return generatedCertificate<kDeviceCId>();
}
inline auto certificateD() {
    return generatedCertificate<kDeviceDId>();
}
inline auto certificateE() {
    return generatedCertificate<kDeviceEId>();
}
inline auto certificateF() {
    return generatedCertificate<kDeviceFId>();
}
inline auto certificateG() {
    return generatedCertificate<kDeviceGId>();
}

// One running instance with its registry and the plugins its router feeds.
struct Node {
    std::shared_ptr<RouterInstance> instance;
    std::shared_ptr<DeviceRegistry> registry = std::make_shared<DeviceRegistry>();
    // What the node's router feeds; may change between packets.
    void route(std::vector<std::shared_ptr<Plugin>> to) {
        std::lock_guard guard(lock);
        plugins = std::move(to);
    }
    std::vector<std::shared_ptr<Plugin>> routed() const {
        std::lock_guard guard(lock);
        return plugins;
    }

    std::string id() const { return instance->id; }
    std::string name() const { return instance->identity().deviceName; }
    // Packets of `type` this node's devices received so far.
    size_t receivedOf(std::string_view type) const {
        return Instance::countOf(instance->received.items(), type);
    }
    std::vector<NetworkPacket> receivedAll(std::string_view type) const {
        std::vector<NetworkPacket> out;
        for (auto& packet : instance->received.items())
            if (packet.type == type) out.push_back(packet);
        return out;
    }

  private:
    mutable std::mutex lock;
    std::vector<std::shared_ptr<Plugin>> plugins;
};

class ServiceNodes : public ::testing::Test {
  protected:
    std::shared_ptr<Node> node(const char* id, std::shared_ptr<const DeviceCertificate> certificate,
                               DeviceType type) {
        auto n = std::make_shared<Node>();
        n->instance = std::make_shared<RouterInstance>(id, std::move(certificate),
                                                       folder.path() / (std::string(id) + ".json"));
        n->instance->type = type;
        n->instance->onReceived = [weak = std::weak_ptr<Node>(n)](
                                      const std::shared_ptr<Device>& from,
                                      const NetworkPacket& packet) {
            auto self = weak.lock();
            if (!self) return;
            for (const auto& plugin : self->routed())
                if (plugin->incoming().contains(packet.type)) plugin->onPacket(packet, from);
        };
        nodes.push_back(n);
        return n;
    }
    void start(Node& n) { n.instance->start(); }

    // Connects `a` to `b` and pairs them; each side's device for the other,
    // entered into its registry.
    std::pair<std::shared_ptr<Device>, std::shared_ptr<Device>> link(Node& a, Node& b) {
        size_t onA = a.instance->devices.items().size(), onB = b.instance->devices.items().size();
        size_t codes = b.instance->codes.items().size();
        connectOrThrow(*a.instance->lan, b.instance->announced(), kLoopback);
        auto toB = a.instance->device(onA), toA = b.instance->device(onB);
        if (!toB || !toA) {
            ADD_FAILURE() << "no link between " << a.name() << " and " << b.name();
            return {};
        }
        // Peers that trust each other already start paired.
        if (!toB->isPaired() || !toA->isPaired()) {
            toB->requestPair();
            EXPECT_TRUE(b.instance->codes.waitForCount(codes + 1));
            toA->accept();
        }
        EXPECT_TRUE(eventually([&] { return toB->isPaired() && toA->isPaired(); }));
        a.registry->insert(toB);
        b.registry->insert(toA);
        return {toB, toA};
    }

    // Connects `a` to `b` without pairing them; a's device for b, entered
    // into a's registry as every connected device is.
    std::shared_ptr<Device> connectUnpaired(Node& a, Node& b) {
        size_t onA = a.instance->devices.items().size(), onB = b.instance->devices.items().size();
        connectOrThrow(*a.instance->lan, b.instance->announced(), kLoopback);
        auto toB = a.instance->device(onA);
        if (!toB || !b.instance->device(onB)) {
            ADD_FAILURE() << "no link between " << a.name() << " and " << b.name();
            return nullptr;
        }
        EXPECT_FALSE(toB->isPaired());
        a.registry->insert(toB);
        return toB;
    }

    TempFolder folder;
    std::vector<std::shared_ptr<Node>> nodes;
};

}  // namespace pontil::test
