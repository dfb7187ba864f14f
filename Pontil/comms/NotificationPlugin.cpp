#include "Pontil/comms/NotificationPlugin.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <random>

#include "PontilKit/link/Device.h"

namespace pontil {

namespace {

using Button = NotificationButton;

// The system's temporary folder; /tmp when $TMPDIR names no folder (the
// throwing form would end the program).
std::filesystem::path notificationTemporary() {
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

constexpr char kUnitSeparator = '\x1f';
constexpr const char* kMiddleDot = " \u00b7 ";
constexpr const char* kActionPrefix = "action.";

// A fresh name for an alert that never takes another's place.
std::string newRequestName() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    uint64_t high = random(), low = random();
    // Version 4, variant 1.
    high = (high & ~0xf000ULL) | 0x4000ULL;
    low = (low & ~(0xc000ULL << 48)) | (0x8000ULL << 48);
    char text[40];
    std::snprintf(text, sizeof text, "%08llx-%04llx-%04llx-%04llx-%012llx",
                  (unsigned long long)(high >> 32), (unsigned long long)((high >> 16) & 0xffff),
                  (unsigned long long)(high & 0xffff), (unsigned long long)(low >> 48),
                  (unsigned long long)(low & 0xffffffffffffULL));
    return text;
}

std::vector<NotificationCategory> fixedCategories() {
    return {
        {NotificationPlugin::kPhone, {}, true},
        {NotificationPlugin::kPhoneReply, {NotificationPlugin::reply()}, true},
        {NotificationPlugin::kMissedCall, {{"callBack", "Call back"}}, false},
        {NotificationPlugin::kPontDropAsk,
         {{"accept", "Accept"}, {"decline", "Decline", Button::Kind::destructive}},
         true},
        {NotificationPlugin::kFile, {{"showInFinder", "Show in Files"}}, false},
    };
}

// The n of "action.<n>" (an optional sign allowed); nothing for anything else.
std::optional<long long> actionIndex(const std::string& action) {
    std::string_view prefix = kActionPrefix;
    if (action.size() <= prefix.size() || action.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::string_view digits(action);
    digits.remove_prefix(prefix.size());
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    long long n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

const std::string* stringAt(const JSONObject& info, const char* key) {
    auto found = info.find(key);
    return found == info.end() ? nullptr : found->second.asString();
}

const char* said(bool sent) {
    return sent ? "true" : "false";
}

}  // namespace

const NotificationButton& NotificationPlugin::reply() {
    static const NotificationButton button{"reply", "Reply", Button::Kind::textInput, "Send",
                                           "Message"};
    return button;
}

struct NotificationPlugin::Fresh : std::enable_shared_from_this<Fresh> {
    Fresh(std::shared_ptr<Notifications> center, std::shared_ptr<RunningTime> running)
        : center(std::move(center)), running(std::move(running)) {}

    // Posts, and its answers wait for its time from now.
    void post(const std::string& request, const NotificationContent& content) {
        std::lock_guard posted(posting);
        {
            std::lock_guard guard(lock);
            auto& entry = entries[request];
            entry.content = content;
            start(request, entry);
        }
        center->add(request, content);
    }
    // The server showed it: its time counts from now.
    void shown(const std::string& request) {
        std::lock_guard guard(lock);
        auto found = entries.find(request);
        if (found != entries.end()) start(request, found->second);
    }
    // It went (withdrawn by its device or by the application).
    void remove(const std::string& request) {
        std::lock_guard posted(posting);
        {
            std::lock_guard guard(lock);
            entries.erase(request);
        }
        center->remove(request);
    }
    // Whether an answer now comes too soon; if so the notification is
    // posted again, in a new place: the closing one's is no place to show it.
    bool tooSoon(const std::string& request) {
        std::lock_guard posted(posting);
        NotificationContent again;
        {
            std::lock_guard guard(lock);
            auto found = entries.find(request);
            if (found == entries.end()) return false;
            if (running->read() - found->second.since >= kGuard) {
                entries.erase(found);
                return false;
            }
            again = found->second.content;
            start(request, found->second);
        }
        center->remove(request);
        center->add(request, again);
        return true;
    }

    const std::shared_ptr<Notifications> center;
    const std::shared_ptr<RunningTime> running;
    // For a test or a bug report to see from outside when answers count.
    Log log{"notifications"};
    // Held across each change and its call to the centre, so that a
    // notification posted again never lands after a newer version or its
    // withdrawal; taken before `lock`.
    std::mutex posting;
    std::mutex lock;
    struct Entry {
        NotificationContent content;
        // The running time when it was last posted or shown.
        RunningTime::Reading since{};
        uint64_t generation = 0;
    };
    // Guarded by `lock`: by request, those whose time is not up.
    std::map<std::string, Entry> entries;
    uint64_t generations = 0;

  private:
    // Guarded by `lock`.
    void start(const std::string& request, Entry& entry) {
        entry.generation = ++generations;
        entry.since = running->watch(
            kGuard, [weak = weak_from_this(), request, generation = entry.generation] {
                auto self = weak.lock();
                if (!self) return;
                {
                    std::lock_guard guard(self->lock);
                    auto found = self->entries.find(request);
                    if (found == self->entries.end() || found->second.generation != generation)
                        return;
                    self->entries.erase(found);
                }
                self->log.debug("Answers count on " + request);
            });
    }
};

NotificationPlugin::NotificationPlugin(std::shared_ptr<DeviceRegistry> devices,
                                       std::shared_ptr<Notifications> center,
                                       std::filesystem::path iconFolder,
                                       std::shared_ptr<RunningTime> running)
    : devices(std::move(devices)),
      center(std::move(center)),
      icons(iconFolder.empty() ? notificationTemporary() / "Pontil" / "NotificationIcons"
                               : std::move(iconFolder)),
      fresh_(std::make_shared<Fresh>(this->center,
                                     running ? std::move(running) : RunningTime::make(nullptr, [] {
                                         return std::chrono::steady_clock::now();
                                     }))) {
    send = [registry = std::weak_ptr(this->devices)](const std::string& id,
                                                     const NetworkPacket& packet) {
        auto known = registry.lock();
        auto device = known ? known->device(id) : nullptr;
        return device && device->send(packet);
    };
    if (!this->center) return;
    auto fixed = fixedCategories();
    for (const auto& category : fixed) categories_[category.id] = category;
    this->center->setCategories(fixed);
    // The centre outlives no plugin: the program keeps both to the end.
    this->center->setResponder(
        [this](const NotificationResponse& response) { return respond(response); });
    // A notification's time counts from when the server shows it, which
    // may be a good while after it was posted.
    this->center->setShownListener(
        [fresh = fresh_](const std::string& request) { fresh->shown(request); });
}

NotificationPlugin::~NotificationPlugin() {
    if (center) {
        center->setResponder(nullptr);
        center->setShownListener(nullptr);
    }
}

const PacketTypeSet& NotificationPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::notification)};
    return types;
}

