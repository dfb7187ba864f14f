#include <gtest/gtest.h>

#include "Pontil/core/SharePicker.h"
#include "Pontil/share/SharePickerLook.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using Stage = PontDropSend::Stage;

DeviceState device(std::string id, PairState state, bool canPontDrop = true) {
    DeviceState d;
    d.id = id;
    d.name = "Device " + id;
    d.type = DeviceType::phone;
    d.pairState = state;
    d.isPaired = state == PairState::paired;
    d.canPontDrop = canPontDrop;
    return d;
}

// The model as the picker sees it: published members it can subscribe to,
// the connected devices, and a record of what it was asked to do.
struct FakeModel : SharePicker::Model {
    Published<std::optional<std::string>> primary;
    Published<std::map<std::string, PontDropSend>> sends;
    Published<std::vector<DeviceState>> connected;
    std::vector<std::string> calls;

    Published<std::optional<std::string>>* primaryId() override { return &primary; }
    Published<std::map<std::string, PontDropSend>>* pontDropSends() override { return &sends; }
    Published<std::vector<DeviceState>>* devices() override { return &connected; }
    bool pontDrop(const std::vector<std::filesystem::path>& files,
                  const std::optional<std::string>& text, const std::string& id) override {
        calls.push_back("pontDrop " + id + " " + std::to_string(files.size()) + " " +
                        text.value_or("-"));
        bool found = false;
        for (const auto& d : *connected) found = found || d.id == id;
        if (!found) return false;
        // The app model drops the earlier entry at once; the offer reports
        // "waiting" later, from the plugin.
        auto now = *sends;
        now.erase(id);
        sends = now;
        return true;
    }
    void cancelPontDrop(const std::string& id) override {
        calls.push_back("cancel " + id);
        auto now = *sends;
        if (now.erase(id) == 0) return;
        sends = now;
    }
    void send(const ShareRequest&, const DeviceState& d) override {
        calls.push_back("send " + d.id);
    }

    void report(const std::string& id, Stage stage, std::string offer = "o1") {
        auto now = *sends;
        now[id] = PontDropSend{offer, stage, std::nullopt, std::nullopt};
        sends = now;
    }
    // A publish as the model makes it: the primary id first, then the
    // devices.
    void publish(std::optional<std::string> id, std::vector<DeviceState> list) {
        primary = std::move(id);
        connected = std::move(list);
    }
};

struct FakeWindow : SharePicker::Window {
    int presented = 0;
    int closed = 0;
    SharePicker* picker = nullptr;
    void present() override { ++presented; }
    void close() override {
        ++closed;
        if (picker) picker->windowClosed();
    }
    void changed() override {}
};

class SharePickerFixture : public testing::Test {
  protected:
    void SetUp() override {
        auto owned = std::make_unique<FakeModel>();
        model = owned.get();
        picker = std::make_unique<SharePicker>(std::move(owned), queue, [q = queue] {
            return std::chrono::steady_clock::time_point(q->now());
        });
        window = std::make_shared<FakeWindow>();
        window->picker = picker.get();
        picker->setWindow(window);
        request.files = {"/a/IMG_1.jpg"};
    }

