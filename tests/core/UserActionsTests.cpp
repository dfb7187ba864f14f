#include <gtest/gtest.h>
#include <unistd.h>

#include "Pontil/platform/fake/FakeFileDialog.h"
#include "Pontil/platform/fake/FakePasteboard.h"
#include "PontilKit/base/TextTools.h"
#include "PontilKit/messages/PhoneLocation.h"
#include "PontilKit/messages/Share.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace user_actions_tests {
namespace {

using test::FakeDevice;
using test::Pairing;

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kAbsent = "ccccccccccccccccccccccccccccccc3";

struct Offer {
    std::filesystem::path file;
    std::string id;
    Activity activity;
};

class ShareSpy : public SharePlugin {
  public:
    using SharePlugin::SharePlugin;
    void offer(const std::filesystem::path& file, const std::string& id,
               const std::optional<std::string>&, int64_t, const std::shared_ptr<Device>&,
               const Activity& activity, std::function<void(int64_t)>,
               std::function<void(std::optional<std::string>)>) override {
        std::lock_guard guard(spyLock);
        offers.push_back({file, id, activity});
    }
    std::vector<Offer> taken() {
        std::lock_guard guard(spyLock);
        return offers;
    }
    std::mutex spyLock;
    std::vector<Offer> offers;
};

class StoreSpy : public TransferStore {
  public:
    using TransferStore::TransferStore;
    std::vector<Partial> removeExpired(std::chrono::system_clock::time_point) override {
        std::lock_guard guard(spyLock);
        return std::exchange(expired, {});
    }
    bool setOffered(const std::string& id, const std::optional<Offered>& record) override {
        std::lock_guard guard(spyLock);
        offered.emplace_back(id, record);
        return true;
    }
    std::mutex spyLock;
    std::vector<Partial> expired;
    std::vector<std::pair<std::string, std::optional<Offered>>> offered;
};

class ClipboardSpy : public ClipboardPlugin {
  public:
    using ClipboardPlugin::ClipboardPlugin;
    std::optional<Contents> current() override { return contents; }
    bool send(const Contents&, const std::vector<std::shared_ptr<Device>>& to) override {
        sentTo += int(to.size());
        return answer;
    }
    std::optional<Contents> contents;
    bool answer = true;
    int sentTo = 0;
};

class DrivesSpy : public PhoneDrives {
  public:
    using PhoneDrives::PhoneDrives;
    void forget(const std::string& id) override { forgotten.push_back(id); }
    std::vector<std::string> forgotten;
};

class ViewerSpy : public ScreenMirror {
  public:
    void begin(const std::string& id, const std::string&) override { begun.push_back(id); }
    std::vector<std::string> begun;
};

class DesktopSpy : public RemoteDesktop {
  public:
    void begin(const std::string& id, const std::string&) override { begun.push_back(id); }
    std::vector<std::string> begun;
};

class RemoteSpy : public TvRemoteWindowController {
  public:
    void show(const std::string& id, const std::string&) override { shown.push_back(id); }
    std::vector<std::string> shown;
};

class ActionsFixture {
  public:
    ActionsFixture() {
        app.env.now = [this] { return clock; };
        app.env.fileDialog = dialog;
        app.env.customize = [this](AppComponents& c) {
            c.transfers = store = std::make_shared<StoreSpy>(c.transfers->file);
            c.share = share = std::make_shared<ShareSpy>(c.share->folder, c.transfers);
            c.clipboard = clipboard = std::make_shared<ClipboardSpy>(c.connected);
            c.drives = drives = std::make_shared<DrivesSpy>(c.filesPlugin, c.connected);
            c.screen = viewer = std::make_shared<ViewerSpy>();
            c.desktop = desktop = std::make_shared<DesktopSpy>();
            c.remoteWindow = remote = std::make_shared<RemoteSpy>();
        };
    }
    AppModel& model() {
        if (!app.model) app.make();
        return *app.model;
    }
    FakeDevice& connect(const test::FakeDeviceSetup& setup) {
        fakes.push_back(std::make_unique<FakeDevice>(setup));
        model().components().connected->insert(fakes.back()->device);
        return *fakes.back();
    }
    FakeDevice& phone(DeviceType type = DeviceType::phone, Pairing pairing = Pairing::paired) {
        return connect({.id = kPhone, .name = "Pixel", .type = type, .pairing = pairing});
    }
    const std::vector<Activity>& recent() {
        app.queue->runPending();
        return *model().recent;
    }

