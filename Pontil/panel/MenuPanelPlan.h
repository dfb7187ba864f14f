#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Pontil/panel/PhoneSwitcherStyle.h"
#include "PontilKit/base/DeviceType.h"
#include "PontilKit/link/PairingStateMachine.h"
#include "PontilKit/link/PhoneFeatures.h"
#include "PontilKit/messages/PontDrop.h"

namespace pontil {

// Which cards the panel shows, in which order and with what: one function
// from a snapshot of the model to the ordered list the view draws. The panel
// keeps no state; every change of the model makes a new plan.
// Plain values; any thread.
class MenuPanelPlan {
  public:
    // One connected device, as far as the panel looks at it.
    struct Device {
        std::string id;
        std::string name;
        DeviceType type = DeviceType::phone;
        PairState pairState = PairState::notPaired;
        bool hasLocation = false;
        bool hasMedia = false;
        PhoneFeatures features;
        bool takesNotifications = false;
    };

    // What the panel reads from the model, copied out at one moment.
    struct Input {
        std::vector<Device> devices;  // in the model's (name) order
        std::optional<std::string> primaryId;
        std::optional<std::string> error;
        // What the user must know of the files the program keeps, in order.
        std::vector<std::string> fileNotices;
        bool localNetworkBlocked = false;
        std::vector<std::string> pontDropAskIds;  // in arrival order
        PontDrop::Receiving pontDropReceiving = PontDrop::Receiving::off;
        bool hasRecent = false;
        bool phoneNearby = false;
        std::optional<std::string> hotspotStatus;
        PhoneSwitcherStyle switcherStyle = PhoneSwitcherStyle::carousel;
        std::optional<std::string> nextPhoneId;
        std::optional<std::string> finding;
        bool canReadNotifications = false;
        // The stored "sharesNotifications", read at each plan.
        bool sharesNotifications = false;
        bool notificationsAvailable = true;
        std::string deviceName;  // this computer's own
    };

    enum class Kind {
        header,
        errorBanner,
        fileBanner,
        localNetworkBanner,
        pontDropAsk,
        pairing,
        searching,
        hotspot,
        carousel,
        hero,
        find,
        nowPlaying,
        quickActions,
        screenShare,
        keyboardMouse,
        callAudio,
        notificationShare,
        dropZone,
        playOnTv,
        receivingBanner,
        nearby,
        recent,
        bundleNotice,
        footer,
    };

    // How a conditional card enters and leaves.
    enum class Transition { standard, fade, fadeScale, fadeFromTop };

    struct Element {
        Kind kind = Kind::header;
        // Identity across plans: the kind's name, plus the ask's or the
        // device's id where one card stands for one of them.
        std::string key;
        // The card's device: the focused one, or the asking one.
        std::optional<std::string> deviceId;
        // The ask card's offer id; the carousel's next phone.
        std::optional<std::string> otherId;
        // Banners: a Lucide icon name, the text and an optional action.
        std::string icon;
        std::string text;
        std::optional<std::string> actionLabel;
        // The searching card: whether any device is connected.
        bool hasNearby = false;
        // The nearby list's devices, in the model's order.
        std::vector<std::string> nearbyIds;
        Transition transition = Transition::standard;

        friend bool operator==(const Element&, const Element&) = default;
    };

    static constexpr const char* kLocalNetworkText =
        "Turn on Pontil under Local Network so your devices can find this Mac.";
    static constexpr const char* kBundleText =
        "Notifications need the app bundle. Build it with macos/scripts/bundle.sh.";

    static std::vector<Element> make(const Input& input);

    // The device the panel is about: a pairing in progress first, else the
    // primary device; none when neither is connected.
    static const Device* focused(const Input& input);

    static const char* name(Kind kind);
};

}  // namespace pontil
