#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <atomic>
#include <limits>
#include <regex>
#include <thread>

#include "Pontil/BusIntents.h"
#include "Pontil/platform/linux/SingleInstance.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/SessionBus.h"

namespace pontil {
namespace {

using test::ChildProcess;

DeviceState device(std::string id, PairState state, DeviceType type = DeviceType::phone) {
    DeviceState d;
    d.id = id;
    d.name = "Name of " + id;
    d.pairState = state;
    d.isPaired = state == PairState::paired;
    d.type = type;
    return d;
}

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// The intents served on a private bus over a model stand-in, reached with
// the real client (pontil-ctl) and an independent one (gdbus).
class AppIntentsOverBus : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
        ASSERT_FALSE(bus.address().empty()) << bus.transcript();
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(bus.address()), QString::fromStdString(folder.path())));
        ASSERT_TRUE(connection->isConnected());
        AppIntents::Model m;
        m.devices = [this] { return devices; };
        m.primaryId = [this] { return primary; };
        m.ring = [this](const std::string& id) { done.push_back("ring " + id); };
        m.sendText = [this](const std::string& text, const std::string& id) {
            done.push_back("text " + text + " " + id);
        };
        m.sendFiles = [this](const std::vector<std::filesystem::path>& files,
                             const std::string& id) {
            sent = files;
            done.push_back("files " + id);
        };
        intents =
            std::make_shared<AppIntents>(std::move(m), queue, &workers, folder.path() / "tmp");
        busIntents = std::make_unique<BusIntents>(intents);
        instance = std::make_unique<SingleInstance>(*connection);
        ASSERT_EQ(instance->claim({}), SingleInstance::Claim::owner);
        instance->serve(BusIntents::kInterface, BusIntents::introspection(),
                        [this](const QDBusMessage& call, const QDBusConnection& c) {
                            busIntents->handle(call, c);
                        });
    }
    void TearDown() override {
        instance.reset();
        if (connection) QDBusConnection::disconnectFromBus(QString::fromStdString(folder.path()));
    }

    struct Run {
        int status = -1;
        std::string output;
    };
    // Runs a client to its end while this thread serves the bus; `input`
    // goes to its standard input.
    Run run(std::vector<std::string> command, const std::string& input = "") {
        std::vector<std::string> argv = {"env", bus.setting(), "INPUT=" + input,
                                         "sh",  "-c",          "printf %s \"$INPUT\" | \"$@\"",
                                         "sh"};
        argv.insert(argv.end(), command.begin(), command.end());
        Run result;
        std::atomic<bool> ended{false};
        std::thread client([&] {
            ChildProcess child(argv);
            auto status = child.waitForExit();
            result.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
            result.output = child.transcript();
            ended = true;
        });
        while (!ended) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            queue->runPending();
        }
        client.join();
        return result;
    }
    Run ctl(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), PONTIL_CTL_PROGRAM);
        return run(args, input);
    }
    Run gdbus(const std::string& method, std::vector<std::string> args) {
        std::vector<std::string> command = {"gdbus",
                                            "call",
                                            "--session",
                                            "--dest",
                                            "com.varnholt.pontil",
                                            "--object-path",
                                            "/com/varnholt/pontil",
                                            "--method",
                                            std::string(BusIntents::kInterface) + "." + method};
        command.insert(command.end(), args.begin(), args.end());
        return run(command);
    }

    test::TempFolder folder;
    test::SessionBus bus{folder.path()};
    WorkerPool workers{1};
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::unique_ptr<QDBusConnection> connection;
    std::shared_ptr<AppIntents> intents;
    std::unique_ptr<BusIntents> busIntents;
    std::unique_ptr<SingleInstance> instance;
    std::vector<DeviceState> devices;
    std::optional<std::string> primary;
    std::vector<std::string> done;
    std::vector<std::filesystem::path> sent;
};

const std::string kNoPhone = "No paired phone is connected to Pontil.\n";