    test::AppHarness app;
    std::chrono::system_clock::time_point clock =
        std::chrono::sys_days(std::chrono::year(2027) / 3 / 1) + std::chrono::hours(9);
    std::shared_ptr<FakeFileDialog> dialog = std::make_shared<FakeFileDialog>();
    std::shared_ptr<StoreSpy> store;
    std::shared_ptr<ShareSpy> share;
    std::shared_ptr<ClipboardSpy> clipboard;
    std::shared_ptr<DrivesSpy> drives;
    std::shared_ptr<ViewerSpy> viewer;
    std::shared_ptr<DesktopSpy> desktop;
    std::shared_ptr<RemoteSpy> remote;
    std::vector<std::unique_ptr<FakeDevice>> fakes;
};

// ---------------------------------------------------------------- text and links

TEST(UserActionsSendText, LinkRule) {
    struct Case {
        const char* text;
        bool link;
        const char* sent;
        const char* title;
    } cases[] = {
        {"  https://example.com/a?b=1 \n", true, "https://example.com/a?b=1", "example.com"},
        {"HTTPS://Example.COM", true, "HTTPS://Example.COM", "Example.COM"},
        {"https://example.com", true, "https://example.com", "example.com"},
        {"http://example.com/a/../b", true, "http://example.com/a/../b", "example.com"},
        {"http://192.0.2.1:8080/x", true, "http://192.0.2.1:8080/x", "192.0.2.1"},
        {"ftp://example.com/file", false, "ftp://example.com/file",
         "\u201cftp://example.com/file\u201d"},
        {"example.com/page", false, "example.com/page", "\u201cexample.com/page\u201d"},
        {"mailto:someone@example.com", false, "mailto:someone@example.com",
         "\u201cmailto:someone@example.com\u201d"},
    };
    for (const auto& c : cases) {
        ActionsFixture f;
        auto& phone = f.phone();
        f.model().sendText(c.text, kPhone);
        auto packets = phone.channel->packets();
        ASSERT_EQ(packets.size(), 1u) << c.text;
        EXPECT_EQ(packets[0].type, PacketType::shareRequest);
        auto key = c.link ? Share::urlKey : Share::textKey;
        EXPECT_EQ(packets[0].readString(key), c.sent) << c.text;
        ASSERT_EQ(f.recent().size(), 1u);
        const auto& entry = f.recent().front();
        EXPECT_EQ(entry.kind, c.link ? Activity::Kind::link : Activity::Kind::text) << c.text;
        EXPECT_EQ(entry.title, c.title);
        EXPECT_EQ(entry.detail, std::string(c.link ? "Opened on " : "Copied to ") + "Pixel");
        EXPECT_EQ(entry.url, c.link ? c.sent : "");
        EXPECT_EQ(entry.date, f.clock);
        EXPECT_FALSE(entry.progress);
    }
}

TEST(UserActionsSendText, TitleKeepsSixtyCharactersWithoutEllipsis) {
    struct Case {
        std::string text;
        std::string inside;
    } cases[] = {
        {std::string(100, 'x'), std::string(60, 'x')},
        {"", ""},
        {" \t\n ", ""},
        // Letters with a combining accent and flags are one character each.
        {[] {
             std::string s;
             for (int i = 0; i < 70; ++i) s += "e\u0301";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 60; ++i) s += "e\u0301";
             return s;
         }()},
        {[] {
             std::string s;
             for (int i = 0; i < 61; ++i) s += "\U0001F1EB\U0001F1F7";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 60; ++i) s += "\U0001F1EB\U0001F1F7";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        ActionsFixture f;
        auto& phone = f.phone();
        f.model().sendText(c.text, kPhone);
        auto packets = phone.channel->packets();
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].readString(Share::textKey),
                  std::string(pontil::text::trimWhitespace(c.text)));
        ASSERT_EQ(f.recent().size(), 1u);
        EXPECT_EQ(f.recent().front().title, "\u201c" + c.inside + "\u201d");
    }
}