    void after(std::chrono::milliseconds step) {
        queue->advance(step);
        queue->runPending();
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    FakeModel* model = nullptr;
    std::unique_ptr<SharePicker> picker;
    std::shared_ptr<FakeWindow> window;
    ShareRequest request;
};

TEST_F(SharePickerFixture, PairedPickSaysSentAndClosesLater) {
    auto phone = device("p", PairState::paired);
    model->connected = {phone};
    picker->show(request);
    EXPECT_EQ(window->presented, 1);
    picker->pick(phone);
    EXPECT_EQ(model->calls, (std::vector<std::string>{"send p"}));
    EXPECT_EQ(SharePickerLook::status(true, picker->sentTo() == "p", picker->offerFor("p")),
              "Sent");
    EXPECT_EQ(SharePickerLook::trailing(true, true, std::nullopt),
              SharePickerLook::Trailing::sentMark);
    // A second click in the meantime does nothing.
    picker->pick(phone);
    EXPECT_EQ(model->calls.size(), 1u);
    after(1199ms);
    EXPECT_EQ(window->closed, 0);
    after(1ms);
    EXPECT_EQ(window->closed, 1);
    EXPECT_FALSE(picker->isWatching());
}

TEST_F(SharePickerFixture, UnpairedPickAsksThenClosesOnSent) {
    auto other = device("u", PairState::notPaired);
    model->connected = {other};
    picker->show(request);
    picker->pick(other);
    EXPECT_TRUE(picker->isAsking());
    EXPECT_EQ(model->calls, (std::vector<std::string>{"pontDrop u 1 -"}));
    model->report("u", Stage::waiting);
    EXPECT_EQ(SharePickerLook::trailing(false, true, picker->offerFor("u")),
              SharePickerLook::Trailing::stopAsking);
    model->report("u", Stage::sending);
    EXPECT_TRUE(picker->isAsking());
    model->report("u", Stage::sent);
    EXPECT_FALSE(picker->isAsking());
    EXPECT_TRUE(picker->isDone());
    after(1200ms);
    EXPECT_EQ(window->closed, 1);
}

struct AskEnd {
    const char* name;
    std::function<void(FakeModel&, SharePicker&)> end;
};

class SharePickerAskEnds : public SharePickerFixture, public testing::WithParamInterface<AskEnd> {};

// After these the window stays open and any row may be picked again.
TEST_P(SharePickerAskEnds, AllowsAnotherPick) {
    auto first = device("u", PairState::notPaired);
    auto second = device("v", PairState::notPaired);
    model->connected = {first, second};
    picker->show(request);
    picker->pick(first);
    model->report("u", Stage::waiting);
    picker->pick(second);  // refused while asking
    EXPECT_EQ(model->calls.size(), 1u);
    GetParam().end(*model, *picker);
    EXPECT_FALSE(picker->isAsking());
    EXPECT_FALSE(picker->isDone());
    picker->pick(second);
    EXPECT_EQ(model->calls.back(), "pontDrop v 1 -");
    after(5s);
    EXPECT_EQ(window->closed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    SharePicker, SharePickerAskEnds,
    testing::Values(
        AskEnd{"declined", [](FakeModel& m, SharePicker&) { m.report("u", Stage::declined); }},
        AskEnd{"noAnswer", [](FakeModel& m, SharePicker&) { m.report("u", Stage::noAnswer); }},
        AskEnd{"failed", [](FakeModel& m, SharePicker&) { m.report("u", Stage::failed); }},
        AskEnd{"stopAsking", [](FakeModel&, SharePicker& p) { p.stopAsking("u"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharePickerFixture, DeclinedRowShowsTheWarning) {
    auto other = device("u", PairState::notPaired);
    model->connected = {other};
    picker->show(request);
    picker->pick(other);
    model->report("u", Stage::declined);
    EXPECT_EQ(SharePickerLook::status(false, true, picker->offerFor("u")), "Declined");
    EXPECT_EQ(SharePickerLook::trailing(false, true, picker->offerFor("u")),
              SharePickerLook::Trailing::failedMark);
}

// The device being asked leaves the list: its offer can no longer be seen
// or stopped from the window, so picking another device withdraws it and
// goes ahead. While it is still listed, other picks wait.
TEST_F(SharePickerFixture, AskedDeviceLeavingLetsAnotherBePicked) {
    for (Stage stage : {Stage::waiting, Stage::sending}) {
        SetUp();
        auto asked = device("u", PairState::notPaired);
        auto other = device("v", PairState::notPaired);
        model->connected = {asked, other};
        picker->show(request);
        picker->pick(asked);
        model->report("u", stage);
        model->connected = {other};
        EXPECT_TRUE(picker->isAsking());
        picker->pick(other);
        EXPECT_EQ(model->calls,
                  (std::vector<std::string>{"pontDrop u 1 -", "cancel u", "pontDrop v 1 -"}));
        EXPECT_TRUE(picker->isAsking());
        EXPECT_EQ(picker->sentTo(), "v");
    }
}

TEST_F(SharePickerFixture, PickOfAGoneDeviceLeavesAskingAtOnce) {
    picker->show(request);
    picker->pick(device("gone", PairState::notPaired));
    EXPECT_FALSE(picker->isAsking());
    auto other = device("u", PairState::notPaired);
    model->connected = {other};
    picker->pick(other);
    EXPECT_TRUE(picker->isAsking());
}

TEST_F(SharePickerFixture, PrimaryDeviceIsPickedWithinTenSeconds) {
    struct Case {
        std::chrono::milliseconds at;
        bool picks;
    };
    for (auto c : {Case{4s, true}, Case{9999ms, true}, Case{10s, false}, Case{12s, false}}) {
        SetUp();
        picker->show(request);
        after(c.at);
        // The id is announced before the list holds the device; the pick
        // reads the list once the publish is through.
        model->publish("p", {device("p", PairState::paired)});
        queue->runPending();
        EXPECT_EQ(!model->calls.empty(), c.picks) << c.at.count();
        if (!c.picks) continue;
        EXPECT_EQ(model->calls, (std::vector<std::string>{"send p"}));
        after(1200ms);
        EXPECT_EQ(window->closed, 1);
    }
}

TEST_F(SharePickerFixture, PrimaryAlreadyThereAtShowIsPicked) {
    model->publish("p", {device("p", PairState::paired)});
    picker->show(request);
    EXPECT_EQ(model->calls, (std::vector<std::string>{"send p"}));
}

TEST_F(SharePickerFixture, NoAutomaticPickAfterAUserPick) {
    auto other = device("u", PairState::notPaired);
    model->connected = {other};
    picker->show(request);
    picker->pick(other);
    model->report("u", Stage::declined);
    model->publish("p", {other, device("p", PairState::paired)});
    queue->runPending();
    EXPECT_EQ(model->calls, (std::vector<std::string>{"pontDrop u 1 -"}));
}

TEST_F(SharePickerFixture, NewShowCancelsAPendingClose) {
    auto phone = device("p", PairState::paired);
    model->connected = {phone};
    picker->show(request);
    picker->pick(phone);
    after(600ms);
    ShareRequest next;
    next.texts = {"hello"};
    picker->show(next);
    EXPECT_EQ(window->presented, 2);
    EXPECT_EQ(picker->sentTo(), std::nullopt);
    EXPECT_FALSE(picker->isDone());
    after(5s);
    EXPECT_EQ(window->closed, 0);
    EXPECT_EQ(picker->request(), next);
}

TEST_F(SharePickerFixture, NewShowWithdrawsAWaitingOffer) {
    auto other = device("u", PairState::notPaired);
    model->connected = {other};
    picker->show(request);
    picker->pick(other);
    model->report("u", Stage::waiting);
    picker->show(request);
    EXPECT_EQ(model->calls.back(), "cancel u");
    EXPECT_FALSE(picker->isAsking());
}

TEST_F(SharePickerFixture, ClosingWithdrawsAWaitingOrSendingOffer) {
    for (Stage stage : {Stage::waiting, Stage::sending}) {
        SetUp();
        auto other = device("u", PairState::notPaired);
        model->connected = {other};
        picker->show(request);
        picker->pick(other);
        model->report("u", stage);
        window->close();
        EXPECT_EQ(model->calls.back(), "cancel u");
        EXPECT_FALSE(picker->isAsking());
        EXPECT_EQ(picker->sentTo(), std::nullopt);
        // Nothing is followed after the close.
        model->report("u", Stage::sent);
        EXPECT_FALSE(picker->isDone());
    }
}

TEST_F(SharePickerFixture, ClosingAfterAFinishedOfferCancelsNothing) {
    auto other = device("u", PairState::notPaired);
    model->connected = {other};
    picker->show(request);
    picker->pick(other);
    model->report("u", Stage::declined);
    window->close();
    EXPECT_EQ(model->calls, (std::vector<std::string>{"pontDrop u 1 -"}));
}

TEST(SharePicker, TargetsListPairedThenUnpairedThatTakePontDrop) {
    std::vector<DeviceState> all{
        device("a", PairState::notPaired),       device("b", PairState::paired),
        device("c", PairState::requested),       device("d", PairState::notPaired, false),
        device("e", PairState::requestedByPeer), device("f", PairState::paired),
        device("g", PairState::notPaired)};
    std::vector<std::string> ids;
    for (const auto& d : SharePicker::targets(all)) ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "f", "a", "g"}));
}

// Over the real model and PontDrop plugin: an offer that has nothing to send
// still ends, so the picker takes the next pick.
TEST(SharePickerOverTheModel, APickWithNothingToSendEndsTheAsking) {
    const std::string phoneId = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
    struct Case {
        const char* name;
        bool deletedFile;
        std::vector<std::string> texts;
    } cases[] = {
        {"an empty text", false, {""}},
        {"an attachment deleted meanwhile", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppHarness app;
        auto& model = app.makeStarted();
        test::FakeDevice phone({.id = phoneId, .name = "Pixel", .pairing = test::Pairing::none});
        model.components().connected->insert(phone.device);
        SharePicker picker(SharePicker::Model::of(app.model, nullptr), app.queue);
        ShareRequest request;
        request.texts = c.texts;
        if (c.deletedFile) {
            auto file = app.folder.path() / "photo.jpg";
            test::writeFile(file, "12345");
            request.files = {file};
            std::filesystem::remove(file);
        }
        picker.show(request);
        picker.pick(device(phoneId, PairState::notPaired));
        ASSERT_TRUE(picker.isAsking());
        ASSERT_TRUE(app.runUntil([&] { return !picker.isAsking(); }));
        auto offer = picker.offerFor(phoneId);
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->stage, Stage::failed);
        EXPECT_FALSE(picker.isDone());
        EXPECT_TRUE(phone.channel->packets().empty());

        // The next pick is taken and starts an offer of its own.
        ShareRequest words;
        words.texts = {"hello"};
        picker.show(words);
        picker.pick(device(phoneId, PairState::notPaired));
        EXPECT_TRUE(picker.isAsking());
        ASSERT_TRUE(app.runUntil([&] {
            auto next = picker.offerFor(phoneId);
            return next && next->id != offer->id;
        }));
    }
}

}  // namespace
}  // namespace pontil
