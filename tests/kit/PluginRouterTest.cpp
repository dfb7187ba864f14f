#include <gtest/gtest.h>

#include "PontilKit/link/PluginRouter.h"

using namespace pontil;

namespace {

struct Log {
    std::vector<std::string> calls;
};

class RecordingPlugin : public Plugin {
  public:
    RecordingPlugin(std::string name, PacketTypeSet types, std::shared_ptr<Log> log,
                    bool keepsDefaults = false)
        : name_(std::move(name)),
          types_(std::move(types)),
          log_(std::move(log)),
          keepsDefaults_(keepsDefaults) {}
    const PacketTypeSet& incoming() const override { return types_; }
    void onPaired(const std::shared_ptr<Device>&) override {
        if (!keepsDefaults_) log_->calls.push_back(name_ + ".paired");
    }
    void onFeaturesChanged(const std::shared_ptr<Device>&) override {
        if (!keepsDefaults_) log_->calls.push_back(name_ + ".features");
    }
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>&) override {
        log_->calls.push_back(name_ + ":" + packet.type);
    }

  private:
    std::string name_;
    PacketTypeSet types_;
    std::shared_ptr<Log> log_;
    bool keepsDefaults_;
};

// Implements only what it must, so the default hooks are exercised.
class MinimalPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override { return types_; }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override { ++packets; }
    int packets = 0;

  private:
    PacketTypeSet types_{"pontil.remote"};
};

TEST(PluginRouter, EmptyRouterTakesNothing) {
    PluginRouter router({});
    EXPECT_TRUE(router.incomingCapabilities().empty());
    EXPECT_FALSE(router.dispatch(NetworkPacket("kdeconnect.ping"), nullptr));
}

TEST(PluginRouter, DispatchReachesEveryMatchingPluginInOrder) {
    auto log = std::make_shared<Log>();
    PluginRouter router({
        std::make_shared<RecordingPlugin>("share", PacketTypeSet{"kdeconnect.share.request"}, log),
        std::make_shared<RecordingPlugin>("battery", PacketTypeSet{"kdeconnect.battery"}, log),
        std::make_shared<RecordingPlugin>(
            "drop", PacketTypeSet{"kdeconnect.share.request", "pontil.pontdrop.request"}, log),
    });
    EXPECT_EQ(router.incomingCapabilities(),
              (PacketTypeSet{"kdeconnect.share.request", "kdeconnect.battery",
                             "pontil.pontdrop.request"}));
    const std::tuple<const char*, bool, std::vector<std::string>> cases[] = {
        {"kdeconnect.share.request",
         true,
         {"share:kdeconnect.share.request", "drop:kdeconnect.share.request"}},
        {"kdeconnect.battery", true, {"battery:kdeconnect.battery"}},
        {"kdeconnect.ping", false, {}},
        {"KDEConnect.battery", false, {}},
    };
    for (const auto& [type, taken, calls] : cases) {
        log->calls.clear();
        EXPECT_EQ(router.dispatch(NetworkPacket(type), nullptr), taken) << type;
        EXPECT_EQ(log->calls, calls) << type;
    }
}

TEST(PluginRouter, DeviceEventsReachEveryPlugin) {
    auto log = std::make_shared<Log>();
    auto minimal = std::make_shared<MinimalPlugin>();
    PluginRouter router({std::make_shared<RecordingPlugin>("a", PacketTypeSet{}, log), minimal,
                         std::make_shared<RecordingPlugin>("b", PacketTypeSet{}, log)});
    router.onPaired(nullptr);
    router.onFeaturesChanged(nullptr);
    EXPECT_EQ(log->calls,
              (std::vector<std::string>{"a.paired", "b.paired", "a.features", "b.features"}));
    EXPECT_TRUE(router.dispatch(NetworkPacket("pontil.remote"), nullptr));
    EXPECT_EQ(minimal->packets, 1);
}

}  // namespace