TEST(UserActionsSendText, RefusedOrAbsentRecordsNothing) {
    ActionsFixture f;
    // An unpaired device takes no share packet.
    auto& stranger = f.phone(DeviceType::phone, Pairing::none);
    f.model().sendText("hello", kPhone);
    f.model().sendText("hello", kAbsent);
    EXPECT_TRUE(stranger.channel->packets().empty());
    EXPECT_TRUE(f.recent().empty());
}

// ---------------------------------------------------------------- clipboard

TEST(UserActionsClipboard, FailedEntryWhenNothingWent) {
    struct Case {
        bool holds;
        bool answer;
        bool failed;
    } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    for (const auto& c : cases) {
        ActionsFixture f;
        f.phone();
        f.model();
        if (c.holds) f.clipboard->contents = ClipboardPlugin::Contents{{}, "text", std::nullopt};
        f.clipboard->answer = c.answer;
        f.model().sendClipboard(kPhone);
        f.model().sendClipboard(kAbsent);
        EXPECT_EQ(f.clipboard->sentTo, c.holds ? 1 : 0);
        if (!c.failed) {
            EXPECT_TRUE(f.recent().empty());
            continue;
        }
        ASSERT_EQ(f.recent().size(), 1u);
        const auto& entry = f.recent().front();
        EXPECT_EQ(entry.kind, Activity::Kind::failed);
        EXPECT_EQ(entry.title, "Clipboard is empty");
        EXPECT_EQ(entry.detail, "Copy some text first");
    }
}

// The same rule through the real clipboard plugin over a pasteboard: what it
// cannot read or send leaves the failed entry and no sync; text leaves as a
// clipboard packet with no entry.
TEST(UserActionsClipboard, TheRealPluginFailsForWhatItCannotSend) {
    struct Case {
        const char* what;
        std::function<void(FakePasteboard&, const std::filesystem::path&)> copy;
        bool failed;
    } cases[] = {
        {"nothing copied", [](FakePasteboard&, const auto&) {}, true},
        {"a folder alone", [](FakePasteboard& p, const auto& folder) { p.copyFiles({folder}); },
         true},
        {"rich text alone", [](FakePasteboard& p, const auto&) { p.copyOther(); }, true},
        {"empty text", [](FakePasteboard& p, const auto&) { p.copyText(""); }, true},
        {"text", [](FakePasteboard& p, const auto&) { p.copyText("hello"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto pasteboard = std::make_shared<FakePasteboard>();
        test::AppHarness app;
        app.env.pasteboard = pasteboard;
        app.make();
        FakeDevice phone({.id = kPhone, .name = "Pixel"});
        app.model->components().connected->insert(phone.device);
        auto album = app.folder.path() / "Album";
        std::filesystem::create_directory(album);
        c.copy(*pasteboard, album);
        app.model->sendClipboard(kPhone);
        app.queue->runPending();
        const auto sent = phone.channel->sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), PacketType::clipboard), c.failed ? 0 : 1);
        EXPECT_EQ(app.model->clipboardSyncedAt->has_value(), !c.failed);
        if (!c.failed) {
            EXPECT_TRUE(app.model->recent->empty());
            continue;
        }
        ASSERT_EQ(app.model->recent->size(), 1u);
        const auto& entry = app.model->recent->front();
        EXPECT_EQ(entry.kind, Activity::Kind::failed);
        EXPECT_EQ(entry.title, "Clipboard is empty");
        EXPECT_EQ(entry.detail, "Copy some text first");
    }
}

// ---------------------------------------------------------------- files

