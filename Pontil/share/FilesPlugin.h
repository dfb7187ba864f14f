#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/Plugin.h"

namespace pontil {

// Asks a phone for its files and reads the answers.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class FilesPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
};

}  // namespace pontil
