#include "PontilKit/link/PluginRouter.h"

namespace pontil {

PacketTypeSet PluginRouter::incomingCapabilities() const {
    PacketTypeSet all;
    for (const auto& plugin : plugins_)
        all.insert(plugin->incoming().begin(), plugin->incoming().end());
    return all;
}

void PluginRouter::onPaired(const std::shared_ptr<Device>& device) const {
    for (const auto& plugin : plugins_) plugin->onPaired(device);
}

void PluginRouter::onFeaturesChanged(const std::shared_ptr<Device>& device) const {
    for (const auto& plugin : plugins_) plugin->onFeaturesChanged(device);
}

bool PluginRouter::dispatch(const NetworkPacket& packet,
                            const std::shared_ptr<Device>& from) const {
    // Choose every receiver before the first call, so nothing a plugin does
    // changes who gets this packet.
    std::vector<Plugin*> receivers;
    for (const auto& plugin : plugins_)
        if (plugin->incoming().count(packet.type)) receivers.push_back(plugin.get());
    for (Plugin* plugin : receivers) plugin->onPacket(packet, from);
    return !receivers.empty();
}

}  // namespace pontil
