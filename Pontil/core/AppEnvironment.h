#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Pontil/core/LoginItem.h"
#include "Pontil/core/MenuBarPanel.h"
#include "Pontil/core/RequestWindow.h"
#include "Pontil/media/PlayOnTvModel.h"
#include "Pontil/platform/AppCatalog.h"
#include "Pontil/platform/BleCentral.h"
#include "Pontil/platform/Bluetooth.h"
#include "Pontil/platform/DomainManager.h"
#include "Pontil/platform/FileDialog.h"
#include "Pontil/platform/HostInfo.h"
#include "Pontil/platform/HotKeys.h"
#include "Pontil/platform/ImageReader.h"
#include "Pontil/platform/LocalMedia.h"
#include "Pontil/platform/Log.h"
#include "Pontil/platform/NotificationObserver.h"
#include "Pontil/platform/Notifications.h"
#include "Pontil/platform/Pasteboard.h"
#include "Pontil/platform/Paths.h"
#include "Pontil/platform/PowerWatch.h"
#include "Pontil/platform/ScreenCapture.h"
#include "Pontil/platform/SoundOutput.h"
#include "Pontil/platform/SystemInput.h"
#include "Pontil/platform/WidgetTimelines.h"
#include "Pontil/platform/WifiControl.h"
#include "Pontil/platform/Workspace.h"
#include "PontilKit/base/Clock.h"
#include "PontilKit/base/Defaults.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/link/LanLink.h"

namespace pontil {

struct AppComponents;

// What the application model is built over: the system's facilities and
// every port, time-out and clock it uses, with the application's values as
// defaults. The program fills it from the platform; tests from fakes, free
// ports and a virtual clock.
struct AppEnvironment {
    std::shared_ptr<MainQueue> main;
    // Blocking work (the certificate, the link's binding). The program owns
    // its pool so it joins before the queue goes.
    WorkerPool* workers = &WorkerPool::shared();
    std::shared_ptr<Defaults> defaults;
    std::shared_ptr<Paths> paths;
    std::shared_ptr<HostInfo> host;
    // Tells images from other bytes; none: call photos are dropped.
    std::shared_ptr<ImageReader> images;
    // Where the user picks files to send; none: picking does nothing.
    std::shared_ptr<FileDialog> fileDialog;
    // Where phones' storage shows in the file manager; none: nowhere.
    std::shared_ptr<DomainManager> domains;
    // Where received web links open and received texts are put; none:
    // they are only listed.
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Pasteboard> pasteboard;
    // The Bluetooth controller call audio runs over; none: no controller.
    std::shared_ptr<Bluetooth> bluetooth;
    // Where a mirrored phone's sound plays; none: it is not played.
    std::shared_ptr<SoundOutput> sound;
    // The system-wide hot keys; none: no key is grabbed.
    std::shared_ptr<HotKeys> hotKeys;
    // This computer's keyboard and mouse, to share and to be driven; none:
    // neither happens.
    std::shared_ptr<SystemInput> input;
    // This computer's screen, for a computer that watches it; none: it is
    // never shared.
    std::shared_ptr<ScreenRecorder> screens;
    // The panel window's toggle, which its owner fills in; none: a panel of
    // the model's own that nothing owns.
    std::shared_ptr<MenuBarPanel> panel;
    // This computer's players, offered to phones; none: no players.
    std::shared_ptr<LocalMedia> localMedia;
    // The desktop's notification centre; none: nothing is posted.
    std::shared_ptr<Notifications> notifications;
    // Change notices of this computer's power sources; none: its battery is
    // never followed (still read when a device asks).
    std::shared_ptr<PowerWatch> power;
    // Where this computer's power supplies are read (the kernel's class).
    std::filesystem::path powerSupplies = "/sys/class/power_supply";
    // Keeps the desktop's notifications for the share to read; none: this
    // computer's notifications are not shared.
    std::shared_ptr<NotificationObserver> notificationObserver;
    // The installed apps' names and icons for shared notifications; none:
    // apps are named by their ids.
    std::shared_ptr<AppCatalog> apps;
    // Told when the widget's file changed; none: nobody is told.
    std::shared_ptr<WidgetTimelines> widget;
    // The Bluetooth LE central the nearby search runs on; none: a search
    // runs into its time-out.
    std::shared_ptr<BleCentral> bleCentral;
    // This computer's Wi-Fi, for the phone's hotspot; none: a join fails.
    std::shared_ptr<WifiControl> wifi;
    // The nearby search's and the hotspot join's serial queues, on `uptime`'s
    // clock; none: loops of their own on the real clock.
    std::shared_ptr<MainQueue> nearbyQueue;
    std::shared_ptr<MainQueue> hotspotQueue;
    // The kernel's IPv4 route table, where the default router is read.
    std::filesystem::path routeTable = "/proc/net/route";
    // Where the "link" category writes; none: the process-wide sink.
    std::shared_ptr<LogSink> log;

    // The LAN link's ports and time-outs (UDP 1716, TCP 1716 to 1764).
    LanLinkOptions link;
    // The housekeeping tick and the least time between two nearby searches.
    std::chrono::milliseconds housekeepingInterval{5000};
    std::chrono::milliseconds nearbySearchInterval{45000};
    // How long a finished outgoing PontDrop stays shown.
    std::chrono::milliseconds pontDropLinger{6000};

    // One search for TVs to play to; none: the network search (multicast,
    // so tests outside their own namespaces find nothing instead).
    PlayOnTvModel::Finder findTvs;
    // Whether the phone-files and browser bridges start: they publish their
    // endpoints in a folder the program could not make its own, so neither
    // runs then.
    bool publishesEndpoints = true;
    // Whether the TV list searches from the start (and then every half
    // minute); tests that count the main queue's timers turn it off.
    bool searchesTvs = true;
    // Sends the identity to every broadcast address. Tests script the
    // outcome, so nothing leaves the machine and a blocked network can be
    // shown.
    std::function<LanLink::BroadcastResult(LanLink&)> broadcast = [](LanLink& link) {
        return link.broadcastIdentity();
    };

    // Whole seconds since 1970, for devices and the certificate's validity.
    SecondsClock wallClock = nowSeconds;
    // The current time, for dates the views show.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    // The calendar day a moment falls on in the user's time zone, as one
    // number (year, month, day); days count phone notifications.
    std::function<long(std::chrono::system_clock::time_point)> localDay = [](auto moment) {
        std::time_t t = std::chrono::system_clock::to_time_t(moment);
        std::tm parts{};
        ::localtime_r(&t, &parts);
        return (parts.tm_year + 1900L) * 10000 + (parts.tm_mon + 1) * 100 + parts.tm_mday;
    };
    // The locale the browsers' device names sort in ("" the user's own).
    std::string collationLocale;
    // Makes the request window on first use.
    std::function<std::shared_ptr<RequestWindow>()> makeRequestWindow;

    // A monotonic reading for spacing nearby searches (the main queue's
    // virtual clock in tests).
    std::function<std::chrono::steady_clock::duration()> uptime = [] {
        return std::chrono::steady_clock::now().time_since_epoch();
    };
    // The autostart entry behind "Open at login"; none: the program never
    // opens at login and the switch changes nothing.
    std::shared_ptr<LoginItem> loginItem;
    // Asks the desktop for the user's attention (informational, not critical).
    std::function<void()> requestAttention = [] {};

    // Swaps components for platform forms or spies once all are built, before
    // the plugin router is made from them.
    std::function<void(AppComponents&)> customize;
};

}  // namespace pontil