TEST_F(AppIntentsOverBus, NoPhoneCarriesItsNameAndExactText) {
    const auto p1 = device("p1", PairState::paired), u = device("u", PairState::notPaired);
    struct Case {
        const char* what;
        std::optional<std::string> primary;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"an unpaired primary beside a paired phone", "u", {"ring"}},
        {"a chosen phone since unpaired", "p1", {"--phone", "u", "ring"}},
        {"a chosen phone gone", "p1", {"--phone", "gone", "send-text", "hi"}},
        {"no primary", std::nullopt, {"mirror"}},
        {"no phone before no battery", std::nullopt, {"battery"}},
        {"no phone before any file", std::nullopt, {"send-files", "-"}},
    };
    devices = {p1, u};
    for (const auto& c : cases) {
        primary = c.primary;
        auto result = ctl(c.args, "data");
        EXPECT_EQ(result.status, 1) << c.what << ": " << result.output;
        EXPECT_EQ(result.output, kNoPhone) << c.what;
    }
    EXPECT_TRUE(done.empty());
    EXPECT_FALSE(std::filesystem::exists(intents->copiesFolder()));
    primary = "u";
    auto named = gdbus("Ring", {""});
    EXPECT_NE(named.output.find("com.varnholt.pontil.Error.NoPhone: " + kNoPhone),
              std::string::npos)
        << named.output;
}

TEST_F(AppIntentsOverBus, ThePrimaryOrTheChosenPhoneIsActedOn) {
    devices = {device("p1", PairState::paired),
               device("c", PairState::paired, DeviceType::desktop)};
    primary = "p1";
    EXPECT_EQ(ctl({"ring"}).status, 0);
    EXPECT_EQ(ctl({"--phone", "c", "ring"}).status, 0);
    EXPECT_EQ(ctl({"send-text", "two words"}).status, 0);
    EXPECT_EQ(done, (std::vector<std::string>{"ring p1", "ring c", "text two words p1"}));
}

// The charge as kept, all 64 bits of it, through the client and over the bus.
TEST_F(AppIntentsOverBus, BatteryIsTheChargeAsKeptOrNoBattery) {
    const struct {
        int64_t charge;
        const char* printed;
    } cases[] = {
        {87, "87"},
        {0, "0"},
        {-1, "-1"},
        {4294967297, "4294967297"},  // 2^32 + 1: a 32-bit value would read 1
        {2147483648, "2147483648"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
    };
    auto p1 = device("p1", PairState::paired);
    primary = "p1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        p1.battery = BatteryStatus{c.charge};
        devices = {p1, device("p2", PairState::paired)};
        auto charge = ctl({"battery"});
        EXPECT_EQ(charge.status, 0);
        EXPECT_EQ(charge.output, std::string(c.printed) + "\n");
        EXPECT_EQ(gdbus("GetBattery", {""}).output, "(int64 " + std::string(c.printed) + ",)\n");
    }
    auto none = ctl({"--phone", "p2", "battery"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.output, "The phone hasn't reported its battery yet.\n");
    auto named = gdbus("GetBattery", {"p2"});
    EXPECT_NE(named.output.find("com.varnholt.pontil.Error.NoBattery"), std::string::npos)
        << named.output;
}

TEST_F(AppIntentsOverBus, PhonesArePairedDevicesInDeviceListOrder) {
    devices = {device("c", PairState::paired, DeviceType::laptop),
               device("u", PairState::notPaired), device("p1", PairState::paired),
               device("p2", PairState::paired)};
    EXPECT_EQ(ctl({"phones"}).output, "c\tName of c\np1\tName of p1\np2\tName of p2\n");
    EXPECT_EQ(ctl({"phones", "p2", "u", "nobody", "c"}).output, "c\tName of c\np2\tName of p2\n");
    EXPECT_EQ(gdbus("EntitiesFor", {"['p1']"}).output, "([('p1', 'Name of p1')],)\n");
}

TEST_F(AppIntentsOverBus, DataFromStandardInputGoesOutAsASafeCopy) {
    devices = {device("p1", PairState::paired)};
    primary = "p1";
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    const std::pair<std::string, std::function<bool(const std::string&)>> cases[] = {
        {"", [&](const std::string& n) { return std::regex_match(n, uuid); }},
        {".", [&](const std::string& n) { return std::regex_match(n, uuid); }},
        {"..", [&](const std::string& n) { return std::regex_match(n, uuid); }},
        {"../x", [](const std::string& n) { return n == "x"; }},
        {std::string(300, 'y'), [](const std::string& n) { return n.size() == 255; }},
    };
    for (const auto& [name, expected] : cases) {
        std::vector<std::string> args = {"send-files"};
        if (!name.empty()) args.insert(args.end(), {"--name", name});
        args.push_back("-");
        auto result = ctl(args, "bytes for " + name);
        ASSERT_EQ(result.status, 0) << result.output;
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].parent_path().parent_path(), intents->copiesFolder());
        EXPECT_TRUE(expected(sent[0].filename().string())) << sent[0];
        EXPECT_EQ(test::readFile(sent[0]), "bytes for " + name);
    }
    // Two runs with one name keep two copies.
    ASSERT_EQ(ctl({"send-files", "--name", "same", "-"}, "one").status, 0);
    const auto one = sent.at(0);
    ASSERT_EQ(ctl({"send-files", "--name", "same", "-"}, "two").status, 0);
    EXPECT_NE(sent.at(0), one);
    EXPECT_EQ(sent.at(0).filename(), "same");
    EXPECT_EQ(test::readFile(one), "one");
    EXPECT_EQ(test::readFile(sent.at(0)), "two");
    // A path goes as the absolute path, before the data.
    test::writeFile(folder.path() / "a.txt", "a");
    auto both = run({"sh", "-c", "cd \"$1\" && \"$2\" send-files a.txt -", "sh",
                     folder.path().string(), PONTIL_CTL_PROGRAM},
                    "b");
    ASSERT_EQ(both.status, 0) << both.output;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], folder.path() / "a.txt");
    EXPECT_EQ(test::readFile(sent[1]), "b");
}

