#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Pontil/platform/fake/CountingWidgetTimelines.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace widget_publishing_tests {
namespace {

using Phone = WidgetSnapshot::Phone;
using test::FakeDevice;
using test::Pairing;

// ---------------------------------------------------------------- the file

TEST(WidgetPublishingFile, ReadingIsStrictAboutEveryKeyButTheCharge) {
    const std::string rest =
        R"("isTablet":false,"isCharging":true,"isLow":false,"isConnected":true)";
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file
        std::vector<Phone> phones;
    } cases[] = {
        {"no file", std::nullopt, {}},
        {"with a charge",
         R"({"phones":[{"id":"p","name":"Pixel","charge":41,)" + rest + "}]}",
         {{"p", "Pixel", false, 41, true, false, true}}},
        {"without a charge",
         R"({"phones":[{"id":"p","name":"Pixel",)" + rest + "}]}",
         {{"p", "Pixel", false, std::nullopt, true, false, true}}},
        {"a null charge",
         R"({"phones":[{"id":"p","name":"Pixel","charge":null,)" + rest + "}]}",
         {{"p", "Pixel", false, std::nullopt, true, false, true}}},
        {"unknown keys are ignored",
         R"({"v":2,"phones":[{"id":"p","name":"Pixel","x":[],)" + rest + "}]}",
         {{"p", "Pixel", false, std::nullopt, true, false, true}}},
        {"a missing flag spoils the file",
         R"({"phones":[{"id":"p","name":"Pixel","isTablet":false,"isCharging":true,"isLow":false}]})",
         {}},
        {"text where a flag belongs",
         R"({"phones":[{"id":"p","name":"Pixel","isTablet":"no","isCharging":true,"isLow":false,"isConnected":true}]})",
         {}},
        {"a charge that is not a number",
         R"({"phones":[{"id":"p","name":"P","charge":"4",)" + rest + "}]}",
         {}},
        {"not JSON", "{\"phones\":[", {}},
        {"no list", R"({"phone":[]})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        if (c.file) {
            std::filesystem::create_directories(WidgetSnapshot::folder(folder.path()));
            test::writeFile(WidgetSnapshot::file(folder.path()), *c.file);
        }
        EXPECT_EQ(WidgetSnapshot::load(folder.path()).phones, c.phones);
    }
}

