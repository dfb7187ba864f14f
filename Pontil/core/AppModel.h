#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/comms/ActiveCall.h"
#include "Pontil/core/AppComponents.h"
#include "Pontil/core/AppEnvironment.h"
#include "Pontil/core/DeviceState.h"
#include "Pontil/core/IdentityFiles.h"
#include "Pontil/core/Request.h"
#include "Pontil/core/RequestWindow.h"
#include "Pontil/panel/PhoneSwitcherStyle.h"
#include "Pontil/platform/Log.h"
#include "Pontil/services/WidgetSnapshot.h"
#include "Pontil/share/Activity.h"
#include "Pontil/share/PontDropAsk.h"
#include "Pontil/share/PontDropSend.h"
#include "PontilKit/base/Published.h"
#include "PontilKit/link/DeviceIdentity.h"
#include "PontilKit/link/LanLink.h"
#include "PontilKit/messages/BrowserState.h"
#include "PontilKit/messages/PontDrop.h"

namespace pontil {

class DeviceEvents;

// The application's one model: this computer's identity, the LAN link, the
// registry of connected devices, every plugin and store, and the state every
// view reads. Building it builds and starts the whole application in one
// fixed order; the link comes up in the background.
//
// Main thread only. The link's threads never touch the model: they work on
// the registry, the devices and the router, and post to the main queue what
// changes the model, holding it weakly. The model holds its components
// strongly and nothing holds the model but its owner.
class AppModel : public std::enable_shared_from_this<AppModel> {
  public:
    static constexpr std::string_view raceReason =
        "both sides connected at once; kept the other link";
    static constexpr std::string_view replacedReason = "replaced by a newer link";
    static constexpr std::string_view blockedMessage =
        "macOS blocked the identity broadcast; Local Network access is off for Pontil";

    // Builds the model and runs the start-up; returns once everything is
    // issued.
    static std::shared_ptr<AppModel> create(AppEnvironment environment);
    ~AppModel();

    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    const AppComponents& components() const { return c_; }
    const DeviceIdentity& identity() const { return identity_; }
    const AppEnvironment& environment() const { return env_; }
    const std::shared_ptr<LanLink>& link() const { return link_; }
    bool isLinking() const { return linking_; }

    // Starts the link unless it runs or is starting.
    void start();

    // Rebuilds the published device list, the primary device and phone, and
    // refreshes everything derived from them.
    void publish();

    // The paired device after the focused one in name order, for the
    // carousel; showNextPhone() focuses it.
    std::optional<DeviceState> nextPhone() const;
    void showNextPhone();

    // Sends to a phone directly when it is connected and paired, else
    // through the computer relaying it; whether a link took it. Any thread.
    bool sendToPhone(const std::string& deviceId, const NetworkPacket& packet);
    // Commands to a connected device's player; dropped when not connected.
    void media(const std::string& deviceId, const std::string& player, MediaAction action);
    void seek(const std::string& deviceId, const std::string& player, int64_t positionMs);

    // The user's actions on a connected device; an id that is not connected
    // does nothing unless said otherwise. What the user sees of them comes
    // back as recent entries and published state (AppModelActions.cpp).
    void sendClipboard(const std::string& deviceId);
    // Opens the file dialog even for an id that is not connected.
    void chooseFiles(const std::string& deviceId);
    // Each file goes as a resumable transfer, offered from the worker pool.
    void sendFiles(const std::vector<std::filesystem::path>& files, const std::string& deviceId);
    // An http or https address goes as a link, anything else as text.
    void sendText(const std::string& text, const std::string& deviceId);
    void ring(const std::string& deviceId);
    void mirror(const std::string& deviceId);
    void showRemote(const std::string& deviceId);
    // Also forgets the trust entry and the phone drive of an id that is not
    // connected.
    void unpair(const std::string& deviceId);
    bool sharesFiles(const std::string& deviceId) const;
    // The desktop has no local-network permission; its firewall or network
    // settings are where the user lets the program through.
    void openLocalNetworkSettings();
    // Where received files land.
    std::filesystem::path downloads() const { return env_.paths->downloads(); }

    // PontDrop (AppModelPontDrop.cpp). The mode changes the engine, the
    // stored settings and the published values together.
    void setPontDropReceiving(PontDrop::Receiving mode);
    // Offers files and text to a connected device, from the worker pool.
    void pontDrop(const std::vector<std::filesystem::path>& files,
                  const std::optional<std::string>& text, const std::string& deviceId);
    // Opens the file dialog even for an id that is not connected.
    void chooseFilesToPontDrop(const std::string& deviceId);
    // Cancels the outgoing drop shown for a device.
    void cancelPontDrop(const std::string& deviceId);

