#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "Pontil/core/AppIntents.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/core/CoreTestSupport.h"

namespace pontil {
namespace app_intents_tests {
namespace {

DeviceState device(std::string id, PairState state, DeviceType type = DeviceType::phone) {
    DeviceState d;
    d.id = id;
    d.name = "Name of " + id;
    d.pairState = state;
    d.isPaired = state == PairState::paired;
    d.type = type;
    return d;
}

// The intents over a model stand-in that lists devices and writes down the
// operations it was asked for.
class AppIntentsTest : public ::testing::Test {
  protected:
    AppIntentsTest() {
        AppIntents::Model m;
        m.devices = [this] { return devices; };
        m.primaryId = [this] { return primary; };
        m.ring = [this](const std::string& id) { done.push_back("ring " + id); };
        m.sendClipboard = [this](const std::string& id) { done.push_back("clipboard " + id); };
        m.mirror = [this](const std::string& id) { done.push_back("mirror " + id); };
        m.sendText = [this](const std::string& text, const std::string& id) {
            done.push_back("text " + text + " " + id);
        };
        m.sendFiles = [this](const std::vector<std::filesystem::path>& files,
                             const std::string& id) {
            sent.push_back(files);
            done.push_back("files " + id);
        };
        intents = std::make_unique<AppIntents>(std::move(m), queue, &workers, folder.path());
    }

    // Runs sendFiles to its end; the outcome.
    AppIntents::Outcome sendFiles(std::vector<std::filesystem::path> paths,
                                  std::vector<AppIntents::PathlessFile> data,
                                  const AppIntents::Phone& phone = std::nullopt) {
        std::optional<AppIntents::Outcome> outcome;
        intents->sendFiles(std::move(paths), std::move(data), phone,
                           [&](AppIntents::Outcome o) { outcome = o; });
        EXPECT_TRUE(test::waitFor([&] {
            queue->runPending();
            return outcome.has_value();
        }));
        return outcome.value_or(IntentError::noPhone());
    }

    // A pipe's read end that gives `bytes`, then its end.
    static int pipeWith(const std::string& bytes) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fds[1]);
        return fds[0];
    }

    static bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

