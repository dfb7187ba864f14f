// Link and devices: the link start, the connected-device registry and the
// devices' reports.
#include "Pontil/core/AppModel.h"
#include "Pontil/core/DeviceEvents.h"
#include "Pontil/core/IdentityFiles.h"
#include "PontilKit/base/RunInBackground.h"

namespace pontil {

void DeviceEvents::republish() {
    main_->post([model = model_] {
        if (auto self = model.lock()) self->publish();
    });
}

void DeviceEvents::devicePairRequested(const std::shared_ptr<Device>&, const std::string&) {
    main_->post([model = model_] {
        if (auto self = model.lock()) {
            self->publish();
            self->env_.requestAttention();
        }
    });
}

void DeviceEvents::devicePairStateChanged(const std::shared_ptr<Device>& device, PairState state) {
    if (state == PairState::paired) plugins_->onPaired(device);
    republish();
}

void DeviceEvents::deviceReceived(const std::shared_ptr<Device>& device,
                                  const NetworkPacket& packet) {
    if (packet.type == PacketType::features) {
        plugins_->onFeaturesChanged(device);
        republish();
        return;
    }
    plugins_->dispatch(packet, device);
}

void DeviceEvents::deviceDisconnected(const std::shared_ptr<Device>& device) {
    main_->post([model = model_, device] {
        if (auto self = model.lock()) self->remove(device);
    });
}

bool DeviceEvents::isConnected(const std::string& deviceId) const {
    auto device = registry_->device(deviceId);
    return device && device->link()->isOpen();
}

void AppModel::start() {
    if (link_ || linking_) return;
    linking_ = true;

    // The job holds what the link needs, never the model itself.
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = env_.main;
    // The link holds the queue weakly: the queue holds the link through the
    // pending housekeeping tick.
    std::weak_ptr<MainQueue> queue = main;
    auto identity = identity_;
    auto folder = env_.paths->applicationSupport();
    auto trust = c_.trustStore;
    auto guests = c_.pontDropPlugin->drop;
    std::weak_ptr<DeviceEvents> delegate = events_;
    auto options = env_.link;
    auto clock = env_.wallClock;
    // While the settings cannot be read, the id they hold is unknown: a pair
    // made for another one would be written over the one paired devices know.
    // Where there is no certificate at all, there is nothing to write over:
    // the identity is made in the data folder once, and the next start
    // reads its id back from the certificate, whatever the settings.
    const bool writeNew = !env_.defaults->keptInMemory() || idFrom_ == IdentityFiles::IdFrom::fresh;
    auto job = [=]() -> Started {
        auto certificate =
            IdentityFiles::loadCertificate(folder, identity.deviceId, clock(), writeNew);
        auto onLink = [delegate, queue, weak, certificate, trust, guests,
                       clock](std::shared_ptr<DeviceLink> link) {
            auto device = Device::create(std::move(link), certificate, trust, guests, true, clock,
                                         PhoneFeatures::all);
            device->setDelegate(delegate);
            device->start();
            if (auto main = queue.lock()) {
                main->post([weak, device] {
                    if (auto self = weak.lock()) self->add(device);
                });
            }
        };
        auto isConnected = [delegate](const std::string& deviceId) {
            auto events = delegate.lock();
            return events && events->isConnected(deviceId);
        };
        auto link = LanLink::create([identity] { return identity; }, certificate, trust,
                                    isConnected, onLink, options);
        link->start();
        return {link, certificate};
    };
    runInBackground(*env_.workers, *main, weak, std::move(job),
                    [](AppModel& self, Result<Started> outcome) {
                        if (outcome) {
                            self.started(outcome->link, outcome->certificate);
                        } else {
                            self.failed(outcome.error().description());
                        }
                    });
}

void AppModel::failed(const std::string& description) {
    linking_ = false;
    error = "Could not start: " + env_.paths->shownToUser(description);
}

void AppModel::started(std::shared_ptr<LanLink> link,
                       std::shared_ptr<const DeviceCertificate> certificate) {
    linking_ = false;
    link_ = std::move(link);
    if (auto port = link_->tcpPort()) log_.debug("Link up on TCP port " + std::to_string(*port));
    c_.nearby->use(certificate->privateKeyPEM());
    scheduleTick(link_);
    noteBroadcast(env_.broadcast(*link_));
}

void AppModel::add(const std::shared_ptr<Device>& device) {
    const auto& peer = device->link()->identity();
    auto existing = c_.connected->device(peer.deviceId);
    if (existing && existing != device &&
        DeviceLink::keepsExisting(*existing->link(), *device->link(), identity_.deviceId)) {
        device->link()->close(raceReason);
        log_.debug("Dropped a second link to " + peer.deviceName + ": " + std::string(raceReason));
        return;
    }
    auto displaced = c_.connected->insert(device);
    if (displaced && displaced != device) displaced->link()->close(replacedReason);

    log_.info("Connected to " + peer.deviceName + " (" +
              (device->link()->isOutgoing() ? "we" : "they") + " connected)");
    bool paired = device->isPaired();
    if (paired) c_.plugins->onPaired(device);
    if (paired && peer.deviceType.isPhone()) {
        phoneNearby = false;
        hotspotStatus = std::nullopt;
        c_.hotspot->cancel();
        learnHotspot(device);
    }
    publish();
}

void AppModel::remove(const std::shared_ptr<Device>& device) {
    if (!c_.connected->remove(device)) return;
    const auto& peer = device->link()->identity();
    cleanUpAfter(peer.deviceId);
    log_.info("Disconnected from " + peer.deviceName + ": " +
              device->link()->closeReason().value_or("unknown"));
    publish();
}

void AppModel::cleanUpAfter(const std::string& peerId) {
    c_.share->onDisconnected(peerId);
    c_.mediaPlugin->forget(peerId);
    auto& input = *c_.inputShare;
    if (input.capture->remoteId() == peerId) input.capture->returnHere(std::nullopt);
    if (input.injector->controllerId() == peerId) input.injector->end();
    c_.screenHost->stop(peerId);
    c_.relay->forgetRoutesThrough(peerId);
    if (c_.screen->deviceId == peerId && *c_.screen->phase != ScreenPhase::idle)
        c_.screen->phase = ScreenPhase::ended;
    if (c_.desktop->deviceId == peerId && *c_.desktop->phase != ScreenPhase::idle)
        c_.desktop->phase = ScreenPhase::ended;
}

}  // namespace pontil