    // The phone's hotspot (AppModelHotspot.cpp): asks a nearby phone to turn
    // it on and joins the one known, reporting in `hotspotStatus`.
    void joinPhoneHotspot();
    // The known network name of the phone whose hotspot would be joined.
    std::optional<std::string> phoneHotspotName() const;

    // The settings the settings window changes (AppModelSettings.cpp).
    // Stores the choice, asks the login item for it and then shows what the
    // login item really is, so a refused change does not pass for success.
    void setOpensAtLogin(bool on);
    // "sharesNotifications" (off when absent) and "relaysPhones" (on when
    // absent) are plain stored keys; writing one bumps `settingsRevision`.
    bool sharesNotifications() const;
    void setSharesNotifications(bool on);
    bool relaysPhones() const;
    void setRelaysPhones(bool on);
    // The input-share plugin's "allowsRemoteInput"; turning it off also ends
    // any share of this computer's screen.
    bool allowsControl() const;
    void setAllowsControl(bool on);

    // The hot keys' table, made on first use (AppModelShortcuts.cpp).
    const std::shared_ptr<GlobalShortcuts>& shortcuts();

    // The phones the widget shows, as last written (or read at start).
    const WidgetSnapshot& widgetSnapshot() const { return widgetSnapshot_; }

    // The call the computer shows, and the user's actions on it
    // (AppModelCalls.cpp). The actions go to the phone that has the call.
    void answerCall();
    void toggleMute();
    void declineCall();
    void hangUp();
    void endCall();
    // Dials through the given phone, or the primary phone.
    void dial(const std::string& number, const std::optional<std::string>& name,
              const std::optional<std::string>& deviceId);
    // The phone call audio serves: the one it has while it stays connected
    // and paired, else the primary phone.
    std::optional<std::string> callAudioPhoneId() const;

    // What the browsers are told, and the phone a browser request acts on.
    BrowserState describeForBrowser() const;
    std::shared_ptr<Device> browserPhone(const std::optional<std::string>& deviceId) const;

    // Published state.
    Published<std::vector<DeviceState>> devices;
    Published<std::optional<std::string>> error;
    // What the user must know of the files Pontil keeps: one that could not
    // be read (nothing is written to it), settings that could not be saved
    // or were set aside, an identity kept from its certificate.
    Published<std::vector<std::string>> fileNotices;
    Published<bool> localNetworkBlocked{false};
    Published<std::optional<std::chrono::system_clock::time_point>> clipboardSyncedAt;
    Published<int> notificationsToday{0};
    Published<std::optional<ActiveCall>> call;
    Published<std::optional<std::string>> primaryId;
    Published<std::optional<std::string>> phoneId;
    Published<std::vector<PontDropAsk>> pontDropAsks;
    Published<std::map<std::string, PontDropSend>> pontDropSends;
    Published<PontDrop::Receiving> pontDropReceiving{PontDrop::Receiving::off};
    Published<std::optional<SysMillis>> pontDropUntil;
    Published<bool> phoneNearby{false};
    // The hotspot card's one-line status.
    Published<std::optional<std::string>> hotspotStatus;
    Published<std::optional<std::string>> finding;
    Published<std::optional<std::string>> screenViewer;
    Published<std::optional<std::string>> inputTarget;
    Published<std::optional<std::string>> inputController;
    Published<int> inputEdgesVersion{0};
    Published<bool> canReadNotifications{false};
    Published<bool> mirrorsNotifications{true};
    Published<PhoneSwitcherStyle> switcherStyle{PhoneSwitcherStyle::carousel};
    Published<bool> opensAtLogin{false};
    Published<bool> usesShortcuts{true};
    // The change notice of the settings kept outside published values.
    Published<int> settingsRevision{0};
    // What happened lately, newest first, at most `kRecentLimit` entries.
    Published<std::vector<Activity>> recent;
    static constexpr size_t kRecentLimit = 20;

    // Drops the settled entries of the recent list and makes the share
    // plugin forget the transfers that no longer move.
    void clearRecent();
    // Asks the sender of a paused receive for the rest again, or sends a
    // stopped send again, when its recent entry (by id) offers it.
    void tryAgain(const std::string& entryId);

  private:
    friend class DeviceEvents;
    struct Passkey {};

  public:
    AppModel(Passkey, AppEnvironment environment);

  private:
    // Construction and wiring (AppModel.cpp).
    void build();
    void readSettings();
    void observeSettings();
    void wire();
    void wireNotificationAnswers(const std::function<void(std::function<void(AppModel&)>)>& hop);
    void subscribeScreenSize();
    void subscribeDesktopSize();
    void subscribeTvs();
    void startUp();

