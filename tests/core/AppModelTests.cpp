#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "Pontil/core/IdentityFiles.h"
#include "Pontil/platform/fake/FakeDomainManager.h"
#include "Pontil/platform/fake/FakeWorkspace.h"
#include "tests/core/AppTestSupport.h"

namespace pontil {
namespace {

using test::AppHarness;

TEST(AppModelConstruction, EmptyDefaultsGiveTheDefaultSettingsAndAStoredId) {
    AppHarness app;
    auto& model = app.make();
    EXPECT_TRUE(*model.mirrorsNotifications);
    EXPECT_EQ(*model.switcherStyle, PhoneSwitcherStyle::carousel);
    EXPECT_TRUE(*model.usesShortcuts);
    EXPECT_TRUE(model.components().shortcuts->isEnabled());
    EXPECT_TRUE(model.components().notifications->enabled);
    auto stored = app.defaults->string("deviceId");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 32u);
    EXPECT_EQ(stored->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(model.identity().deviceId, *stored);
    EXPECT_EQ(model.identity().deviceName, "Test Host");
    EXPECT_TRUE(model.devices->empty());
    EXPECT_FALSE(*model.localNetworkBlocked);
    EXPECT_EQ(*model.pontDropReceiving, PontDrop::Receiving::off);
}

TEST(AppModelConstruction, SettingsOfTheWrongKindTakeTheirDefaults) {
    struct Case {
        const char* name;
        const char* key;
        JSONValue value;
        bool mirrors;
        PhoneSwitcherStyle style;
        bool shortcuts;
    };
    const auto carousel = PhoneSwitcherStyle::carousel;
    const Case cases[] = {
        {"row is the dropdown", "switcherStyle", JSONValue("row"), true,
         PhoneSwitcherStyle::dropdown, true},
        {"the case name is not the stored value", "switcherStyle", JSONValue("dropdown"), true,
         carousel, true},
        {"stored text is exact", "switcherStyle", JSONValue("Row"), true, carousel, true},
        {"a number is no style", "switcherStyle", JSONValue(int64_t(1)), true, carousel, true},
        {"mirroring off", "mirrorsNotifications", JSONValue(false), false, carousel, true},
        {"mirroring as text", "mirrorsNotifications", JSONValue("false"), true, carousel, true},
        {"shortcuts off", "usesShortcuts", JSONValue(false), true, carousel, false},
        {"shortcuts as a number", "usesShortcuts", JSONValue(int64_t(0)), true, carousel, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness app;
        app.defaults->set(c.key, c.value);
        auto& model = app.make();
        EXPECT_EQ(*model.mirrorsNotifications, c.mirrors);
        EXPECT_EQ(model.components().notifications->enabled, c.mirrors);
        EXPECT_EQ(*model.switcherStyle, c.style);
        EXPECT_EQ(*model.usesShortcuts, c.shortcuts);
        EXPECT_EQ(model.components().shortcuts->isEnabled(), c.shortcuts);
    }
}

// Takes one shared packet type and notes which plugin got it, in order.
template <class Base>
class OrderSpy : public Base {
  public:
    template <class... Args>
    OrderSpy(std::string name, std::vector<std::string>* order, Args&&... args)
        : Base(std::forward<Args>(args)...), name_(std::move(name)), order_(order) {}
    const PacketTypeSet& incoming() const override {
        static const PacketTypeSet types{"kdeconnect.notification"};
        return types;
    }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override {
        order_->push_back(name_);
    }

  private:
    std::string name_;
    std::vector<std::string>* order_;
};

TEST(AppModelConstruction, TheRouterHoldsTheTwentyOnePluginsInOrder) {
    AppHarness app;
    std::vector<std::string> order;
    app.env.customize = [&](AppComponents& c) {
        c.notifications = std::make_shared<OrderSpy<NotificationPlugin>>(
            "notifications", &order, c.connected, nullptr, app.folder / "icons");
        c.notificationShare = std::make_shared<OrderSpy<NotificationSharePlugin>>(
            "notificationShare", &order, c.connected);
    };
    auto& model = app.make();
    const auto& c = model.components();
    const std::vector<std::shared_ptr<Plugin>> expected{
        c.notifications,    c.battery,      c.connectivity, c.clipboard,    c.share,
        c.mediaPlugin,      c.sms,          c.contacts,     c.calls,        c.callAudioPlugin,
        c.locations,        c.photosPlugin, c.filesPlugin,  c.screenPlugin, c.find,
        c.mediaHost,        c.inputShare,   c.screenHost,   c.relay,        c.pontDropPlugin,
        c.notificationShare};
    EXPECT_EQ(c.plugins->plugins(), expected);

    EXPECT_TRUE(c.plugins->dispatch(NetworkPacket("kdeconnect.notification"), nullptr));
    EXPECT_EQ(order, (std::vector<std::string>{"notifications", "notificationShare"}));
    EXPECT_EQ(c.sms->incoming(), PacketTypeSet{"kdeconnect.sms.messages"});
    EXPECT_EQ(c.find->incoming(), PacketTypeSet{"kdeconnect.findmyphone.request"});
}

// The start-up steps after the wiring, each noted as it happens together
// with what the model had restored by then.
struct StartSpy {
    std::vector<std::string> steps;
    std::shared_ptr<PontDrop> drop;
    void note(const std::string& step) {
        steps.push_back(step + (drop && drop->receiving() == PontDrop::Receiving::everyone
                                    ? " (restored)"
                                    : ""));
    }
};

TEST(AppModelConstruction, StartUpRunsItsStepsInOrder) {
    struct Share : SharePlugin {
        using SharePlugin::SharePlugin;
        StartSpy* spy;
        void restore() override { spy->note("restore transfers"); }
    };
    struct Clipboard : ClipboardPlugin {
        using ClipboardPlugin::ClipboardPlugin;
        StartSpy* spy;
        void startWatching() override { spy->note("watch clipboard"); }
    };
    struct Shortcuts : GlobalShortcuts {
        StartSpy* spy;
        void setEnabled(bool on) override {
            spy->note(on ? "shortcuts on" : "shortcuts off");
            GlobalShortcuts::setEnabled(on);
        }
    };
    struct Drives : PhoneDrives {
        using PhoneDrives::PhoneDrives;
        StartSpy* spy;
        void prune(const std::set<std::string>& keeping) override {
            std::string ids;
            for (const auto& id : keeping) ids += " " + id;
            spy->note("prune keeping" + ids);
        }
        void start() override { spy->note("drives start"); }
    };
    struct Hosts : BrowserHosts {
        StartSpy* spy;
        void registerHosts() override { spy->note("browser manifests"); }
    };
    struct Bridge : BrowserBridge {
        StartSpy* spy;
        void start() override { spy->note("browser bridge"); }
    };
    struct Browsers : BrowserCompanion {
        using BrowserCompanion::BrowserCompanion;
        StartSpy* spy;
        void refresh() override { spy->note("browser refresh"); }
    };
    struct NotificationShare : NotificationSharePlugin {
        using NotificationSharePlugin::NotificationSharePlugin;
        StartSpy* spy;
        void start() override {
            spy->note(onAccessChange ? "notification share (wired)" : "notification share");
        }
    };

    AppHarness app;
    StartSpy spy;
    app.defaults->set("pontDropReceiving", JSONValue("everyone"));
    DefaultsTrustStore(app.defaults).trust("trustedpeer", std::vector<uint8_t>{1});
    app.env.customize = [&](AppComponents& c) {
        spy.drop = c.pontDropPlugin->drop;
        auto share = std::make_shared<Share>(c.share->folder, c.transfers);
        auto clipboard = std::make_shared<Clipboard>(c.connected);
        auto shortcuts = std::make_shared<Shortcuts>();
        auto drives = std::make_shared<Drives>(c.filesPlugin, c.connected);
        auto hosts = std::make_shared<Hosts>();
        auto bridge = std::make_shared<Bridge>();
        auto browsers = std::make_shared<Browsers>(c.connected, share);
        auto notificationShare = std::make_shared<NotificationShare>(c.connected);
        share->spy = clipboard->spy = shortcuts->spy = drives->spy = hosts->spy = bridge->spy =
            browsers->spy = notificationShare->spy = &spy;
        browsers->bridge = bridge;
        c.share = share;
        c.clipboard = clipboard;
        c.shortcuts = shortcuts;
        c.drives = drives;
        c.browserHosts = hosts;
        c.browsers = browsers;
        c.notificationShare = notificationShare;
    };
    auto& model = app.make();
    EXPECT_EQ(spy.steps, (std::vector<std::string>{
                             "notification share (wired)",
                             "restore transfers",
                             "watch clipboard (restored)",
                             "shortcuts on (restored)",
                             "prune keeping trustedpeer (restored)",
                             "drives start (restored)",
                             "browser manifests (restored)",
                             "browser bridge (restored)",
                             "browser refresh (restored)",
                         }));
    EXPECT_TRUE(model.isLinking());
    EXPECT_EQ(*model.pontDropReceiving, PontDrop::Receiving::everyone);
}

// Opening a phone's storage shows its domain's folder through the desktop's
// opener, as a file URL; a phone without a domain opens nothing.
TEST(AppModelConstruction, OpeningAPhonesStorageRevealsItsFolder) {
    AppHarness app;
    auto domains = std::make_shared<FakeDomainManager>();
    auto workspace = std::make_shared<FakeWorkspace>();
    app.env.domains = domains;
    app.env.workspace = workspace;
    auto& drives = *app.make().components().drives;
    drives.show({{"phone_1", "Pixel"}});
    drives.open("phone_1");
    drives.open("unknown");
    app.queue->runPending();
    EXPECT_EQ(workspace->opened(), std::vector<std::string>{"file:///phones/phone_1"});
}

// The phone-storage file system finds the bridge by the phone-files
// folder's own rule, which may differ from the data folder's: the model
// serves the folder the paths name for it.
TEST(PhoneDrivesFolder, TheBridgesEndpointLandsWhereThePathsSay) {
    struct ApartPaths : Paths {
        explicit ApartPaths(std::filesystem::path root) : fake(root), root(std::move(root)) {}
        std::filesystem::path applicationSupport() const override {
            return fake.applicationSupport();
        }
        std::filesystem::path caches() const override { return fake.caches(); }
        std::filesystem::path downloads() const override { return fake.downloads(); }
        std::filesystem::path phoneFiles() const override { return root / "real-home/Files"; }
        FakePaths fake;
        std::filesystem::path root;
    };
    AppHarness app;
    auto paths = std::make_shared<ApartPaths>(app.folder.path());
    app.env.paths = paths;
    app.makeStarted();
    EXPECT_TRUE(app.runUntil(
        [&] { return std::filesystem::exists(paths->phoneFiles() / "endpoint.json"); }));
    EXPECT_FALSE(std::filesystem::exists(paths->applicationSupport() / "Files"));
}

TEST(AppModelLinkStart, TheLinkComesUpOnceWithTheCertificateFiles) {
    AppHarness app;
    auto& model = app.make();
    EXPECT_TRUE(model.isLinking());
    model.start();  // while the first start still loads the certificate
    ASSERT_TRUE(app.runUntil([&] { return model.link() != nullptr; }));
    EXPECT_FALSE(model.isLinking());
    EXPECT_FALSE(model.error->has_value());
    auto link = model.link();
    EXPECT_TRUE(link->tcpPort());
    EXPECT_EQ(link->ownIdentity().deviceId, model.identity().deviceId);
    auto folder = app.env.paths->applicationSupport();
    EXPECT_TRUE(std::filesystem::exists(folder / "device.crt"));
    EXPECT_EQ(test::permissions(folder / "device.key"), 0600u);
    // One start, so one housekeeping timer.
    EXPECT_EQ(app.queue->size(), 1u);

    model.start();
    app.queue->runPending();
    EXPECT_EQ(model.link(), link);
    EXPECT_EQ(app.queue->size(), 1u);
}

TEST(AppModelLinkStart, AFolderThatCannotBeMadeIsShownAsTheError) {
    AppHarness app;
    test::writeFile(app.folder.path() / "data", "a file where the folder should be");
    auto& model = app.make();
    ASSERT_TRUE(app.runUntil([&] { return model.error->has_value(); }));
    EXPECT_EQ(model.error->value().rfind("Could not start: could not create the folder ", 0), 0u)
        << model.error->value();
    EXPECT_NE(model.error->value().find("Not a directory"), std::string::npos);
    EXPECT_FALSE(model.link());
    EXPECT_FALSE(model.isLinking());
}

// The program reaches its data folder through a held descriptor
// (/proc/self/fd/N): what the panel says of a file in there names it as the
// user knows it. The transfer records out of reach, and the certificate
// that cannot be read, which stops the link.
TEST(AppModelFiles, ThePanelNamesFilesAsTheUserKnowsThem) {
    namespace fs = std::filesystem;
    class HeldPaths final : public Paths {
      public:
        HeldPaths(fs::path root, fs::path held) : root_(std::move(root)), held_(std::move(held)) {}
        fs::path applicationSupport() const override { return held_; }
        fs::path caches() const override { return root_ / "cache/Pontil"; }
        fs::path downloads() const override { return root_ / "Downloads"; }
        fs::path phoneFiles() const override { return held_ / "Files"; }
        std::string shownToUser(std::string text) const override {
            for (size_t at; (at = text.find(held_.string())) != std::string::npos;)
                text.replace(at, held_.string().size(), (root_ / "data/Pontil").string());
            return text;
        }

      private:
        fs::path root_, held_;
    };
    for (const char* planted : {"transfers.json", "device.crt"}) {
        SCOPED_TRACE(planted);
        test::AppHarness app;
        const auto spelt = app.folder.path() / "data/Pontil";
        fs::create_directories(spelt);
        const int held = ::open(spelt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        const fs::path through = "/proc/self/fd/" + std::to_string(held);
        app.env.paths = std::make_shared<HeldPaths>(app.folder.path(), through);
        app.env.defaults->set("deviceId", JSONValue(std::string(32, 'a')));
        ASSERT_EQ(::mkfifo((spelt / planted).c_str(), 0600), 0);
        auto& model = app.make();
        std::string said;
        if (std::string(planted) == "transfers.json") {
            ASSERT_EQ(model.fileNotices->size(), 1u);
            said = model.fileNotices->front();
        } else {
            ASSERT_TRUE(app.runUntil([&] { return model.error->has_value(); }));
            said = **model.error;
        }
        EXPECT_NE(said.find("ould not read " + (spelt / planted).string()), std::string::npos)
            << said;
        EXPECT_EQ(said.find("/proc/self/fd"), std::string::npos) << said;
        app.dropModel();
        ::close(held);
    }
}

// Records refused (one device past its share of the transfer store) are
// the user's to know, not the log's alone: the panel says so while it
// lasts, and no longer once there is room again.
TEST(AppModelFiles, ThePanelSaysWhileTransferRecordsAreRefused) {
    test::AppHarness app;
    auto& model = app.make();
    const auto& store = model.components().transfers;
    const auto soon = TransferStore::Clock::now() + std::chrono::hours(1);
    for (size_t i = 0; i <= TransferStore::kMaxPartialsPerDevice; ++i)
        store->setPartial(
            "p" + std::to_string(i),
            TransferStore::Partial{"/nowhere/" + std::to_string(i), "phone", "Pixel", 10, soon});
    ASSERT_TRUE(app.runUntil([&] { return !model.fileNotices->empty(); }));
    EXPECT_EQ(*model.fileNotices,
              std::vector<std::string>{"Pixel has its share of unfinished receives in the "
                                       "transfer store: its later ones cannot resume after a "
                                       "break until earlier ones end."});
    for (size_t i = 0; i <= TransferStore::kMaxPartialsPerDevice; ++i)
        store->setPartial("p" + std::to_string(i), std::nullopt);
    EXPECT_TRUE(app.runUntil([&] { return model.fileNotices->empty(); }));
    app.dropModel();
}

// The panel says which file the program could not keep and why: settings or
// records out of reach (nothing is written to them until they are mended),
// malformed settings set aside, an id kept from the certificate, and a
// settings write that fails, until one succeeds again. The identity the
// certificate names survives each.
TEST(AppModelFiles, ThePanelSaysWhichFileCouldNotBeKeptAndWhy) {
    namespace fs = std::filesystem;
    const std::string kId = "fedcba9876543210fedcba9876543210";
    enum class Plant {
        settingsFifo,
        settingsMalformed,
        settingsMissing,
        settingsPairedWithoutId,
        transfersFifo
    };
    const struct {
        const char* what;
        Plant plant;
        std::vector<std::string> said;  // the notices, with FILE for the planted file
    } cases[] = {
        {"settings out of reach",
         Plant::settingsFifo,
         {"Could not read FILE (not a regular file); changes are kept in memory only. Nothing is "
          "written to that file until it is mended."}},
        {"malformed settings",
         Plant::settingsMalformed,
         {"The settings file FILE could not be read as settings. It is kept as FILE.corrupt; "
          "Pontil started with empty settings, keeping this computer's identity. The devices "
          "paired before are not known this start, so each asks to pair again."}},
        {"settings missing",
         Plant::settingsMissing,
         {"No device id was stored in the settings, so this computer kept " + kId +
          ", the id its certificate names. The devices paired before are not known this start, "
          "so each asks to pair again."}},
        // Its pairings are all there: none asks again.
        {"settings with a paired device but no id",
         Plant::settingsPairedWithoutId,
         {"No device id was stored in the settings, so this computer kept " + kId +
          ", the id its certificate names."}},
        {"transfer records out of reach",
         Plant::transfersFifo,
         {"Could not read FILE (not a regular file); transfer records are kept in memory only. "
          "Nothing is written to that file until it is mended."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness app;
        const auto data = app.env.paths->applicationSupport();
        IdentityFiles::loadCertificate(data, kId, std::chrono::system_clock::now());
        const auto settings = app.folder.path() / "config/Pontil/defaults.json";
        fs::create_directories(settings.parent_path());
        const fs::path file = c.plant == Plant::transfersFifo ? data / "transfers.json" : settings;
        if (c.plant == Plant::settingsFifo || c.plant == Plant::transfersFifo) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        }
        if (c.plant == Plant::settingsMalformed) test::writeFile(file, R"({"deviceId":"fedc)");
        if (c.plant == Plant::transfersFifo)
            test::writeFile(settings, R"({"deviceId":")" + kId + R"("})");
        if (c.plant == Plant::settingsPairedWithoutId)
            test::writeFile(settings,
                            R"({"trustedCertificates":{"0a0b0c0d0e0f0a0b0c0d0e0f0a0b0c0d":)"
                            R"({"$data":"AAEC"}}})");
        app.env.defaults = Defaults::atPath(settings);

        auto& model = app.make();
        EXPECT_EQ(model.identity().deviceId, kId);
        std::vector<std::string> said;
        for (auto text : c.said) {
            for (size_t at; (at = text.find("FILE")) != std::string::npos;)
                text.replace(at, 4, file.string());
            said.push_back(text);
        }
        EXPECT_EQ(*model.fileNotices, said);
        app.dropModel();
    }

    // Settings in a linked folder other users may write at start: nothing is
    // read from it or written to it, and the panel says why.
    {
        test::AppHarness app;
        IdentityFiles::loadCertificate(app.env.paths->applicationSupport(), kId,
                                       std::chrono::system_clock::now());
        const auto elsewhere = app.folder.path() / "elsewhere";
        fs::create_directories(elsewhere);
        ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
        fs::create_directories(app.folder.path() / "config");
        fs::create_symlink(elsewhere, app.folder.path() / "config/Pontil");
        const auto file = app.folder.path() / "config/Pontil/defaults.json";
        app.env.defaults = Defaults::atPath(file);
        auto& model = app.make();
        EXPECT_EQ(model.identity().deviceId, kId);
        const std::string kept = "Could not read " + file.string() + " (could not keep " +
                                 (app.folder.path() / "config/Pontil").string() +
                                 " private: it is a link to a folder other users may write; it is "
                                 "left as it is); changes are kept in memory only. Nothing is "
                                 "written to that file until it is mended.";
        EXPECT_EQ(*model.fileNotices, std::vector<std::string>{kept});
        EXPECT_FALSE(fs::exists(elsewhere / "defaults.json"));
        app.dropModel();
    }

    // Others let write in it after the start: nothing is saved, and the
    // panel says so until a write gets through.
    test::AppHarness app;
    const auto elsewhere = app.folder.path() / "elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    fs::create_directories(app.folder.path() / "config");
    fs::create_symlink(elsewhere, app.folder.path() / "config/Pontil");
    app.env.defaults = Defaults::atPath(app.folder.path() / "config/Pontil/defaults.json");
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
    auto& model = app.make();
    const std::string failed = "The settings could not be saved (could not keep " +
                               (app.folder.path() / "config/Pontil").string() +
                               " private: it is a link to a folder other users may write; it is "
                               "left as it is). Changes last only until Pontil quits.";
    EXPECT_EQ(*model.fileNotices, std::vector<std::string>{failed});
    EXPECT_FALSE(fs::exists(elsewhere / "defaults.json"));
    const auto errors = app.log->messages(LogLevel::error);
    EXPECT_NE(std::find_if(errors.begin(), errors.end(),
                           [](const std::string& line) {
                               return line.find("Settings: could not keep") != std::string::npos;
                           }),
              errors.end());

    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    app.env.defaults->set("usesShortcuts", JSONValue(false));
    app.queue->runPending();
    EXPECT_TRUE(model.fileNotices->empty());
    EXPECT_TRUE(fs::exists(elsewhere / "defaults.json"));
}

}  // namespace
}  // namespace pontil