void NotificationPlugin::onPaired(const std::shared_ptr<Device>& device) {
    device->send(NotificationRequests::requestAll());
}

void NotificationPlugin::onFeaturesChanged(const std::shared_ptr<Device>& device) {
    device->send(NotificationRequests::requestAll());
}

void NotificationPlugin::onPacket(const NetworkPacket& packet,
                                  const std::shared_ptr<Device>& from) {
    const auto& identity = from->link()->identity();
    present(packet, identity.deviceId, identity.deviceName, from);
}

void NotificationPlugin::present(const NetworkPacket& packet, const std::string& deviceId,
                                 const std::string& deviceName,
                                 const std::shared_ptr<Device>& iconsFrom) {
    if (!center) return;
    if (auto cancelled = PhoneNotification::cancelledId(packet)) {
        auto key = deviceId + "/" + *cancelled;
        {
            std::lock_guard guard(lock);
            shown_.erase(key);
        }
        fresh_->remove(key);
        return;
    }
    {
        std::lock_guard guard(lock);
        if (!enabled) return;
    }
    auto note = PhoneNotification::fromPacket(packet);
    if (!note) return;

    auto key = deviceId + "/" + note->id;
    auto text = note->title + "\n" + note->text;
    {
        std::lock_guard guard(lock);
        auto [entry, added] = shown_.try_emplace(key, text);
        if (!added) {
            if (entry->second == text) return;
            entry->second = text;
        }
    }
    if (onArrived) onArrived(*note, deviceName);

    NotificationContent content;
    bool untitled = note->title.empty();
    content.title = untitled ? note->appName : note->title;
    content.subtitle = untitled ? deviceName : note->appName + kMiddleDot + deviceName;
    content.body = note->text;
    content.thread = deviceId + "." + note->appName;
    content.level = note->silent ? NotificationLevel::passive : NotificationLevel::active;
    content.sound = !note->silent;

    std::vector<std::string> offered(
        note->actions.begin(), note->actions.begin() + std::min(note->actions.size(), kMaxActions));
    const char* base = note->replyId ? kPhoneReply : kPhone;
    content.category = base;
    if (!offered.empty()) {
        NotificationCategory category{base, {}, true};
        for (size_t i = 0; i < offered.size(); ++i) {
            category.id += kUnitSeparator + offered[i];
            category.buttons.push_back({kActionPrefix + std::to_string(i), offered[i]});
        }
        if (note->replyId) category.buttons.push_back(reply());
        content.category = category.id;
        std::optional<std::vector<NotificationCategory>> all;
        {
            std::lock_guard guard(lock);
            if (categories_.try_emplace(category.id, category).second) {
                all.emplace();
                for (const auto& [id, known] : categories_) all->push_back(known);
            }
        }
        if (all) center->setCategories(*all);
    }

    JSONArray titles(offered.begin(), offered.end());
    content.userInfo = {{"device", deviceId},
                        {"id", note->id},
                        {"replyId", note->replyId.value_or("")},
                        {"actions", std::move(titles)}};

    bool counts = !note->silent;
    if (!iconsFrom) return post(key, std::move(content), counts);
    // The icon may come on a payload thread after the plugin is gone: the
    // completion holds what it posts with, never the plugin.
    std::function<void()> shown = counts ? onShown : nullptr;
    icons.icon(packet, note->iconHash, iconsFrom,
               [fresh = fresh_, key, shown,
                content = std::move(content)](std::optional<std::filesystem::path> icon) mutable {
                   content.image = std::move(icon);
                   fresh->post(key, content);
                   if (shown) shown();
               });
}

