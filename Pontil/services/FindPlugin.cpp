#include "Pontil/services/FindPlugin.h"

#include "Pontil/platform/Log.h"
#include "PontilKit/base/PacketType.h"

namespace pontil {

const std::vector<std::string>& FindPlugin::sounds() {
    static const std::vector<std::string> names{"alarm-clock-elapsed", "bell"};
    return names;
}

const PacketTypeSet& FindPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::findMyPhone)};
    return types;
}

void FindPlugin::onPacket(const NetworkPacket&, const std::shared_ptr<Device>& from) {
    Log("find").info("Asked to ring by " + from->name());
    if (!main) return;
    main->post([weak = weak_from_this(), name = from->name()] {
        if (auto self = weak.lock()) self->ring(name);
    });
}

void FindPlugin::ring(const std::string& from) {
    if (alertOpen_ || !alert) return;
    alertOpen_ = true;
    if (ringer) ringer->start(sounds());
    alert->show(FindAlert::texts(from), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->answered();
    });
}

void FindPlugin::answered() {
    if (!alertOpen_) return;
    if (ringer) ringer->stop();
    alertOpen_ = false;
}

}  // namespace pontil