TEST(WidgetPublishingFile, SavingCreatesTheFoldersAndLeavesAnUnknownChargeOut) {
    test::TempFolder folder;
    auto support = folder.path() / "data" / "Pontil";
    WidgetSnapshot snapshot{{{"p", "Pixel \"7\"", true, std::nullopt, false, true, false},
                             {"q", "Tab", false, 100, true, false, true}}};
    snapshot.save(support);
    auto text = test::readFile(WidgetSnapshot::file(support));
    auto json = JSONValue::decode(text);
    ASSERT_TRUE(json && json->asObject()) << text;
    const auto* phones = json->asObject()->at("phones").asArray();
    ASSERT_TRUE(phones && phones->size() == 2) << text;
    EXPECT_FALSE((*phones)[0].asObject()->contains("charge")) << text;
    EXPECT_EQ((*phones)[1].asObject()->at("charge"), JSONValue(int64_t(100))) << text;
    EXPECT_EQ(WidgetSnapshot::load(support), snapshot);
    // Only the file itself is left behind: the temporary one was renamed.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(WidgetSnapshot::folder(support)))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

// Phone names and charges are the user's alone: the file is 0600 and its
// folder 0700, whatever the umask and however the folder was left.
TEST(WidgetPublishingFile, SavingKeepsTheFileToTheUser) {
    test::TempFolder folder;
    auto support = folder.path() / "Pontil";
    std::filesystem::create_directories(WidgetSnapshot::folder(support));
    ::chmod(WidgetSnapshot::folder(support).c_str(), 0755);
    const mode_t mask = ::umask(022);
    WidgetSnapshot{{{"p", "Pixel", true, 50, false, true, false}}}.save(support);
    ::umask(mask);
    struct stat about {};
    ASSERT_EQ(::stat(WidgetSnapshot::file(support).c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(WidgetSnapshot::folder(support).c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 0777, 0700u);
}

// ---------------------------------------------------------------- the model

class WidgetFixture {
  public:
    WidgetFixture() {
        app.env.widget = timelines;
        app.env.collationLocale = "en";
    }
    AppModel& model() {
        if (!app.model) app.make();
        return *app.model;
    }
    std::filesystem::path support() const { return app.env.paths->applicationSupport(); }
    void store(const WidgetSnapshot& snapshot) const { snapshot.save(support()); }
    FakeDevice& connect(const test::FakeDeviceSetup& setup) {
        fakes.push_back(std::make_unique<FakeDevice>(setup));
        model().components().connected->insert(fakes.back()->device);
        return *fakes.back();
    }
    void battery(const std::string& id, int64_t charge, bool charging) {
        auto& plugin = *model().components().battery;
        std::lock_guard guard(plugin.lock);
        plugin.levels[id] = BatteryStatus::of(charge, charging);
    }
    std::vector<Phone> written() const { return WidgetSnapshot::load(support()).phones; }
    std::vector<std::string> order() const {
        std::vector<std::string> names;
        for (const auto& phone : written()) names.push_back(phone.name);
        return names;
    }

    test::AppHarness app;
    std::shared_ptr<CountingWidgetTimelines> timelines =
        std::make_shared<CountingWidgetTimelines>();
    std::vector<std::unique_ptr<FakeDevice>> fakes;
};

const std::string kA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";
const std::string kC = "ccccccccccccccccccccccccccccccc3";

TEST(WidgetPublishingModel, NothingIsWrittenWithoutPhones) {
    WidgetFixture f;
    // Not paired, a computer: neither is a widget phone.
    f.connect({.id = kA, .name = "Pixel", .pairing = Pairing::none});
    f.connect({.id = kB, .name = "Laptop", .type = DeviceType::laptop});
    f.model().publish();
    EXPECT_FALSE(std::filesystem::exists(WidgetSnapshot::folder(f.support())));
    EXPECT_EQ(f.timelines->reloads, 0);
}

TEST(WidgetPublishingModel, APhoneOutOfReachKeepsItsChargeAndGoesLast) {
    WidgetFixture f;
    f.store({{{kC, "Alpha", false, 40, true, true, true}}});
    f.connect({.id = kA, .name = "Zulu", .type = DeviceType::tablet});
    f.battery(kA, 80, true);
    f.model().publish();
    EXPECT_EQ(f.written(), (std::vector<Phone>{{kA, "Zulu", true, 80, true, false, true},
                                               {kC, "Alpha", false, 40, false, true, false}}));
    EXPECT_EQ(f.timelines->reloads, 1);
    EXPECT_EQ(f.model().widgetSnapshot().phones, f.written());
}

TEST(WidgetPublishingModel, OrderPutsThePrimaryFirstThenConnectedThenNamesByNumber) {
    struct Case {
        const char* name;
        std::string selected;
        std::vector<std::string> order;
    } cases[] = {
        // "phone 2" and "Phone 10" are connected, "Phone 1" is out of reach.
        // A computer as the primary device is not listed and lifts no phone.
        {"a primary computer; numbers by value, case aside",
         kC,
         {"phone 2", "Phone 10", "Phone 1"}},
        {"the primary phone first", kB, {"Phone 10", "phone 2", "Phone 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetFixture f;
        f.store({{{"gone", "Phone 1", false, 5, false, true, true}}});
        f.app.defaults->set("selectedPhone", JSONValue(c.selected));
        f.connect({.id = kA, .name = "phone 2"});
        f.connect({.id = kB, .name = "Phone 10"});
        f.connect({.id = kC, .name = "Mac", .type = DeviceType::laptop});
        f.model().publish();
        EXPECT_EQ(f.order(), c.order);
    }
}

TEST(WidgetPublishingModel, OnlyAChangedListIsWrittenAndReloaded) {
    WidgetFixture f;
    f.connect({.id = kA, .name = "Pixel"});
    f.model().publish();
    EXPECT_EQ(f.timelines->reloads, 1);
    auto file = WidgetSnapshot::file(f.support());
    auto written = std::filesystem::last_write_time(file);

    f.model().publish();
    EXPECT_EQ(f.timelines->reloads, 1);
    EXPECT_EQ(std::filesystem::last_write_time(file), written);

    f.battery(kA, 51, false);
    f.model().publish();
    EXPECT_EQ(f.timelines->reloads, 2);
    f.battery(kA, 50, false);
    f.model().publish();
    EXPECT_EQ(f.timelines->reloads, 3);
    EXPECT_EQ(f.written().front().charge, 50);
    f.model().publish();
    EXPECT_EQ(f.timelines->reloads, 3);
}

TEST(WidgetPublishingModel, AListThatOnlyChangesOrderIsWrittenAndReloaded) {
    WidgetFixture f;
    f.connect({.id = kA, .name = "Alpha"});
    f.connect({.id = kB, .name = "Bravo"});
    f.model().publish();
    ASSERT_EQ(f.order(), (std::vector<std::string>{"Alpha", "Bravo"}));
    ASSERT_EQ(f.timelines->reloads, 1);

    // The same two phones, the other one now the primary device.
    f.app.defaults->set("selectedPhone", JSONValue(kB));
    f.model().publish();
    EXPECT_EQ(f.order(), (std::vector<std::string>{"Bravo", "Alpha"}));
    EXPECT_EQ(f.timelines->reloads, 2);
}

TEST(WidgetPublishingModel, AFailedWriteIsRetriedAtTheNextPublishAndLoggedOncePerRun) {
    WidgetFixture f;
    auto& model = f.model();
    // A file where the folder belongs: the write fails even for root.
    auto folder = WidgetSnapshot::folder(f.support());
    std::filesystem::create_directories(folder.parent_path());
    test::writeFile(folder, "");
    auto failures = [&] {
        size_t n = 0;
        for (const auto& line : f.app.log->messages(LogLevel::error))
            n += line.rfind("Could not save the widget's data: ", 0) == 0;
        return n;
    };

    f.connect({.id = kA, .name = "Pixel"});
    model.publish();
    model.publish();
    EXPECT_EQ(failures(), 1u);
    EXPECT_EQ(f.timelines->reloads, 0);
    EXPECT_TRUE(model.widgetSnapshot().phones.empty());

    std::filesystem::remove(folder);
    model.publish();
    EXPECT_EQ(f.written().size(), 1u);
    EXPECT_EQ(f.timelines->reloads, 1);

    // A new run of failures is logged again.
    std::filesystem::remove_all(folder);
    test::writeFile(folder, "");
    f.battery(kA, 20, false);
    model.publish();
    EXPECT_EQ(failures(), 2u);
}

TEST(WidgetPublishingUnpair, TheWidgetForgetsThePhoneConnectedOrNot) {
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        WidgetFixture f;
        f.store({{{kA, "Pixel", false, 30, false, false, false},
                  {kB, "Other", false, 60, false, false, false}}});
        auto& model = f.model();
        auto& trust = *model.components().trustStore;
        if (connected) {
            f.connect({.id = kA, .name = "Pixel"});
            model.publish();
        } else {
            trust.trust(kA, FakeDevice::certificate("device-b")->certificateDER());
        }
        int reloads = f.timelines->reloads;
        model.unpair(kA);
        EXPECT_EQ(f.timelines->reloads, reloads + 1);
        EXPECT_EQ(f.order(), std::vector<std::string>{"Other"});
        EXPECT_FALSE(trust.isTrusted(kA));
        // The republish after the unpair brings nothing back.
        model.publish();
        f.app.queue->runPending();
        EXPECT_EQ(f.order(), std::vector<std::string>{"Other"});
    }
}

TEST(WidgetPublishingUnpair, AFailedWriteStillReloadsAndTheNextPublishWrites) {
    WidgetFixture f;
    f.store({{{kA, "Pixel", false, 30, false, false, false}}});
    auto& model = f.model();
    auto folder = WidgetSnapshot::folder(f.support());
    std::filesystem::remove_all(folder);
    test::writeFile(folder, "");
    model.unpair(kA);
    EXPECT_EQ(f.timelines->reloads, 1);
    EXPECT_TRUE(model.widgetSnapshot().phones.empty());

    std::filesystem::remove(folder);
    model.publish();
    EXPECT_TRUE(std::filesystem::exists(WidgetSnapshot::file(f.support())));
    EXPECT_TRUE(f.written().empty());
    EXPECT_EQ(f.timelines->reloads, 2);
}

}  // namespace
}  // namespace widget_publishing_tests
}  // namespace pontil