void NotificationPlugin::post(const std::string& request, NotificationContent content,
                              bool counts) {
    fresh_->post(request, content);
    if (counts && onShown) onShown();
}

void NotificationPlugin::announce(const std::filesystem::path& file,
                                  const std::shared_ptr<Device>& from) {
    if (!center) return;
    const auto at = now();
    std::string request;
    int count = 0;
    {
        std::lock_guard guard(lock);
        // A batch ends once its device has been quiet for kTogether.
        std::erase_if(landings_,
                      [&](const auto& landing) { return at - landing.second.last > kTogether; });
        auto& landing = landings_[from ? from->id() : std::string()];
        if (landing.request.empty()) landing.request = newRequestName();
        landing.last = at;
        request = landing.request;
        count = ++landing.count;
    }
    NotificationContent content;
    content.title = count == 1 ? file.filename().string() : std::to_string(count) + " files";
    content.subtitle = "From " + (from ? from->name() : std::string());
    content.body = "Saved to Downloads";
    content.category = kFile;
    // Several files: a click shows the newest where they all are.
    content.userInfo = {{"file", file.string()}};
    if (count > 1) content.userInfo["files"] = JSONValue(int64_t(count));
    post(request, std::move(content), false);
}

void NotificationPlugin::announceNotSaved(const std::string& name,
                                          const std::shared_ptr<Device>& from,
                                          const std::string& why) {
    std::string body = why;
    if (!body.empty()) body[0] = char(std::toupper((unsigned char)why[0]));
    notice(name, "From " + (from ? from->name() : std::string()), body);
}