TEST(UserActionsSendFiles, EachFileOfferedWithEntryAndRecordADayAhead) {
    ActionsFixture f;
    f.phone();
    f.model();
    std::vector<std::filesystem::path> files = {"/tmp/a.txt", "/tmp/b.mov", "/tmp/c.zip"};
    f.model().sendFiles(files, kPhone);
    ASSERT_TRUE(f.app.runUntil([&] { return f.share->taken().size() == 3; }));
    auto offers = f.share->taken();
    std::set<std::string> ids;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(offers[i].file, files[i]);
        EXPECT_EQ(offers[i].activity.id, offers[i].id);
        EXPECT_EQ(offers[i].activity.kind, Activity::Kind::sending);
        EXPECT_EQ(offers[i].activity.title, files[i].filename().string());
        EXPECT_EQ(offers[i].activity.detail, "Sending to Pixel");
        ids.insert(offers[i].id);
        std::lock_guard guard(f.share->lock);
        EXPECT_EQ(f.share->activities.at(offers[i].id), offers[i].activity);
    }
    EXPECT_EQ(ids.size(), 3u);
    {
        std::lock_guard guard(f.store->spyLock);
        ASSERT_EQ(f.store->offered.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(f.store->offered[i].first, offers[i].id);
            EXPECT_EQ(f.store->offered[i].second,
                      (TransferStore::Offered{files[i].string(), kPhone, "Pixel",
                                              f.clock + std::chrono::hours(24)}));
        }
    }
    ASSERT_TRUE(f.app.runUntil([&] { return f.model().recent->size() == 3; }));
    EXPECT_EQ(f.model().recent->front().id, offers[2].id);
}

// A send drops the expired records and leaves their partial files alone:
// only the restore at start deletes those.
TEST(UserActionsSendFiles, ExpiredRecordsGoButTheirPartialFilesStay) {
    ActionsFixture f;
    f.phone();
    auto downloads = f.model().downloads();
    test::writeFile(downloads / "partial.bin", "x");
    {
        std::lock_guard guard(f.store->spyLock);
        f.store->expired = {{downloads / "partial.bin", {}}, {downloads / "missing.bin", {}}};
    }
    f.model().sendFiles({"/tmp/a.txt"}, kPhone);
    ASSERT_TRUE(f.app.runUntil([&] { return f.share->taken().size() == 1; }));
    {
        std::lock_guard guard(f.store->spyLock);
        EXPECT_TRUE(f.store->expired.empty()) << "the expired records were not dropped";
    }
    EXPECT_TRUE(std::filesystem::exists(downloads / "partial.bin"));
}

TEST(UserActionsSendFiles, AbsentDeviceOffersNothing) {
    ActionsFixture f;
    f.model().sendFiles({"/tmp/a.txt"}, kAbsent);
    f.app.queue->runPending();
    EXPECT_TRUE(f.share->taken().empty());
    EXPECT_TRUE(f.recent().empty());
}

TEST(UserActionsChooseFiles, DialogNamesTheDeviceAndSendsOnAccept) {
    ActionsFixture f;
    f.phone();
    f.model().chooseFiles(kAbsent);
    EXPECT_EQ(f.dialog->message, "Choose files to send to your phone");
    f.dialog->cancel();
    f.model().chooseFiles(kPhone);
    EXPECT_EQ(f.dialog->opened, 2);
    EXPECT_EQ(f.dialog->prompt, "Send");
    EXPECT_EQ(f.dialog->message, "Choose files to send to Pixel");
    f.dialog->accept({"/tmp/a.txt", "/tmp/b.txt"});
    ASSERT_TRUE(f.app.runUntil([&] { return f.share->taken().size() == 2; }));
}

// ---------------------------------------------------------------- ring, mirror, remote