    test::TempFolder folder;
    WorkerPool workers{1};
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::vector<DeviceState> devices;
    std::optional<std::string> primary;
    std::vector<std::string> done;
    std::vector<std::vector<std::filesystem::path>> sent;
    std::unique_ptr<AppIntents> intents;
};

TEST_F(AppIntentsTest, EveryIntentActsOnTheResolvedPhoneOrFailsWithNoPhone) {
    struct Case {
        const char* what;
        std::vector<DeviceState> devices;
        std::optional<std::string> primary;
        AppIntents::Phone chosen;
        std::optional<std::string> resolved;  // none: noPhone
    };
    const auto p1 = device("p1", PairState::paired), p2 = device("p2", PairState::paired),
               u = device("u", PairState::notPaired), asked = device("a", PairState::requested);
    const Case cases[] = {
        {"two paired, none chosen: the primary", {p1, p2}, "p2", std::nullopt, "p2"},
        {"an empty choice is no choice", {p1, p2}, "p1", std::string(), "p1"},
        {"a chosen paired phone", {p1, p2}, "p1", "p2", "p2"},
        {"no primary", {}, std::nullopt, std::nullopt, std::nullopt},
        {"an unpaired primary beside a paired phone", {p1, u}, "u", std::nullopt, std::nullopt},
        {"a chosen phone since unpaired, still connected", {p1, u}, "p1", "u", std::nullopt},
        {"a phone asked to pair is not paired yet", {asked, p1}, "p1", "a", std::nullopt},
        {"a chosen phone gone", {p1}, "p1", "gone", std::nullopt},
        {"a primary gone", {p1}, "gone", std::nullopt, std::nullopt},
        {"a computer", {device("c", PairState::paired, DeviceType::laptop)}, "c", "c", "c"},
    };
    for (const auto& c : cases) {
        devices = c.devices;
        primary = c.primary;
        for (size_t i = 0; i < c.devices.size(); ++i) devices[i].battery = BatteryStatus{50};
        done.clear();
        std::vector<AppIntents::Outcome> outcomes = {
            intents->ring(c.chosen), intents->sendClipboard(c.chosen),
            intents->sendText("hi", c.chosen), intents->mirror(c.chosen)};
        auto battery = intents->battery(c.chosen);
        if (!c.resolved) {
            for (const auto& o : outcomes) {
                ASSERT_TRUE(o.has_value()) << c.what;
                EXPECT_EQ(o->kind, IntentError::Kind::noPhone) << c.what;
                EXPECT_EQ(o->message, "No paired phone is connected to Pontil.") << c.what;
            }
            ASSERT_TRUE(std::holds_alternative<IntentError>(battery)) << c.what;
            EXPECT_EQ(std::get<IntentError>(battery), IntentError::noPhone()) << c.what;
            EXPECT_TRUE(done.empty()) << c.what;
            continue;
        }
        for (const auto& o : outcomes) EXPECT_FALSE(o.has_value()) << c.what;
        const auto& id = *c.resolved;
        EXPECT_EQ(done, (std::vector<std::string>{"ring " + id, "clipboard " + id, "text hi " + id,
                                                  "mirror " + id}))
            << c.what;
        EXPECT_EQ(std::get<int64_t>(battery), 50) << c.what;
    }
}

TEST_F(AppIntentsTest, TheTextGoesUnchanged) {
    devices = {device("p1", PairState::paired)};
    primary = "p1";
    EXPECT_FALSE(intents->sendText("  two\nlines  ", std::nullopt));
    EXPECT_EQ(done, std::vector<std::string>{"text   two\nlines   p1"});
}

TEST_F(AppIntentsTest, BatteryIsTheChargeOrNoBattery) {
    auto p1 = device("p1", PairState::paired);
    p1.battery = BatteryStatus{87};
    devices = {p1, device("p2", PairState::paired)};
    primary = "p1";
    EXPECT_EQ(std::get<int64_t>(intents->battery(std::nullopt)), 87);
    auto none = intents->battery("p2");
    ASSERT_TRUE(std::holds_alternative<IntentError>(none));
    EXPECT_EQ(std::get<IntentError>(none).kind, IntentError::Kind::noBattery);
    EXPECT_EQ(std::get<IntentError>(none).message, "The phone hasn't reported its battery yet.");
}

// The messages name the device the intent reached by its own kind; with no
// device to name they speak of a phone.
TEST_F(AppIntentsTest, MessagesNameTheDevicesOwnKind) {
    struct Case {
        DeviceType type;
        const char* noPhone;
        const char* noBattery;
    };
    const Case cases[] = {
        {DeviceType::phone, "No paired phone is connected to Pontil.",
         "The phone hasn't reported its battery yet."},
        {DeviceType::tablet, "No paired tablet is connected to Pontil.",
         "The tablet hasn't reported its battery yet."},
        {DeviceType::laptop, "No paired computer is connected to Pontil.",
         "The computer hasn't reported its battery yet."},
        {DeviceType::desktop, "No paired computer is connected to Pontil.",
         "The computer hasn't reported its battery yet."},
        {DeviceType::tv, "No paired TV is connected to Pontil.",
         "The TV hasn't reported its battery yet."},
    };
    for (const auto& c : cases) {
        const std::string what(c.type.rawValue());
        devices = {device("d", PairState::paired, c.type),
                   device("u", PairState::notPaired, c.type)};
        primary = "d";
        auto battery = intents->battery(std::nullopt);
        ASSERT_TRUE(std::holds_alternative<IntentError>(battery)) << what;
        EXPECT_EQ(std::get<IntentError>(battery).message, c.noBattery) << what;
        auto refused = intents->ring("u");
        ASSERT_TRUE(refused.has_value()) << what;
        EXPECT_EQ(refused->message, c.noPhone) << what;
    }
    devices = {};
    primary = std::nullopt;
    EXPECT_EQ(intents->ring(std::nullopt)->message, "No paired phone is connected to Pontil.");
    EXPECT_EQ(intents->ring("gone")->message, "No paired phone is connected to Pontil.");
}

TEST_F(AppIntentsTest, EntitiesArePairedDevicesOfAnyTypeInDeviceListOrder) {
    devices = {device("c", PairState::paired, DeviceType::desktop),
               device("u", PairState::notPaired), device("p1", PairState::paired),
               device("a", PairState::requestedByPeer), device("p2", PairState::paired)};
    using E = AppIntents::Entity;
    EXPECT_EQ(intents->paired(),
              (std::vector<E>{{"c", "Name of c"}, {"p1", "Name of p1"}, {"p2", "Name of p2"}}));
    // The device list's order, not the request's; unknown and unpaired ids
    // are dropped.
    EXPECT_EQ(intents->entities({"p2", "nobody", "u", "c"}),
              (std::vector<E>{{"c", "Name of c"}, {"p2", "Name of p2"}}));
    EXPECT_TRUE(intents->entities({}).empty());
    devices.clear();
    EXPECT_TRUE(intents->paired().empty());
}

TEST_F(AppIntentsTest, PathlessFilesAreCopiedInsideANewPrivateFolderPerRun) {
    devices = {device("p1", PairState::paired)};
    primary = "p1";
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    struct Case {
        std::string name;
        std::function<bool(const std::string&)> expected;
    };
    const std::string longName = std::string(296, 'n') + ".txt";
    const Case cases[] = {
        {"", [&](const std::string& n) { return std::regex_match(n, uuid); }},
        {".", [&](const std::string& n) { return std::regex_match(n, uuid); }},
        {"..", [&](const std::string& n) { return std::regex_match(n, uuid); }},
        {"../x", [](const std::string& n) { return n == "x"; }},
        {"/etc/passwd", [](const std::string& n) { return n == "passwd"; }},
        {std::string("a\0b", 3), [](const std::string& n) { return n == "a_b"; }},
        {longName, [](const std::string& n) { return n.size() <= 255 && n.ends_with(".txt"); }},
        {"report.pdf", [](const std::string& n) { return n == "report.pdf"; }},
    };
    for (const auto& c : cases) {
        sent.clear();
        int fd = pipeWith("data of " + c.name);
        ASSERT_FALSE(sendFiles({}, {{c.name, fd}})) << c.name;
        EXPECT_FALSE(isOpen(fd)) << "the descriptor is closed";
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].size(), 1u);
        const auto& copy = sent[0][0];
        // Inside a run folder of its own, inside the copies' folder.
        EXPECT_EQ(copy.parent_path().parent_path(), intents->copiesFolder()) << c.name;
        EXPECT_TRUE(c.expected(copy.filename().string())) << c.name << " -> " << copy;
        EXPECT_EQ(test::readFile(copy), "data of " + c.name);
        EXPECT_EQ(test::permissions(copy), 0600u);
        EXPECT_EQ(test::permissions(copy.parent_path()), 0700u);
    }
    EXPECT_EQ(test::permissions(intents->copiesFolder()), 0700u);
}

