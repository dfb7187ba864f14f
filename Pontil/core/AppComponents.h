#pragma once

#include <memory>

#include "Pontil/browser/BrowserCompanion.h"
#include "Pontil/browser/BrowserHosts.h"
#include "Pontil/comms/CallAudioPlugin.h"
#include "Pontil/comms/CallPanel.h"
#include "Pontil/comms/CallPlugin.h"
#include "Pontil/comms/ContactsPlugin.h"
#include "Pontil/comms/HandsFreeAudio.h"
#include "Pontil/comms/MessagesStore.h"
#include "Pontil/comms/NotificationPlugin.h"
#include "Pontil/comms/NotificationSharePlugin.h"
#include "Pontil/comms/SmsPlugin.h"
#include "Pontil/core/AppUpdater.h"
#include "Pontil/core/GlobalShortcuts.h"
#include "Pontil/media/MediaHostPlugin.h"
#include "Pontil/media/MediaPlugin.h"
#include "Pontil/media/PhotosPlugin.h"
#include "Pontil/media/PhotosStore.h"
#include "Pontil/media/PlayOnTvModel.h"
#include "Pontil/media/TvRemoteWindowController.h"
#include "Pontil/screen/InputSharePlugin.h"
#include "Pontil/screen/RemoteDesktop.h"
#include "Pontil/screen/RemoteDesktopWindowController.h"
#include "Pontil/screen/ScreenHostPlugin.h"
#include "Pontil/screen/ScreenMirror.h"
#include "Pontil/screen/ScreenPlugin.h"
#include "Pontil/screen/ScreenWindowController.h"
#include "Pontil/services/BatteryPlugin.h"
#include "Pontil/services/ClipboardPlugin.h"
#include "Pontil/services/ConnectivityPlugin.h"
#include "Pontil/services/FindPlugin.h"
#include "Pontil/services/LocationPlugin.h"
#include "Pontil/services/NearbyFinder.h"
#include "Pontil/services/PhoneHotspot.h"
#include "Pontil/services/PhoneRelayPlugin.h"
#include "Pontil/share/FilesPlugin.h"
#include "Pontil/share/PhoneDrives.h"
#include "Pontil/share/PontDropPlugin.h"
#include "Pontil/share/SharePlugin.h"
#include "Pontil/share/TransferStore.h"
#include "PontilKit/link/DefaultsTrustStore.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/PluginRouter.h"

namespace pontil {

// Everything the application model builds once and owns for the life of the
// process: the registry, the trust store, every plugin and store, and the
// router over the plugins. Built in the model's fixed order; the program
// and tests may swap a component for a platform form or a spy right after
// they are all built and before the router is made (AppEnvironment::customize).
struct AppComponents {
    std::shared_ptr<AppUpdater> updater;
    std::shared_ptr<DeviceRegistry> connected;
    std::shared_ptr<ConnectivityPlugin> connectivity;
    std::shared_ptr<TransferStore> transfers;
    std::shared_ptr<SharePlugin> share;
    std::shared_ptr<MediaPlugin> mediaPlugin;
    std::shared_ptr<SmsPlugin> sms;
    std::shared_ptr<ContactsPlugin> contacts;
    std::shared_ptr<LocationPlugin> locations;
    std::shared_ptr<PhotosPlugin> photosPlugin;
    std::shared_ptr<FilesPlugin> filesPlugin;
    std::shared_ptr<CallPlugin> calls;
    std::shared_ptr<CallAudioPlugin> callAudioPlugin;
    std::shared_ptr<FindPlugin> find;
    std::shared_ptr<ScreenHostPlugin> screenHost;
    std::shared_ptr<HandsFreeAudio> callAudio;
    std::shared_ptr<CallPanel> callPanel;
    std::shared_ptr<MessagesStore> messages;
    std::shared_ptr<PhotosStore> photos;
    std::shared_ptr<PlayOnTvModel> playOnTv;
    std::shared_ptr<RemoteDesktop> desktop;
    std::shared_ptr<PhoneHotspot> hotspot;
    std::shared_ptr<DefaultsTrustStore> trustStore;
    std::shared_ptr<BatteryPlugin> battery;
    std::shared_ptr<BrowserCompanion> browsers;
    std::shared_ptr<MediaHostPlugin> mediaHost;
    std::shared_ptr<InputSharePlugin> inputShare;
    std::shared_ptr<PhoneRelayPlugin> relay;
    std::shared_ptr<ClipboardPlugin> clipboard;
    std::shared_ptr<NearbyFinder> nearby;
    std::shared_ptr<ScreenMirror> screen;
    std::shared_ptr<ScreenPlugin> screenPlugin;
    std::shared_ptr<ScreenWindowController> screenWindow;
    std::shared_ptr<RemoteDesktopWindowController> desktopWindow;
    std::shared_ptr<NotificationPlugin> notifications;
    std::shared_ptr<NotificationSharePlugin> notificationShare;
    std::shared_ptr<PontDropPlugin> pontDropPlugin;
    std::shared_ptr<PhoneDrives> drives;
    std::shared_ptr<BrowserHosts> browserHosts;
    std::shared_ptr<GlobalShortcuts> shortcuts;
    std::shared_ptr<TvRemoteWindowController> remoteWindow;
    std::shared_ptr<PluginRouter> plugins;
};

}  // namespace pontil