TEST(UserActionsRing, PhonesAndTabletsAlsoAskForTheirLocation) {
    struct Case {
        DeviceType type;
        bool capable;
        std::vector<std::string> sent;
        bool finding;
    } cases[] = {
        {DeviceType::laptop, true, {std::string(PacketType::findMyPhone)}, false},
        {DeviceType::tablet,
         true,
         {std::string(PacketType::findMyPhone), PhoneLocation::request().type},
         true},
        {DeviceType::phone, false, {}, false},
    };
    for (const auto& c : cases) {
        ActionsFixture f;
        test::FakeDeviceSetup setup{.id = kPhone, .name = "Pixel", .type = c.type};
        if (!c.capable) setup.withoutIncoming = {std::string(PacketType::findMyPhone)};
        auto& device = f.connect(setup);
        f.model().ring(kPhone);
        f.model().ring(kAbsent);
        EXPECT_EQ(device.channel->sent(), c.sent);
        EXPECT_EQ(*f.model().finding, c.finding ? std::optional(kPhone) : std::nullopt);
    }
}

TEST(UserActionsMirror, PairedOnlyComputersToTheDesktopViewer) {
    struct Case {
        DeviceType type;
        Pairing pairing;
        bool desktop;
        bool phone;
    } cases[] = {
        {DeviceType::laptop, Pairing::paired, true, false},
        {DeviceType::phone, Pairing::paired, false, true},
        {DeviceType::tv, Pairing::paired, false, true},
        {DeviceType::phone, Pairing::none, false, false},
    };
    for (const auto& c : cases) {
        ActionsFixture f;
        f.phone(c.type, c.pairing);
        f.model().mirror(kPhone);
        f.model().mirror(kAbsent);
        EXPECT_EQ(f.desktop->begun.size(), c.desktop ? 1u : 0u);
        EXPECT_EQ(f.viewer->begun.size(), c.phone ? 1u : 0u);
    }
}

TEST(UserActionsRemote, OnlyForAPairedDevice) {
    for (auto pairing : {Pairing::paired, Pairing::none}) {
        ActionsFixture f;
        f.phone(DeviceType::tv, pairing);
        f.model().showRemote(kPhone);
        f.model().showRemote(kAbsent);
        EXPECT_EQ(f.remote->shown, pairing == Pairing::paired ? std::vector<std::string>{kPhone}
                                                              : std::vector<std::string>{});
    }
}

// ---------------------------------------------------------------- unpair and files

TEST(UserActionsUnpair, NotConnectedStillForgetsTrustAndDrive) {
    ActionsFixture f;
    auto& trust = *f.model().components().trustStore;
    trust.trust(kAbsent, FakeDevice::certificate("device-b")->certificateDER());
    ASSERT_TRUE(trust.isTrusted(kAbsent));
    f.model().unpair(kAbsent);
    EXPECT_FALSE(trust.isTrusted(kAbsent));
    EXPECT_EQ(f.drives->forgotten, std::vector<std::string>{kAbsent});
}

TEST(UserActionsUnpair, ConnectedDeviceIsToldAndDriveForgotten) {
    ActionsFixture f;
    auto& phone = f.phone();
    f.model().unpair(kPhone);
    EXPECT_FALSE(phone.device->isPaired());
    EXPECT_EQ(phone.channel->sent(), std::vector<std::string>{std::string(PacketType::pair)});
    EXPECT_EQ(f.drives->forgotten, std::vector<std::string>{kPhone});
}

TEST(UserActionsSharesFiles, NeedsTheTypeAndTheFeature) {
    const PhoneFeatures every(std::set<PhoneFeature::Value>(PhoneFeature::allCases.begin(),
                                                            PhoneFeature::allCases.end()));
    struct Case {
        std::optional<PhoneFeatures> reported;
        bool announces;
        bool shares;
    } cases[] = {
        {std::nullopt, true, true},
        {every, true, true},
        {every, false, false},
        {PhoneFeatures(std::set<PhoneFeature::Value>{PhoneFeature::messages}), true, false},
    };
    for (const auto& c : cases) {
        ActionsFixture f;
        test::FakeDeviceSetup setup{.id = kPhone, .name = "Pixel", .reported = c.reported};
        if (!c.announces) setup.withoutIncoming = {std::string(PacketType::filesRequest)};
        f.connect(setup);
        EXPECT_EQ(f.model().sharesFiles(kPhone), c.shares) << &c - cases;
        EXPECT_FALSE(f.model().sharesFiles(kAbsent));
    }
}

}  // namespace
}  // namespace user_actions_tests
}  // namespace pontil
