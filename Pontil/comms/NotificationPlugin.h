#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/comms/NotificationIcons.h"
#include "Pontil/comms/RunningTime.h"
#include "Pontil/platform/Log.h"
#include "Pontil/platform/Notifications.h"
#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/PhoneNotification.h"
#include "PontilKit/messages/PontDrop.h"

namespace pontil {

// Shows the notifications of paired phones in the desktop's notification
// centre with their action buttons and a text reply, and sends the user's
// answer (a reply, a pressed action, a dismissal) back to the phone. It
// also owns the application's notification categories and posts the local
// alerts of other features (a received file, a missed call, a PontDrop
// ask), handing what the user picks on them to the callbacks below.
//
// The notification server draws the buttons of what a device posts where
// the pointer may rest, with no guard of ours, and tells no time of a
// press. So every answer but a dismissal (a phone's action, a reply, a
// click, "Call back", a file's buttons, Accept) to a notification that a
// device's packet posted or replaced acts only once the program has been
// seen running for kGuard since the server showed it (RunningTime: a
// stretch the program was held counts for nothing). An answer sooner does
// nothing and the notification is posted again, its time starting anew.
//
// Without a centre every operation returns at once. Plugins are called on
// link threads: `lock` guards `enabled` and the plugin's own tables and is
// never held while calling the centre or a callback. Responses are handled
// on the centre's thread; the sends happen there, the application's work
// goes to the callbacks, which bring it to the main thread themselves.
class NotificationPlugin : public Plugin {
  public:
    // Category ids; the phone's own buttons are "action.<index>".
    static constexpr const char* kPhone = "phone.notification";
    static constexpr const char* kPhoneReply = "phone.notification.reply";
    static constexpr const char* kMissedCall = "phone.call.missed";
    static constexpr const char* kPontDropAsk = "pontdrop.ask";
    static constexpr const char* kFile = "phone.file";
    // At most this many of a phone notification's actions are offered.
    static constexpr size_t kMaxActions = 4;

    // The reply button every replyable notification shares.
    static const NotificationButton& reply();

    // `iconFolder`: the shared icon cache (none: the temporary folder's).
    // `running`: the clock answers are timed on, over the loop responses
    // come on (none: the monotonic clock alone).
    NotificationPlugin(std::shared_ptr<DeviceRegistry> devices,
                       std::shared_ptr<Notifications> center = nullptr,
                       std::filesystem::path iconFolder = {},
                       std::shared_ptr<RunningTime> running = nullptr);
    ~NotificationPlugin() override;

    const std::shared_ptr<DeviceRegistry> devices;
    const std::shared_ptr<Notifications> center;
    const NotificationIcons icons;

    const PacketTypeSet& incoming() const override;
    void onPaired(const std::shared_ptr<Device>& device) override;
    void onFeaturesChanged(const std::shared_ptr<Device>& device) override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    // Guarded by `lock`; while false no phone notification is shown (a
    // phone's withdrawals still are carried out).
    mutable std::mutex lock;
    bool enabled = true;
    // Once for every phone notification handed to the centre that is not
    // silent.
    std::function<void()> onShown;
    // Each new or changed phone notification, with the phone's name, before
    // it is shown.
    std::function<void(const PhoneNotification&, const std::string&)> onArrived;
    // Sends replies, actions and dismissals to a phone (device id, packet);
    // whether sent. At first: the connected device from the registry.
    std::function<bool(const std::string&, const NetworkPacket&)> send;

    // The application's work for a picked alert; unset ones do nothing.
    // A PontDrop ask accepted (true) or declined (false), by offer id.
    std::function<void(const std::string& offerId, bool accept)> answerPontDrop;
    // A click on a PontDrop ask.
    std::function<void()> openPanel;
    // A received file opened, or shown in the file manager.
    std::function<void(const std::filesystem::path&)> openFile;
    std::function<void(const std::filesystem::path&)> revealFile;
    // Calling back a missed call's number from the phone that missed it.
    std::function<void(const std::string& number, const std::string& deviceId,
                       const std::string& deviceName)>
        dial;

    // Shows, updates or withdraws the phone notification a
    // "kdeconnect.notification" packet describes. `iconsFrom`: where the
    // icon can be fetched (none for relayed packets).
    virtual void present(const NetworkPacket& packet, const std::string& deviceId,
                         const std::string& deviceName, const std::shared_ptr<Device>& iconsFrom);
    // The missed-call alert, whose action dials back. `from`: the caller's
    // name, or the number.
    virtual void announceMissedCall(const std::string& from, const std::string& number,
                                    const std::string& deviceId, const std::string& deviceName);
    // The alert for a received file. Files from one device that land
    // together share one alert, updated in place with their count: a file
    // joins it while it lands within kTogether of that device's previous
    // one.
    virtual void announce(const std::filesystem::path& file, const std::shared_ptr<Device>& from);
    static constexpr std::chrono::seconds kTogether{10};
    // The clock that tells files landing together; tests set their own.
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    // The alert for a file that could not be saved as it arrived: its name,
    // the sender and why (in words that may start in lower case). It offers
    // nothing to pick; the recent list offers to try again.
    virtual void announceNotSaved(const std::string& name, const std::shared_ptr<Device>& from,
                                  const std::string& why);
    // The alert for an incoming PontDrop offer, with Accept and Decline;
    // `summary`: one line about what is offered. Decline, like closing the
    // alert, answers at any time.
    virtual void announcePontDrop(const PontDrop::Offer& offer, const std::string& deviceName,
                                  bool isPaired, const std::string& summary);
    // Its removal once the offer is answered, cancelled or expired.
    virtual void withdrawPontDrop(const std::string& offerId);
    // The notice that a missed call was not called back: the phone that
    // missed it is not connected.
    virtual void announceNotCalledBack(const std::string& number, const std::string& deviceName);
    // As long as the windows' input guard keeps a click off what a device
    // brought up.
    static constexpr std::chrono::milliseconds kGuard{800};

    // "Reply to <id> sent: <bool>", "Pressed <title> on <id>: <bool>".
    Log log{"notifications"};

    // What the user did with one of this plugin's notifications; false when
    // it came too soon and did nothing.
    bool respond(const NotificationResponse& response);

  private:
    // The notifications a device's packet posted whose answers do not count
    // yet; shared with the icon fetches, which post on their own.
    struct Fresh;
    void post(const std::string& request, NotificationContent content, bool counts);
    // Whether an answer to the request came within kGuard of its showing; if
    // so it is posted again.
    bool tooSoon(const std::string& request);
    void notice(const std::string& title, const std::string& subtitle, const std::string& body);

    // Guarded by `lock`: every category registered so far, and the text
    // last shown under each phone notification's request name.
    std::map<std::string, NotificationCategory> categories_;
    std::map<std::string, std::string> shown_;
    // Guarded by `lock`: by device id, the received-file alert files from
    // that device join, how many it counts and when its last one landed.
    struct Landing {
        std::string request;
        int count = 0;
        std::chrono::steady_clock::time_point last;
    };
    std::map<std::string, Landing> landings_;
    const std::shared_ptr<Fresh> fresh_;
};

}  // namespace pontil
