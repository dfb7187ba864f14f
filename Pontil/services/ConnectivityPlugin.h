#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/ConnectivityReport.h"

namespace pontil {

// The phones' mobile-signal reports: the last one of each device id, kept
// for the life of the process; asks a device for one when it is paired and
// connected.
//
// Packets arrive on link threads, several devices at once; `lock` guards
// `reports` for the lookup and store alone, and `onChange` is called after
// it is released, on the link's thread.
class ConnectivityPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override;
    void onPaired(const std::shared_ptr<Device>& device) override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    // After a device's first report and after every report that differs
    // from its last.
    std::function<void()> onChange;
    mutable std::mutex lock;
    std::map<std::string, ConnectivityReport> reports;
};

}  // namespace pontil
