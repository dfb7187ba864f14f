#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/screen/RemoteDesktop.h"
#include "Pontil/screen/ScreenMirror.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/Screen.h"

namespace pontil {

// Receives screen streams for the mirror and the remote desktop.
// Stand-in until its feature lands: it takes no packet and does nothing with them.
// Plugins are called on link threads and guard their own state.
class ScreenPlugin : public Plugin {
  public:
    ScreenPlugin(std::shared_ptr<ScreenMirror> mirror, std::shared_ptr<RemoteDesktop> desktop)
        : mirror(std::move(mirror)), desktop(std::move(desktop)) {}
    const std::shared_ptr<ScreenMirror> mirror;
    const std::shared_ptr<RemoteDesktop> desktop;
    std::function<void(const std::shared_ptr<Device>&, const Screen::Info&)> onStarted;
    std::function<void(const std::string&)> onEnded;
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {}
};

}  // namespace pontil
