// The phone's hotspot: which phone's network is known, asking a nearby
// phone to turn it on, joining it with a one-line status, and learning a
// phone's network when it connects while this computer is on it.
#include "Pontil/core/AppModel.h"
#include "Pontil/services/PhoneHotspot.h"
#include "PontilKit/link/Device.h"

namespace pontil {

std::optional<std::string> AppModel::hotspotPhoneId() const {
    std::vector<std::string> candidates;
    if (auto selected = env_.defaults->string("selectedPhone")) candidates.push_back(*selected);
    for (auto& id : c_.trustStore->trustedIds()) candidates.push_back(std::move(id));
    auto known = PhoneHotspot::knownNetworks(*c_.hotspot->defaults);
    for (const auto& id : candidates)
        if (known.contains(id)) return id;
    return std::nullopt;
}

std::optional<std::string> AppModel::phoneHotspotName() const {
    auto id = hotspotPhoneId();
    if (!id) return std::nullopt;
    auto known = PhoneHotspot::knownNetworks(*c_.hotspot->defaults);
    auto found = known.find(*id);
    return found == known.end() ? std::nullopt : std::optional(found->second);
}

void AppModel::joinPhoneHotspot() {
    lastNearbySearch_ = env_.uptime();
    c_.nearby->search(Nearby::Want::hotspot);
    auto id = hotspotPhoneId();
    if (!id) {
        hotspotStatus =
            std::string("Turn on your phone's hotspot and choose it from the Wi-Fi menu once.");
        return;
    }
    hotspotStatus = std::string("Turning on your phone's hotspot\u2026");
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = env_.main;
    c_.hotspot->join(*id, [weak, main](std::optional<PhoneHotspot::Status> status) {
        main->post([weak, status] {
            if (auto self = weak.lock()) self->hotspotChanged(status);
        });
    });
}

void AppModel::hotspotChanged(const std::optional<PhoneHotspot::Status>& status) {
    using Kind = PhoneHotspot::Status::Kind;
    if (!status) {
        hotspotStatus = std::string("Connecting\u2026");
        return;
    }
    switch (status->kind) {
        case Kind::waiting:
            hotspotStatus = "Tap the notification on your phone to turn on " + status->text + ".";
            break;
        case Kind::joining:
            hotspotStatus = "Joining " + status->text + "\u2026";
            break;
        case Kind::failed:
            hotspotStatus = status->text;
            break;
    }
}

void AppModel::learnHotspot(const std::shared_ptr<Device>& device) {
    // Reading the router and the network's name may block: off the main
    // thread. A failed read only asks for what the next connection needs.
    std::weak_ptr<AppModel> weak = weak_from_this();
    env_.workers->submit([hotspot = c_.hotspot, main = env_.main, weak, id = device->id(),
                          host = device->link()->host()] {
        if (hotspot->learn(id, host)) return;
        main->post([weak] {
            if (auto self = weak.lock()) self->c_.nearby->askForLocation();
        });
    });
}

}  // namespace pontil
