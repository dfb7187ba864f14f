// Construction and wiring: the fixed start-up order of the application.
#include "Pontil/core/AppModel.h"

#include <cctype>
#include <cstdlib>
#include <set>

#include "Pontil/core/DeviceEvents.h"
#include "Pontil/core/IdentityFiles.h"

namespace pontil {

namespace {

// The browser tabs' players as the media host sees them: the companion's
// store, and its commands sent to the tab's browser.
class CompanionPlayers final : public BrowserPlayers {
  public:
    explicit CompanionPlayers(std::weak_ptr<BrowserCompanion> companion)
        : companion_(std::move(companion)) {}
    void start(std::function<void()> changed) override {
        if (auto companion = companion_.lock()) companion->mediaChanged = std::move(changed);
    }
    std::vector<MediaPlayer> players() const override {
        auto companion = companion_.lock();
        return companion ? companion->media->players() : std::vector<MediaPlayer>{};
    }
    bool hasArtwork(const std::string& url) const override {
        auto companion = companion_.lock();
        return companion && companion->media->hasArtwork(url);
    }
    bool control(const MediaRequest& request) override {
        auto companion = companion_.lock();
        return companion && companion->control(request);
    }

  private:
    std::weak_ptr<BrowserCompanion> companion_;
};

}  // namespace

std::shared_ptr<AppModel> AppModel::create(AppEnvironment environment) {
    auto model = std::make_shared<AppModel>(Passkey{}, std::move(environment));
    model->startUp();
    return model;
}

AppModel::AppModel(Passkey, AppEnvironment environment)
    : env_(std::move(environment)), log_("link", env_.log) {
    if (!env_.hotKeys) env_.hotKeys = std::make_shared<NoHotKeys>();
    if (!env_.panel) env_.panel = std::make_shared<MenuBarPanel>();
    if (!env_.widget) env_.widget = std::make_shared<WidgetTimelines>();
    // Phones out of reach stay listed across restarts.
    widgetSnapshot_ = WidgetSnapshot::load(env_.paths->applicationSupport());
    build();
    readSettings();
}

AppModel::~AppModel() {
    timer_.cancel();
    // The components may outlive the model in a test's hands.
    c_.screen->videoSize.unobserve(screenSizeToken_);
    c_.desktop->picture.unobserve(desktopSizeToken_);
    c_.playOnTv->tvs.unobserve(browserTvsToken_);
}

void AppModel::build() {
    auto& d = env_.defaults;
    c_.updater = std::make_shared<AppUpdater>();
    c_.connected = std::make_shared<DeviceRegistry>();
    const auto& registry = c_.connected;

    c_.connectivity = std::make_shared<ConnectivityPlugin>();
    TransferStore::Options transfers;
    transfers.main = env_.main;
    transfers.workers = env_.workers;
    transfers.log = Log("share", env_.log);
    c_.transfers = std::make_shared<TransferStore>(
        env_.paths->applicationSupport() / "transfers.json", std::move(transfers));
    if (const auto& kept = c_.transfers->keptInMemory()) log_.error("Transfers: " + *kept);
    c_.share = std::make_shared<SharePlugin>(env_.paths->downloads(), c_.transfers);
    c_.mediaPlugin = std::make_shared<MediaPlugin>(env_.paths->caches() / "AlbumArt");
    c_.sms = std::make_shared<SmsPlugin>();
    c_.contacts = std::make_shared<ContactsPlugin>();
    c_.locations = std::make_shared<LocationPlugin>();
    c_.photosPlugin =
        std::make_shared<PhotosPlugin>(env_.paths->caches() / "Temporary" / "Pontil Photos");
    c_.filesPlugin = std::make_shared<FilesPlugin>(env_.main);
    c_.calls = std::make_shared<CallPlugin>();
    c_.callAudioPlugin = std::make_shared<CallAudioPlugin>();
    c_.find = std::make_shared<FindPlugin>();
    c_.screenHost = std::make_shared<ScreenHostPlugin>(env_.screens);
    c_.callAudio = std::make_shared<HandsFreeAudio>(
        HandsFreeAudio::Options{env_.main, d, env_.bluetooth, env_.host, env_.log});
    c_.callPanel = std::make_shared<CallPanel>();
    c_.messages = std::make_shared<MessagesStore>();
    c_.photos = std::make_shared<PhotosStore>(env_.images);
    PlayOnTvModel::Options tvOptions;
    tvOptions.finder = env_.findTvs;
    c_.playOnTv = std::make_shared<PlayOnTvModel>(env_.main, env_.searchesTvs, tvOptions);
    c_.desktop = std::make_shared<RemoteDesktop>(env_.main);
    PhoneHotspot::Options hotspot;
    hotspot.wifi = env_.wifi;
    hotspot.queue = env_.hotspotQueue;
    if (env_.hotspotQueue) hotspot.uptime = env_.uptime;
    hotspot.routeTable = env_.routeTable;
    hotspot.log = env_.log;
    c_.hotspot = std::make_shared<PhoneHotspot>(d, std::move(hotspot));
    c_.trustStore = std::make_shared<DefaultsTrustStore>(d);

    // Keeping the computer awake for the link and leaving the dock are
    // macOS matters; the tray icon is the only permanent surface here.
    identity_ = IdentityFiles::formIdentity(
        IdentityFiles::storedDeviceId(*d, env_.paths->applicationSupport(), &idFrom_), *env_.host);
    startedUnpaired_ = c_.trustStore->trustedIds().empty();
    if (idFrom_ == IdentityFiles::IdFrom::certificate)
        log_.info("Settings: no device id stored; this computer keeps " + identity_.deviceId +
                  ", the id its certificate names");

    c_.battery = std::make_shared<BatteryPlugin>(registry, SystemBattery(env_.powerSupplies));
    BrowserCompanion::Options browserOptions;
    browserOptions.main = env_.main;
    browserOptions.workers = env_.workers;
    // Private, as the intents' copies are.
    browserOptions.temporary = env_.paths->caches() / "Temporary";
    // The host program finds the endpoint by the phone files' rule.
    browserOptions.bridge.endpointFile =
        env_.paths->phoneFiles().parent_path() / "Browser" / "endpoint.json";
    browserOptions.bridge.log = Log("browser", env_.log);
    c_.browsers = std::make_shared<BrowserCompanion>(registry, c_.share, browserOptions);
    c_.mediaHost = std::make_shared<MediaHostPlugin>(
        registry, std::make_shared<CompanionPlayers>(c_.browsers),
        env_.localMedia ? env_.localMedia : std::make_shared<NoLocalMedia>(),
        env_.paths->caches() / "Temporary", *env_.workers);
    c_.inputShare = std::make_shared<InputSharePlugin>(
        registry, env_.main, d, env_.input,
        [up = env_.uptime] { return std::chrono::steady_clock::time_point(up()); }, env_.log);
    c_.relay = std::make_shared<PhoneRelayPlugin>(registry, d);
    c_.clipboard = std::make_shared<ClipboardPlugin>(registry);
    NearbyFinder::Options nearby;
    nearby.central = env_.bleCentral;
    nearby.queue = env_.nearbyQueue;
    nearby.log = env_.log;
    c_.nearby = std::make_shared<NearbyFinder>(identity_.deviceId, std::move(nearby));
    c_.screen = std::make_shared<ScreenMirror>(env_.main, d, env_.sound);
    c_.screenPlugin = std::make_shared<ScreenPlugin>(c_.screen, c_.desktop);
    c_.screenWindow = std::make_shared<ScreenWindowController>(c_.screen);
    c_.desktopWindow = std::make_shared<RemoteDesktopWindowController>(c_.desktop);
    c_.notifications = std::make_shared<NotificationPlugin>(
        registry, env_.notifications, env_.paths->caches() / "NotificationIcons",
        RunningTime::make(
            env_.main, [up = env_.uptime] { return std::chrono::steady_clock::time_point(up()); }));
    NotificationSharePlugin::Options share;
    share.defaults = d;
    if (env_.notificationObserver)
        share.store =
            std::make_shared<NotificationCenterStore>(env_.notificationObserver->database());
    share.icons = std::make_shared<AppIcons>(env_.apps, env_.paths->caches() / "AppIcons");
    c_.notificationShare = std::make_shared<NotificationSharePlugin>(registry, std::move(share));
    c_.pontDropPlugin = std::make_shared<PontDropPlugin>(c_.share, registry);
    PhoneDrives::Options drives;
    drives.domains = env_.domains;
    drives.main = env_.main;
    drives.folder = env_.paths->phoneFiles();
    drives.reveal = [workspace = env_.workspace](const std::filesystem::path& folder) {
        if (workspace) workspace->open(fileUrl(folder));
    };
    c_.drives = std::make_shared<PhoneDrives>(c_.filesPlugin, registry, drives);
    c_.browserHosts = std::make_shared<BrowserHosts>();
    c_.remoteWindow = std::make_shared<TvRemoteWindowController>();
    if (env_.customize) env_.customize(c_);

    // The order in which every packet is offered.
    c_.plugins = std::make_shared<PluginRouter>(std::vector<std::shared_ptr<Plugin>>{
        c_.notifications,    c_.battery,      c_.connectivity, c_.clipboard,    c_.share,
        c_.mediaPlugin,      c_.sms,          c_.contacts,     c_.calls,        c_.callAudioPlugin,
        c_.locations,        c_.photosPlugin, c_.filesPlugin,  c_.screenPlugin, c_.find,
        c_.mediaHost,        c_.inputShare,   c_.screenHost,   c_.relay,        c_.pontDropPlugin,
        c_.notificationShare});
}

void AppModel::readSettings() {
    auto& d = *env_.defaults;
    mirrorsNotifications = d.boolean("mirrorsNotifications").value_or(true);
    switcherStyle = d.string("switcherStyle") == "row" ? PhoneSwitcherStyle::dropdown
                                                       : PhoneSwitcherStyle::carousel;
    opensAtLogin = env_.loginItem && env_.loginItem->isEnabled();
    usesShortcuts = d.boolean("usesShortcuts").value_or(true);
    {
        std::lock_guard guard(c_.notifications->lock);
        c_.notifications->enabled = *mirrorsNotifications;
    }
    notificationsDay_ = env_.localDay(env_.now());
    observeSettings();
}

void AppModel::startUp() {
    // A settings write may fail on any thread, at any time: the panel says so.
    env_.defaults->watchWrites(
        [weak = weak_from_this(), queue = std::weak_ptr<MainQueue>(env_.main)] {
            if (auto main = queue.lock())
                main->post([weak] {
                    if (auto self = weak.lock()) self->noteFiles();
                });
        });
    // A full transfer store is the user's to know too: transfers cut from
    // then on do not resume.
    c_.transfers->onRefusingChanged = [weak = weak_from_this(),
                                       queue = std::weak_ptr<MainQueue>(env_.main)] {
        if (auto main = queue.lock())
            main->post([weak] {
                if (auto self = weak.lock()) self->noteFiles();
            });
    };
    noteFiles();
    events_ = std::make_shared<DeviceEvents>(weak_from_this(), env_.main, c_.connected, c_.plugins);
    wire();
    c_.share->restore();
    restorePontDrop();
    start();
    c_.clipboard->startWatching();
    shortcuts()->setEnabled(*usesShortcuts);
    auto trusted = c_.trustStore->trustedIds();
    c_.drives->prune(std::set<std::string>(trusted.begin(), trusted.end()));
    if (env_.publishesEndpoints) c_.drives->start();
    c_.browserHosts->registerHosts();
    if (env_.publishesEndpoints) c_.browsers->bridge->start();
    c_.browsers->refresh();
}

void AppModel::noteFiles() {
    auto sentence = [](std::string text) {
        if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
        return text;
    };
    const auto& settings = *env_.defaults;
    std::vector<std::string> notices;
    const auto kept = settings.keptInMemory();
    const auto failure = settings.writeFailure();
    const auto aside = settings.setAside();
    if (kept)
        notices.push_back(sentence(*kept) +
                          ". Nothing is written to that file until it is mended.");
    if (failure)
        notices.push_back("The settings could not be saved (" + *failure +
                          "). Changes last only until Pontil quits.");
    const bool fromCertificate = idFrom_ == IdentityFiles::IdFrom::certificate;
    // Why each device paired before asks to pair again.
    const std::string unpaired =
        " The devices paired before are not known this start, so each "
        "asks to pair again.";
    if (aside && settings.path()) {
        notices.push_back("The settings file " + settings.path()->string() +
                          " could not be read as settings. It is kept as " + aside->string() +
                          (fromCertificate ? "; Pontil started with empty settings, keeping this "
                                             "computer's identity."
                                           : "; Pontil started with empty settings.") +
                          unpaired);
    } else if (fromCertificate && !kept) {
        notices.push_back("No device id was stored in the settings, so this computer kept " +
                          identity_.deviceId + ", the id its certificate names." +
                          (startedUnpaired_ ? unpaired : ""));
    }
    if (const auto& transfers = c_.transfers->keptInMemory())
        notices.push_back(sentence(*transfers) +
                          ". Nothing is written to that file until it is mended.");
    if (auto refusing = c_.transfers->refusing()) notices.push_back(*refusing);
    // Files are named as the user knows them, never by a held descriptor.
    for (auto& notice : notices) notice = env_.paths->shownToUser(std::move(notice));

    if (aside && !loggedAside_) {
        log_.error("Settings: could not be read as settings; kept as " + aside->string() +
                   ", started empty");
        loggedAside_ = true;
    }
    if (failure != loggedWriteFailure_) {
        if (failure)
            log_.error("Settings: " + *failure + "; changes last only until Pontil quits");
        else
            log_.info("Settings: saved again");
        loggedWriteFailure_ = failure;
    }
    if (notices != *fileNotices) fileNotices = std::move(notices);
}

}  // namespace pontil
