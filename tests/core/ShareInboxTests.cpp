#include <gtest/gtest.h>

#include <fstream>

#include "Pontil/core/ShareInbox.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace share_inbox_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kId = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// The inbox over a virtual clock, a model that logs what it is asked with
// the time it was asked, and a picker that logs what it shows.
class ShareInboxTest : public ::testing::Test {
  protected:
    struct Picker : SharePicking {
        explicit Picker(ShareInboxTest& test) : test(test) {}
        void show(const ShareRequest& request) override {
            test.calls.push_back(test.at() + " show " + ::testing::PrintToString(request.texts));
        }
        ShareInboxTest& test;
    };

    void SetUp() override {
        fs::create_directories(ShareRequest::attachments(shares));
        // As the send-to command leaves it: the user's alone.
        fs::permissions(shares, fs::perms::owner_all);
        ShareInbox::Model model;
        model.primaryId = [this] { return primary; };
        model.devices = [this] { return devices; };
        model.sendFiles = [this](const std::vector<fs::path>& files, const std::string& id) {
            std::string names;
            for (const auto& f : files) names += f.filename().string() + ",";
            calls.push_back(at() + " files " + names + " to " + id);
        };
        model.sendText = [this](const std::string& text, const std::string& id) {
            calls.push_back(at() + " text " + text + " to " + id);
        };
        model.pontDrop = [this](const std::vector<fs::path>& files,
                                const std::optional<std::string>& text, const std::string& id) {
            calls.push_back(at() + " drop " + std::to_string(files.size()) + " files, " +
                            (text ? "\"" + *text + "\"" : "no text") + " to " + id);
        };
        inbox = ShareInbox::create(queue, shares, model);
        inbox->setPickerFactory([this](ShareInbox&) {
            ++pickersMade;
            return std::make_unique<Picker>(*this);
        });
    }

    std::string at() const {
        return std::to_string(
                   std::chrono::duration_cast<std::chrono::milliseconds>(queue->now()).count()) +
               "ms";
    }

    fs::path attach(const std::string& name) {
        auto file = ShareRequest::attachments(shares) / name / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << name;
        return file;
    }

    // Saves a record as the send-to command does and opens its URL.
    void handOver(std::vector<fs::path> files, std::vector<std::string> texts) {
        ShareRequest request;
        request.files = std::move(files);
        request.texts = std::move(texts);
        inbox->open(request.save(shares));
    }

    static DeviceState device(std::string id, PairState state) {
        DeviceState d;
        d.id = std::move(id);
        d.name = "Phone " + d.id;
        d.pairState = state;
        d.isPaired = state == PairState::paired;
        return d;
    }

    // Runs the clock in 100 ms steps to `until`.
    void runTo(std::chrono::milliseconds until) {
        queue->runPending();
        while (queue->now() < until) queue->advance(100ms);
    }

    test::TempFolder temp;
    fs::path shares = temp / "Shares";
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::optional<std::string> primary;
    std::vector<DeviceState> devices;
    std::vector<std::string> calls;
    int pickersMade = 0;
    std::shared_ptr<ShareInbox> inbox;
};

TEST_F(ShareInboxTest, PairedFocusGetsFilesThenTextsAtOnce) {
    primary = "p1";
    devices = {device("u1", PairState::notPaired), device("p1", PairState::paired)};
    handOver({attach("a.jpg"), attach("b.pdf")}, {"one", "https://example.org"});
    runTo(5s);
    EXPECT_EQ(calls, (std::vector<std::string>{"0ms files a.jpg,b.pdf, to p1", "0ms text one to p1",
                                               "0ms text https://example.org to p1"}));
}

TEST_F(ShareInboxTest, DeviceThatConnectsLaterIsFoundAtTheNextLook) {
    queue->postAfter(1200ms, [this] {
        primary = "p1";
        devices = {device("p1", PairState::paired)};
    });
    handOver({}, {"hello"});
    runTo(5s);
    EXPECT_EQ(calls, std::vector<std::string>{"1500ms text hello to p1"});
}

TEST_F(ShareInboxTest, NoDeviceReachesThePickerAfterThreeSeconds) {
    handOver({attach("a.jpg")}, {"hello"});
    runTo(2900ms);
    EXPECT_TRUE(calls.empty());
    runTo(5s);
    EXPECT_EQ(calls, std::vector<std::string>{"3000ms show { \"hello\" }"});
}

TEST_F(ShareInboxTest, UnpairedFocusGetsOneOfferWithTheChosenText) {
    primary = "u1";
    devices = {device("u1", PairState::notPaired)};
    handOver({attach("a.jpg"), attach("b.pdf")}, {"first", "https://example.org/x", "third"});
    runTo(5s);
    EXPECT_EQ(calls, std::vector<std::string>{"0ms drop 2 files, \"https://example.org/x\" to u1"});
}

TEST_F(ShareInboxTest, FocusMissingFromTheDeviceListGoesToThePicker) {
    primary = "gone";
    devices = {device("p1", PairState::paired)};
    handOver({}, {"hello"});
    runTo(5s);
    EXPECT_EQ(calls, std::vector<std::string>{"0ms show { \"hello\" }"});
}

TEST_F(ShareInboxTest, TwoHandOversBothReachOnePickerTheLaterLast) {
    handOver({}, {"first"});
    runTo(1s);
    handOver({}, {"second"});
    runTo(6s);
    EXPECT_EQ(calls, (std::vector<std::string>{"3000ms show { \"first\" }",
                                               "4000ms show { \"second\" }"}));
    EXPECT_EQ(pickersMade, 1);
}

TEST_F(ShareInboxTest, NothingHappensForEmptyOrUnreadableHandOvers) {
    handOver({}, {});
    inbox->open("pontil://share/not-a-uuid");
    inbox->open(std::string("pontil://share/") + kId);
    // A record whose only file lies outside Attachments.
    auto outside = temp / "outside.txt";
    std::ofstream(outside) << "x";
    handOver({outside}, {});
    EXPECT_EQ(queue->size(), 0u);
    runTo(5s);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(ShareInboxTest, WithoutAPickerTheHandOverIsDropped) {
    inbox->setPickerFactory({});
    handOver({}, {"hello"});
    runTo(5s);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(queue->size(), 0u);
}

TEST_F(ShareInboxTest, InboxGoneWhileLookingEndsTheHandOver) {
    handOver({}, {"hello"});
    runTo(1s);
    inbox.reset();
    primary = "p1";
    devices = {device("p1", PairState::paired)};
    runTo(5s);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace share_inbox_tests
}  // namespace pontil
