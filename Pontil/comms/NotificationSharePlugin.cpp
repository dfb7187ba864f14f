#include "Pontil/comms/NotificationSharePlugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "Pontil/comms/ThreadQueue.h"
#include "PontilKit/link/Device.h"

namespace pontil {

namespace {

// Phones, tablets and computers that take notifications; never a TV.
bool takesShared(const Device& device) {
    if (!device.isPaired()) return false;
    const auto& identity = device.link()->identity();
    if (!identity.deviceType.isPhone() && !identity.deviceType.isComputer()) return false;
    return identity.incomingCapabilities.count(PacketType::notification) > 0;
}

bool isOwnBundle(const std::string& id) {
    return id.rfind(NotificationSharePlugin::kOwnBundleId, 0) == 0;
}

}  // namespace

NotificationSharePlugin::NotificationSharePlugin(std::shared_ptr<DeviceRegistry> devices,
                                                 Options options)
    : devices(std::move(devices)), options_(std::move(options)) {}

NotificationSharePlugin::~NotificationSharePlugin() {
    timer_.cancel();
}

const PacketTypeSet& NotificationSharePlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::notificationRequest)};
    return types;
}

std::shared_ptr<MainQueue> NotificationSharePlugin::queue() const {
    return options_.queue ? options_.queue : ownQueue_;
}

void NotificationSharePlugin::start() {
    if (!options_.queue) ownQueue_ = std::make_shared<ThreadQueue>("notification-share");
    queue()->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->tick();
    });
}

void NotificationSharePlugin::tick() {
    poll();
    timer_ = queue()->postAfter(kInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->tick();
    });
}

bool NotificationSharePlugin::sharing() const {
    return options_.defaults && options_.defaults->boolean("sharesNotifications").value_or(false);
}

bool NotificationSharePlugin::readable() const {
    std::lock_guard guard(lock_);
    return readable_;
}

void NotificationSharePlugin::poll() {
    auto records = options_.store ? options_.store->read(kReadLimit) : std::nullopt;
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        changed = readable_ != records.has_value();
        readable_ = records.has_value();
    }
    if (changed && onAccessChange) onAccessChange(records.has_value());
    if (!records) return;

    std::vector<PhoneNotification> list;
    for (const auto& record : *records)
        if (auto note = notification(record)) list.push_back(std::move(*note));

    std::vector<PhoneNotification> added;
    std::vector<std::string> removed;
    {
        std::lock_guard guard(lock_);
        std::map<std::string, PhoneNotification> next;
        for (const auto& note : list) next.emplace(note.id, note);
        if (current_) {
            for (const auto& note : list)
                if (!current_->count(note.id)) added.push_back(note);
            for (const auto& [id, note] : *current_)
                if (!next.count(id)) removed.push_back(id);
        }
        current_ = std::move(next);
    }
    if ((added.empty() && removed.empty()) || !sharing() || !devices) return;
    for (const auto& device : devices->all()) {
        if (!takesShared(*device)) continue;
        for (auto note = added.rbegin(); note != added.rend(); ++note) send(*note, device);
        for (const auto& id : removed) device->send(PhoneNotification::cancelPacket(id));
    }
}

std::optional<PhoneNotification> NotificationSharePlugin::notification(
    const NotificationCenterStore::Record& record) {
    if (isOwnBundle(record.bundleId)) return std::nullopt;
    std::string text = record.subtitle;
    if (!record.body.empty()) text += (text.empty() ? "" : "\n") + record.body;
    if (record.title.empty() && text.empty()) return std::nullopt;
    AppIcons::App app = options_.icons ? options_.icons->app(record.bundleId)
                                       : AppIcons::App{record.bundleId, std::nullopt};
    PhoneNotification note;
    note.id = "mac." + std::to_string(record.id);
    note.appName = app.name;
    note.title = record.title.empty() ? app.name : record.title;
    note.text = std::move(text);
    note.time =
        std::chrono::duration_cast<std::chrono::milliseconds>(record.delivered.time_since_epoch())
            .count();
    note.iconHash = app.iconHash;
    return note;
}

void NotificationSharePlugin::send(const PhoneNotification& note,
                                   const std::shared_ptr<Device>& device) {
    NetworkPacket packet = note.toPacket();
    auto file =
        note.iconHash && options_.icons ? options_.icons->iconFile(*note.iconHash) : std::nullopt;
    if (!file) {
        device->send(packet);
        return;
    }
    const std::string key = device->id() + "/" + *note.iconHash;
    {
        std::lock_guard guard(lock_);
        if (!sentIcons_.insert(key).second) {
            device->send(packet);
            return;
        }
    }
    const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) ::close(fd);
        device->send(packet);
        return;
    }
    // A failed transfer lets the icon go again with the app's next notification.
    auto completion = [weak = weak_from_this(), key](Result<void> outcome) {
        if (outcome) return;
        if (auto self = weak.lock()) {
            std::lock_guard guard(self->lock_);
            self->sentIcons_.erase(key);
        }
    };
    // On false the descriptor stays ours.
    if (!device->sendWithPayload(packet, int64_t(info.st_size), fd, nullptr, completion)) {
        ::close(fd);
        device->send(packet);
    }
}

void NotificationSharePlugin::onPaired(const std::shared_ptr<Device>& device) {
    const std::string prefix = device->id() + "/";
    std::lock_guard guard(lock_);
    for (auto it = sentIcons_.lower_bound(prefix);
         it != sentIcons_.end() && it->compare(0, prefix.size(), prefix) == 0;)
        it = sentIcons_.erase(it);
}

void NotificationSharePlugin::onPacket(const NetworkPacket& packet,
                                       const std::shared_ptr<Device>& from) {
    if (packet.readBool("request") != true || !sharing()) return;
    if (!from->link()->identity().deviceType.isComputer()) return;
    auto target = queue();
    if (!target) return;
    target->post([weak = weak_from_this(), device = std::weak_ptr(from)] {
        auto self = weak.lock();
        auto to = device.lock();
        if (!self || !to) return;
        std::vector<PhoneNotification> notes;
        {
            std::lock_guard guard(self->lock_);
            if (self->current_)
                for (const auto& [id, note] : *self->current_) notes.push_back(note);
        }
        for (const auto& note : notes) self->send(note, to);
    });
}

}  // namespace pontil
