#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/Photos.h"

namespace pontil {

// The phone's photo library.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class PhotosPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
    // A page of the library and the phone's device id.
    std::function<void(const Photos::Page&, const std::string&)> onPage;
    // A preview (photo id, the file or none when it failed, device id).
    std::function<void(int64_t, const std::optional<std::filesystem::path>&, const std::string&)>
        onPreview;
};

}  // namespace pontil