// What cannot be sent fails at once with a one-line reason, from the client
// and from the running program alike, and nothing goes out.
TEST_F(AppIntentsOverBus, SendFilesRefusesMissingFilesFoldersAndUnknownDevices) {
    devices = {device("p1", PairState::paired)};
    primary = "p1";
    const auto dir = folder.path() / "a folder";
    std::filesystem::create_directories(dir);
    const auto missing = (folder.path() / "missing.txt").string();
    test::writeFile(folder.path() / "ok.txt", "ok");
    const auto ok = (folder.path() / "ok.txt").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {"a missing file", {"send-files", ok, missing}, "No such file: " + missing + "\n"},
        {"a folder",
         {"send-files", dir.string()},
         "Not a file: " + dir.string() + " is a folder\n"},
        {"an unknown device", {"--phone", "nobody", "send-files", ok}, kNoPhone},
    };
    for (const auto& c : cases) {
        auto result = ctl(c.args);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.output, c.reason) << c.what;
    }
    // The program checks too, for callers other than pontil-ctl.
    auto direct = gdbus("SendFiles", {"['" + missing + "']", "[]", ""});
    EXPECT_NE(direct.status, 0);
    EXPECT_NE(direct.output.find("No such file: " + missing), std::string::npos) << direct.output;
    EXPECT_TRUE(done.empty());
}

TEST_F(AppIntentsOverBus, CallsOfTheWrongShapeAreRefusedAndServingGoesOn) {
    devices = {device("p1", PairState::paired)};
    primary = "p1";
    auto send = [&](const std::string& method, std::vector<std::string> args) {
        std::vector<std::string> command = {"dbus-send",
                                            "--session",
                                            "--print-reply",
                                            "--dest=com.varnholt.pontil",
                                            "/com/varnholt/pontil",
                                            method};
        command.insert(command.end(), args.begin(), args.end());
        return run(command);
    };
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"com.varnholt.pontil.Intents.SendFiles", {"string:/etc/passwd"}},
        {"com.varnholt.pontil.Intents.Ring", {}},
        {"com.varnholt.pontil.Intents.GetBattery", {"int32:1"}},
        {"com.varnholt.pontil.Intents.Pair", {"string:p1"}},
        {"org.freedesktop.Application.Open", {"string:pontil://open"}},
    };
    for (const auto& [method, args] : cases) {
        auto result = send(method, args);
        EXPECT_NE(result.status, 0) << method << ": " << result.output;
        EXPECT_NE(result.output.find("Error org.freedesktop.DBus.Error."), std::string::npos)
            << method << ": " << result.output;
    }
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(ctl({"ring"}).status, 0);
    EXPECT_EQ(done, std::vector<std::string>{"ring p1"});
}

}  // namespace
}  // namespace pontil
