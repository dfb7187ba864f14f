#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/ConnectivityReport.h"

namespace pontil {

// The phones' signal reports, per device id.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class ConnectivityPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    std::function<void()> onChange;
    // The last report per device id, guarded by `lock`.
    mutable std::mutex lock;
    std::map<std::string, ConnectivityReport> reports;
};

}  // namespace pontil