TEST_F(AppIntentsTest, TwoRunsWithOneNameKeepTwoCopies) {
    devices = {device("p1", PairState::paired)};
    primary = "p1";
    ASSERT_FALSE(sendFiles({}, {{"same.txt", pipeWith("first")}}));
    ASSERT_FALSE(sendFiles({}, {{"same.txt", pipeWith("second")}}));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0][0], sent[1][0]);
    EXPECT_EQ(test::readFile(sent[0][0]), "first");
    EXPECT_EQ(test::readFile(sent[1][0]), "second");
    // And one run with the name twice keeps both too.
    ASSERT_FALSE(sendFiles({}, {{"twice", pipeWith("a")}, {"twice", pipeWith("b")}}));
    ASSERT_EQ(sent[2].size(), 2u);
    EXPECT_EQ(test::readFile(sent[2][0]), "a");
    EXPECT_EQ(test::readFile(sent[2][1]), "b");
}

TEST_F(AppIntentsTest, PathsGoUnchangedBeforeTheCopies) {
    devices = {device("p1", PairState::paired), device("p2", PairState::paired)};
    primary = "p1";
    const auto data = folder.path() / "data";
    for (const char* name : {"a b.txt", "c", "e"}) test::writeFile(data / name, name);
    ASSERT_FALSE(sendFiles({data / "a b.txt", data / "c"}, {{"d", pipeWith("d")}}, "p2"));
    ASSERT_EQ(done, std::vector<std::string>{"files p2"});
    ASSERT_EQ(sent[0].size(), 3u);
    EXPECT_EQ(sent[0][0], data / "a b.txt");
    EXPECT_EQ(sent[0][1], data / "c");
    EXPECT_EQ(sent[0][2].filename(), "d");
    // Paths alone touch no folder.
    ASSERT_FALSE(sendFiles({data / "e"}, {}));
    EXPECT_EQ(sent[1], std::vector<std::filesystem::path>{data / "e"});
}