void NotificationPlugin::announceNotCalledBack(const std::string& number,
                                               const std::string& deviceName) {
    // Only the phone that missed the call calls back, from its own number.
    notice("Couldn't call back", number,
           (deviceName.empty() ? std::string("The phone") : deviceName) + " isn't connected.");
}

void NotificationPlugin::notice(const std::string& title, const std::string& subtitle,
                                const std::string& body) {
    if (!center) return;
    NotificationContent content;
    content.title = title;
    content.subtitle = subtitle;
    content.body = body;
    center->add(newRequestName(), content);
}

void NotificationPlugin::announceMissedCall(const std::string& from, const std::string& number,
                                            const std::string& deviceId,
                                            const std::string& deviceName) {
    if (!center) return;
    NotificationContent content;
    content.title = "Missed call";
    content.subtitle = deviceName;
    content.body = from;
    content.category = kMissedCall;
    content.userInfo = {{"device", deviceId}, {"deviceName", deviceName}, {"callBack", number}};
    post(newRequestName(), std::move(content), false);
}

void NotificationPlugin::announcePontDrop(const PontDrop::Offer& offer,
                                          const std::string& deviceName, bool isPaired,
                                          const std::string& summary) {
    if (!center) return;
    NotificationContent content;
    content.title = deviceName + " wants to PontDrop";
    content.subtitle = isPaired ? "From a paired device" : "Not paired";
    content.body = summary;
    content.category = kPontDropAsk;
    content.userInfo = {{"pontDrop", offer.id}};
    content.level = NotificationLevel::timeSensitive;
    post("pontdrop/" + offer.id, std::move(content), false);
}

void NotificationPlugin::withdrawPontDrop(const std::string& offerId) {
    if (center) fresh_->remove("pontdrop/" + offerId);
}

bool NotificationPlugin::tooSoon(const std::string& request) {
    if (!center || !fresh_->tooSoon(request)) return false;
    log.info("An answer to " + request + " came before it could be read: shown again");
    return true;
}

bool NotificationPlugin::respond(const NotificationResponse& response) {
    const auto& info = response.userInfo;
    const auto& action = response.action;
    bool dismissed = action == NotificationResponse::kDismissAction;
    auto offer = stringAt(info, "pontDrop");
    // Declining an ask does what closing its alert does.
    const bool closes = dismissed || (offer && action == "decline");
    if (!closes && tooSoon(response.request)) return false;
    if (offer) {
        if (action == "accept" || closes) {
            if (answerPontDrop) answerPontDrop(*offer, action == "accept");
        } else if (openPanel) {
            openPanel();
        }
        return true;
    }
    if (auto file = stringAt(info, "file")) {
        if (dismissed) return true;
        const bool several = info.contains("files");
        auto& handle = action == "showInFinder" || several ? revealFile : openFile;
        if (handle) handle(*file);
        return true;
    }
    auto device = stringAt(info, "device");
    if (auto number = stringAt(info, "callBack"); number && !dismissed) {
        auto name = stringAt(info, "deviceName");
        if (dial) dial(*number, device ? *device : std::string(), name ? *name : std::string());
        return true;
    }
    auto id = stringAt(info, "id");
    if (!device || !id) return true;
    auto replyId = stringAt(info, "replyId");
    if (response.text && replyId && !replyId->empty()) {
        bool sent = send && send(*device, NotificationRequests::reply(*replyId, *response.text));
        log.info("Reply to " + *id + " sent: " + said(sent));
        return true;
    }
    if (auto n = actionIndex(action)) {
        auto found = info.find("actions");
        auto titles = found == info.end() ? nullptr : found->second.asArray();
        if (titles && *n >= 0 && size_t(*n) < titles->size()) {
            if (auto title = (*titles)[size_t(*n)].asString()) {
                bool sent = send && send(*device, NotificationRequests::action(*id, *title));
                log.info("Pressed " + *title + " on " + *id + ": " + said(sent));
                return true;
            }
        }
    }
    if (dismissed && send) send(*device, NotificationRequests::dismiss(*id));
    return true;
}

}  // namespace pontil
