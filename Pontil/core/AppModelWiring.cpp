// The plugin wiring: every component's report reaches the model through a
// callback set once here, in a fixed order. A reporting callback copies its
// arguments into a task on the main queue and returns; an answering one
// runs on the caller's thread and touches only locked or thread-safe state.
// Both hold the model weakly. An answering callback on a link thread never
// locks the model (its last release there would stop that very thread): it
// checks that the model lives and holds what it uses by itself.
#include "Pontil/core/AppModel.h"
#include "Pontil/platform/GlobMimeTypes.h"
#include "Pontil/share/ReceivedFile.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/messages/BrowserEvents.h"
#include "PontilKit/messages/OneTimeCode.h"

namespace pontil {

namespace {

using Job = std::function<void(AppModel&)>;

// Sends to the connected device with the id; false when it is not.
bool sendVia(const std::weak_ptr<DeviceRegistry>& registry, const std::string& deviceId,
             const NetworkPacket& packet) {
    auto devices = registry.lock();
    auto device = devices ? devices->device(deviceId) : nullptr;
    return device && device->send(packet);
}

}  // namespace

void AppModel::wire() {
    observeCall();
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = env_.main;
    // Runs the job on the main thread unless the model is gone by then.
    auto hop = [weak, main](Job job) {
        main->post([weak, job = std::move(job)] {
            if (auto self = weak.lock()) job(*self);
        });
    };
    auto republish = [hop] { hop([](AppModel& self) { self.publish(); }); };
    std::weak_ptr<DeviceRegistry> registry = c_.connected;
    auto alive = [weak] { return !weak.expired(); };

    c_.battery->onChange = republish;
    c_.battery->setAlerts(env_.notifications);
    c_.battery->watch(env_.power, env_.main);
    c_.connectivity->onChange = republish;
    c_.notificationShare->onAccessChange = [hop](bool readable) {
        hop([readable](AppModel& self) { self.canReadNotifications = readable; });
    };
    // The notification share starts polling as soon as its report is wired.
    c_.notificationShare->start();
    c_.inputShare->onChange = [hop] { hop([](AppModel& self) { self.inputChanged(); }); };
    c_.screenHost->allows = [input = std::weak_ptr(c_.inputShare)] {
        auto plugin = input.lock();
        return plugin && plugin->allowsControl();
    };
    c_.notifications->send = [alive, registry, relay = std::weak_ptr(c_.relay)](
                                 const std::string& id, const NetworkPacket& packet) {
        if (!alive()) return false;
        auto devices = registry.lock();
        auto device = devices ? devices->device(id) : nullptr;
        if (device && device->isPaired()) return device->send(packet);
        auto relaying = relay.lock();
        return relaying && relaying->send(packet, id);
    };
    c_.relay->onRelayed = [alive, hop, notifications = std::weak_ptr(c_.notifications)](
                              const Relay::Message& message, const std::string& computer) {
        if (!alive()) return;
        auto shown = message.phoneName + " via " + computer;
        if (message.packet.type == PacketType::notification) {
            if (auto plugin = notifications.lock())
                plugin->present(message.packet, message.phoneId, shown, nullptr);
            return;
        }
        if (auto state = Call::state(message.packet)) {
            hop([state = *state, id = message.phoneId, shown](AppModel& self) {
                self.handleCall(state, id, shown);
            });
        }
    };
    c_.screenHost->onChange = [hop](const std::optional<std::string>& viewer) {
        hop([viewer](AppModel& self) { self.screenViewer = viewer; });
    };
    c_.mediaPlugin->onChange = republish;
    c_.locations->onChange = republish;
    c_.sms->onMessages = [hop](const std::vector<SmsMessage>& messages, const std::string& from) {
        hop([messages, from](AppModel& self) { self.c_.messages->ingest(messages, from); });
    };
    c_.contacts->onContacts = [hop](const std::vector<PhoneContact>& contacts,
                                    const std::string& from) {
        hop([contacts, from](AppModel& self) {
            auto& store = *self.c_.messages;
            if (store.deviceId && *store.deviceId == from) store.contacts = contacts;
        });
    };
    c_.calls->onState = [hop](const Call::State& state, const std::shared_ptr<Device>& device) {
        hop([state, id = device->id(), name = device->name()](AppModel& self) {
            self.handleCall(state, id, name);
        });
    };
    c_.callAudioPlugin->onStatus = [hop](const CallAudio::Status& status, const std::string& from) {
        hop([status, from](AppModel& self) { self.c_.callAudio->received(status, from); });
    };
    c_.callAudio->send = [alive, registry,
                          audio = std::weak_ptr(c_.callAudio)](const NetworkPacket& packet) {
        auto unit = audio.lock();
        if (!alive() || !unit) return false;
        std::optional<std::string> phone;
        {
            std::lock_guard guard(unit->lock);
            phone = unit->phoneId;
        }
        return phone && sendVia(registry, *phone, packet);
    };
    c_.nearby->onNearby = [hop](bool nearby) {
        hop([nearby](AppModel& self) { self.phoneNearby = nearby && self.pairedPhones().empty(); });
    };
    c_.nearby->onAnswer = [hop](const Nearby::Answer& answer) {
        hop([answer](AppModel& self) { self.reach(answer); });
    };
    auto sendToDevice = [alive, registry](const std::string& id, const NetworkPacket& packet) {
        return alive() && sendVia(registry, id, packet);
    };
    c_.screen->send = sendToDevice;
    c_.screenPlugin->onStarted = [hop](const std::shared_ptr<Device>& device,
                                       const Screen::Info& info) {
        hop([device, info](AppModel& self) { self.screenStarted(device, info); });
    };
    c_.screenPlugin->onEnded = [hop](const std::string& id) {
        hop([id](AppModel& self) { self.screenEnded(id); });
    };
    subscribeScreenSize();
    c_.desktop->send = sendToDevice;
    subscribeDesktopSize();
    c_.photosPlugin->onPage = [hop](const Photos::Page& page, const std::string& from) {
        hop([page, from](AppModel& self) { self.c_.photos->ingest(page, from); });
    };
    c_.photosPlugin->onPreview = [hop](int64_t photo,
                                       const std::optional<std::filesystem::path>& file,
                                       const std::string& from) {
        hop([photo, file, from](AppModel& self) {
            self.c_.photos->ingestPreview(photo, file, from);
        });
    };
    // The stores live on the main thread and ask from there.
    c_.photos->send = [weak](const NetworkPacket& packet) {
        auto self = weak.lock();
        return self && *self->phoneId && self->sendTo(**self->phoneId, packet);
    };
    c_.messages->send = [weak](const NetworkPacket& packet) {
        auto self = weak.lock();
        return self && self->messagesDevice_ && self->sendTo(*self->messagesDevice_, packet);
    };
    ClipboardPlugin::Surroundings clipboard;
    clipboard.main = env_.main;
    clipboard.pasteboard = env_.pasteboard;
    // Without a clipboard there is nothing to type files for.
    if (env_.pasteboard) clipboard.types = std::make_shared<GlobMimeTypes>();
    clipboard.workers = env_.workers;
    clipboard.received = env_.paths->caches() / "Clipboard";
    // Private, as the intents' copies are.
    clipboard.temporary = env_.paths->caches() / "Temporary";
    clipboard.now = env_.now;
    c_.clipboard->place(std::move(clipboard));
    c_.find->main = env_.main;
    c_.clipboard->onSync = [hop] {
        hop([](AppModel& self) { self.clipboardSyncedAt = self.env_.now(); });
    };
    c_.notifications->onShown = [hop] { hop([](AppModel& self) { self.countNotification(); }); };
    wireNotificationAnswers(hop);
    c_.notifications->onArrived = [browsers = std::weak_ptr(c_.browsers)](
                                      const PhoneNotification& note, const std::string& phone) {
        if (note.silent) return;
        auto code = OneTimeCode::find(note.title, note.text);
        auto companion = browsers.lock();
        if (code && companion)
            companion->bridge->broadcast(BrowserEvents::code(*code, note.appName, phone));
    };
    // The companion asks these on the main thread.
    c_.browsers->state = [weak] {
        auto self = weak.lock();
        return self ? self->describeForBrowser() : BrowserState{};
    };
    c_.browsers->phone = [weak](const std::optional<std::string>& id) {
        auto self = weak.lock();
        return self ? self->browserPhone(id) : nullptr;
    };
    c_.browsers->dial = [weak](const std::string& number, const std::optional<std::string>& id) {
        if (auto self = weak.lock()) self->dial(number, std::nullopt, id);
    };
    c_.browsers->playOnTv = [weak](const std::string& tv, const std::string& url,
                                   const std::string& title,
                                   const std::optional<std::string>& mime) {
        auto self = weak.lock();
        return self && self->playOnTv(tv, url, title, mime);
    };
    subscribeTvs();
    c_.share->surroundings = {env_.main,    env_.workspace, env_.pasteboard,
                              env_.workers, env_.now,       env_.main};
    c_.share->onFileReceived = [notifications = std::weak_ptr(c_.notifications)](
                                   const std::filesystem::path& file,
                                   const std::shared_ptr<Device>& from) {
        if (auto plugin = notifications.lock()) plugin->announce(file, from);
    };
    c_.share->onNotSaved = [notifications = std::weak_ptr(c_.notifications)](
                               const std::string& name, const std::shared_ptr<Device>& from,
                               const std::string& why) {
        if (auto plugin = notifications.lock()) plugin->announceNotSaved(name, from, why);
    };
    c_.share->onActivity = [hop](const Activity& activity) {
        hop([activity](AppModel& self) { self.record(activity); });
    };
}

// What the user picks on a notification alert, done on the main thread.
void AppModel::wireNotificationAnswers(const std::function<void(Job)>& hop) {
    auto& alerts = *c_.notifications;
    alerts.answerPontDrop = [hop](const std::string& offerId, bool accept) {
        hop([offerId, accept](AppModel& self) {
            const auto& plugin = self.c_.pontDropPlugin;
            {
                // Answered elsewhere already: the engine's decline would
                // also drop an offer that was accepted.
                std::lock_guard guard(plugin->lock);
                if (!plugin->asking.contains(offerId)) return;
            }
            auto reply = accept ? plugin->drop->accept(offerId) : plugin->drop->decline(offerId);
            plugin->answer(offerId, reply);
        });
    };
    alerts.openPanel = [hop] {
        hop([](AppModel& self) {
            if (self.env_.panel) self.env_.panel->toggle();
        });
    };
    alerts.openFile = [hop](const std::filesystem::path& file) {
        hop([file](AppModel& self) {
            ReceivedFile::open(file, self.env_.workspace, self.env_.main);
        });
    };
    alerts.revealFile = [hop](const std::filesystem::path& file) {
        hop([file](AppModel& self) {
            if (self.env_.workspace) self.env_.workspace->reveal(file);
        });
    };
    // From the phone that missed the call, or from none: another phone
    // would call from a number the caller does not know.
    alerts.dial = [hop](const std::string& number, const std::string& deviceId,
                        const std::string& deviceName) {
        hop([number, deviceId, deviceName](AppModel& self) {
            if (!self.browserPhone(deviceId))
                return self.c_.notifications->announceNotCalledBack(number, deviceName);
            self.dial(number, std::nullopt, deviceId);
        });
    };
}

void AppModel::subscribeScreenSize() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = env_.main;
    screenSizeToken_ = c_.screen->videoSize.observe([weak, main](PixelSize size) {
        main->post([weak, size] {
            auto self = weak.lock();
            if (self && !size.isEmpty()) self->c_.screenWindow->fit(size);
        });
    });
}

void AppModel::subscribeDesktopSize() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = env_.main;
    desktopSizeToken_ = c_.desktop->picture.observe(
        [this, weak, main](const std::shared_ptr<const Picture>& picture) {
            // Runs inside the assignment, while the model owns the desktop.
            PixelSize size = picture ? picture->size() : PixelSize{};
            if (desktopSize_ == size) return;
            desktopSize_ = size;
            main->post([weak, size] {
                if (auto self = weak.lock()) self->c_.desktopWindow->fit(size);
            });
        });
}

void AppModel::subscribeTvs() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = env_.main;
    browserTvsToken_ = c_.playOnTv->tvs.observe([weak, main](const auto&) {
        main->post([weak] {
            if (auto self = weak.lock()) self->c_.browsers->refresh();
        });
    });
}

}  // namespace pontil