// A path that cannot go as a file fails before anything is copied or sent.
TEST_F(AppIntentsTest, MissingFilesAndFoldersAreRefusedBeforeAnyCopy) {
    devices = {device("p1", PairState::paired)};
    primary = "p1";
    const auto data = folder.path() / "data";
    test::writeFile(data / "ok", "ok");
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {data / "missing", "No such file: " + (data / "missing").string()},
        {data, "Not a file: " + data.string() + " is a folder"},
        {"/dev/null", "Not a file: /dev/null"},
    };
    for (const auto& [path, message] : cases) {
        int fd = pipeWith("x");
        auto outcome = sendFiles({data / "ok", path}, {{"x", fd}});
        ASSERT_TRUE(outcome) << path;
        EXPECT_EQ(outcome->kind, IntentError::Kind::fileSystem);
        EXPECT_EQ(outcome->message, message);
        EXPECT_FALSE(isOpen(fd));
    }
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(std::filesystem::exists(intents->copiesFolder()));
}

TEST_F(AppIntentsTest, NoPhoneTouchesNoFileAndAWriteErrorSendsNothing) {
    devices = {device("u", PairState::notPaired)};
    primary = "u";
    test::writeFile(folder.path() / "a", "a");
    int fd = pipeWith("x");
    auto outcome = sendFiles({folder.path() / "a"}, {{"x", fd}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, IntentError::Kind::noPhone);
    EXPECT_FALSE(isOpen(fd));
    EXPECT_FALSE(std::filesystem::exists(intents->copiesFolder()));

    // The copies' folder cannot be made: a file stands in its way.
    devices = {device("p1", PairState::paired)};
    primary = "p1";
    test::writeFile(intents->copiesFolder(), "in the way");
    outcome = sendFiles({folder.path() / "a"}, {{"x", pipeWith("x")}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, IntentError::Kind::fileSystem);
    EXPECT_NE(outcome->message.find("Pontil Shortcuts"), std::string::npos) << outcome->message;
    EXPECT_TRUE(sent.empty());

    // The data cannot be read: the run leaves nothing behind.
    std::filesystem::remove(intents->copiesFolder());
    int unreadable = ::open(folder.path().c_str(), O_WRONLY | O_CLOEXEC | O_PATH);
    outcome = sendFiles({}, {{"good", pipeWith("g")}, {"bad", unreadable}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, IntentError::Kind::fileSystem);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(std::filesystem::is_empty(intents->copiesFolder()));
}

}  // namespace
}  // namespace app_intents_tests
}  // namespace pontil
