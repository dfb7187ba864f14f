// PontDrop in the model: the receiving mode kept in the settings, the
// plugin's reports brought onto the main thread, the user's drops and
// cancels, the linger of a finished drop and the expiry on each tick.
#include "Pontil/core/AppModel.h"
#include "PontilKit/link/Device.h"

namespace pontil {

namespace {

bool isFinal(PontDropSend::Stage stage) {
    using Stage = PontDropSend::Stage;
    return stage == Stage::sent || stage == Stage::declined || stage == Stage::noAnswer ||
           stage == Stage::failed;
}

}  // namespace

void AppModel::restorePontDrop() {
    auto& d = *env_.defaults;
    auto mode = PontDrop::Receiving::fromRawValue(d.string("pontDropReceiving").value_or(""))
                    .value_or(PontDrop::Receiving::off);
    // Stored as whole milliseconds since 1970; the engine keeps the stored
    // end instead of stamping a new one.
    std::optional<SysMillis> until;
    if (auto stored = d.integer("pontDropUntil"))
        until = SysMillis(std::chrono::milliseconds(*stored));
    else if (auto real = d.real("pontDropUntil"))
        until = SysMillis(std::chrono::milliseconds(int64_t(*real)));
    c_.pontDropPlugin->drop->restore(mode, until);
    publishPontDropReceiving();
    wirePontDrop();
}

void AppModel::wirePontDrop() {
    auto& plugin = *c_.pontDropPlugin;
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = env_.main;
    std::weak_ptr<NotificationPlugin> notifications = c_.notifications;
    // The alerts go out at once on the reporting thread; the published
    // state changes on the main thread.
    plugin.onAsk = [weak, main, notifications,
                    attention = env_.requestAttention](const PontDropAsk& ask) {
        if (auto alerts = notifications.lock())
            alerts->announcePontDrop(ask.offer, ask.deviceName, ask.isPaired, ask.summary());
        main->post([weak, ask, attention] {
            if (auto self = weak.lock()) {
                auto asks = *self->pontDropAsks;
                asks.push_back(ask);
                self->pontDropAsks = std::move(asks);
            }
            attention();
        });
    };
    plugin.onAskEnded = [weak, main, notifications](const std::string& offerId) {
        if (auto alerts = notifications.lock()) alerts->withdrawPontDrop(offerId);
        main->post([weak, offerId] {
            auto self = weak.lock();
            if (!self) return;
            auto asks = *self->pontDropAsks;
            std::erase_if(asks, [&](const PontDropAsk& ask) { return ask.offer.id == offerId; });
            self->pontDropAsks = std::move(asks);
        });
    };
    plugin.onSend = [weak, main](const std::string& deviceId, const PontDropSend& send) {
        main->post([weak, deviceId, send] {
            if (auto self = weak.lock()) self->noteSend(deviceId, send);
        });
    };
    plugin.onActivity = [weak, main](const Activity& activity) {
        main->post([weak, activity] {
            if (auto self = weak.lock()) self->record(activity);
        });
    };
}

void AppModel::publishPontDropReceiving() {
    const auto& drop = *c_.pontDropPlugin->drop;
    pontDropReceiving = drop.receiving();
    pontDropUntil = drop.receivingUntil();
}

void AppModel::setPontDropReceiving(PontDrop::Receiving mode) {
    auto& drop = *c_.pontDropPlugin->drop;
    drop.setReceiving(mode);
    auto& d = *env_.defaults;
    d.set("pontDropReceiving", JSONValue(std::string(mode.rawValue())));
    if (auto until = drop.receivingUntil()) {
        d.set("pontDropUntil", JSONValue(int64_t(until->time_since_epoch().count())));
    } else {
        d.remove("pontDropUntil");
    }
    publishPontDropReceiving();
}

void AppModel::noteSend(const std::string& deviceId, const PontDropSend& send) {
    auto sends = *pontDropSends;
    auto shown = sends.find(deviceId);
    // A new offer always takes the place; a later stage only of the offer
    // shown.
    if (send.stage != PontDropSend::Stage::waiting &&
        (shown == sends.end() || shown->second.id != send.id))
        return;
    sends[deviceId] = send;
    pontDropSends = std::move(sends);
    if (isFinal(send.stage)) forgetPontDrop(send, deviceId);
}

void AppModel::forgetPontDrop(const PontDropSend& send, const std::string& deviceId) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    env_.main->postAfter(env_.pontDropLinger, [weak, id = send.id, deviceId] {
        auto self = weak.lock();
        if (!self) return;
        auto sends = *self->pontDropSends;
        auto shown = sends.find(deviceId);
        // A newer drop to the same device outlives this one's timer.
        if (shown == sends.end() || shown->second.id != id) return;
        sends.erase(shown);
        self->pontDropSends = std::move(sends);
    });
}

void AppModel::pontDrop(const std::vector<std::filesystem::path>& files,
                        const std::optional<std::string>& text, const std::string& deviceId) {
    auto device = c_.connected->device(deviceId);
    if (!device) return;
    // The earlier drop leaves the panel; its offer is not cancelled.
    auto sends = *pontDropSends;
    sends.erase(deviceId);
    pontDropSends = std::move(sends);
    // Reading the files' sizes and writing to the link stay off the main
    // thread; the job holds the plugin and the device, never the model.
    env_.workers->submit(
        [plugin = c_.pontDropPlugin, files, text, device] { plugin->send(files, text, device); });
}

void AppModel::chooseFilesToPontDrop(const std::string& deviceId) {
    if (!env_.fileDialog) return;
    auto device = c_.connected->device(deviceId);
    auto message = "Choose files to PontDrop to " + (device ? device->name() : "this device") +
                   ". They'll be asked to accept.";
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = env_.main;
    env_.fileDialog->chooseFiles("PontDrop", message,
                                 [weak, main, deviceId](std::vector<std::filesystem::path> files) {
                                     main->post([weak, deviceId, files = std::move(files)] {
                                         if (auto self = weak.lock())
                                             self->pontDrop(files, std::nullopt, deviceId);
                                     });
                                 });
}

void AppModel::cancelPontDrop(const std::string& deviceId) {
    auto sends = *pontDropSends;
    auto shown = sends.find(deviceId);
    if (shown == sends.end()) return;
    c_.pontDropPlugin->cancel(shown->second.id, deviceId);
    sends.erase(shown);
    pontDropSends = std::move(sends);
}

void AppModel::tickPontDrop() {
    auto& plugin = *c_.pontDropPlugin;
    for (const auto& offer : plugin.drop->expire()) plugin.ended(offer);
    // The ten-minute window ran out: the views follow; the settings keep the
    // stored end, which reads as off at the next start.
    if (plugin.drop->receiving() != *pontDropReceiving) publishPontDropReceiving();
}

}  // namespace pontil