    // Link and devices (AppModelLink.cpp).
    struct Started {
        std::shared_ptr<LanLink> link;
        std::shared_ptr<const DeviceCertificate> certificate;
    };
    void started(std::shared_ptr<LanLink> link,
                 std::shared_ptr<const DeviceCertificate> certificate);
    void failed(const std::string& description);
    void add(const std::shared_ptr<Device>& device);
    void remove(const std::shared_ptr<Device>& device);
    void cleanUpAfter(const std::string& peerId);

    // Housekeeping (AppModelHousekeeping.cpp).
    void scheduleTick(std::shared_ptr<LanLink> link);
    void housekeeping();
    void noteBroadcast(LanLink::BroadcastResult result);
    void searchNearbyIfLost();

    // Actions (AppModelActions.cpp).
    bool hasPairedPhone() const;

    // PontDrop (AppModelPontDrop.cpp).
    void restorePontDrop();
    void wirePontDrop();
    void publishPontDropReceiving();
    void noteSend(const std::string& deviceId, const PontDropSend& send);
    void forgetPontDrop(const PontDropSend& send, const std::string& deviceId);
    void tickPontDrop();

    // Hotspot (AppModelHotspot.cpp).
    std::optional<std::string> hotspotPhoneId() const;
    void hotspotChanged(const std::optional<PhoneHotspot::Status>& status);
    void learnHotspot(const std::shared_ptr<Device>& device);

    // Widget (AppModelWidget.cpp): rebuilds the phone list, and writes it
    // and reloads the widget when it changed.
    void updateWidget();
    void forgetWidgetPhone(const std::string& deviceId);

    // Recent activity (AppModelRecent.cpp): adds an entry at the front, or
    // replaces the listed entry with its id in place.
    void record(const Activity& activity);

    // Published state (AppModelPublish.cpp).
    std::shared_ptr<Device> primaryDevice() const;
    std::shared_ptr<Device> primaryPhone() const;
    std::vector<std::shared_ptr<Device>> pairedPhones() const;
    DeviceState stateOf(const Device& device) const;
    void showRequests();

    // Services (AppModelServices.cpp).
    void syncMessages();
    void countNotification();
    void inputChanged();
    void reach(const Nearby::Answer& answer);
    bool sendTo(const std::string& deviceId, const NetworkPacket& packet) const;
    void screenStarted(const std::shared_ptr<Device>& device, const Screen::Info& info);
    void screenEnded(const std::string& deviceId);
    bool playOnTv(const std::string& tvId, const std::string& url, const std::string& title,
                  const std::optional<std::string>& mime);
    // Calls (AppModelCalls.cpp).
    void handleCall(const Call::State& state, const std::string& deviceId,
                    const std::string& deviceName);
    void observeCall();
    void showCall(ActiveCall shown);
    void finishCall(Call::Action action);

    AppEnvironment env_;
    AppComponents c_;
    Log log_;
    DeviceIdentity identity_;
    std::shared_ptr<DeviceEvents> events_;
    std::shared_ptr<LanLink> link_;
    bool linking_ = false;
    TimerHandle timer_;
    std::shared_ptr<RequestWindow> requestWindow_;
    std::optional<std::string> messagesDevice_;
    std::optional<std::string> photosDevice_;
    long notificationsDay_ = 0;
    // The last desktop picture size handed on, so equal sizes are dropped
    // before the hop. Written on the thread that assigns the picture.
    std::optional<PixelSize> desktopSize_;
    // Whether a call existed at the last assignment, for the browsers.
    bool hadCall_ = false;
    int screenSizeToken_ = 0;
    int desktopSizeToken_ = 0;
    int browserTvsToken_ = 0;
    // The widget's phones as last written; a failed write keeps the old
    // list, so the next publish tries again. One log line per run of
    // failures.
    WidgetSnapshot widgetSnapshot_;
    bool widgetSaveFailing_ = false;
    // The file lags the held list (an unpair's write failed): the next
    // publish writes even an unchanged list.
    bool widgetFileStale_ = false;
    // The files' notices (AppModel.cpp), made again when a settings write
    // fails, succeeds again or sets the old file aside.
    void noteFiles();
    IdentityFiles::IdFrom idFrom_ = IdentityFiles::IdFrom::settings;
    // The settings held no paired device at start: with the id kept from
    // the certificate, the devices paired before each ask again.
    bool startedUnpaired_ = false;
    std::optional<std::string> loggedWriteFailure_;
    bool loggedAside_ = false;
    // None stands for the distant past: the first search may start at once.
    std::optional<std::chrono::steady_clock::duration> lastNearbySearch_;
};

}  // namespace pontil
