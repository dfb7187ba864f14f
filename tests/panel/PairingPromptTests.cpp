// The pairing prompt's faces and code boxes, and its two answers against
// real devices linked over loopback.
#include <gtest/gtest.h>

#include "Pontil/panel/PairingPresenter.h"
#include "tests/kit/InstanceTestSupport.h"
#include "tests/panel/RecordingPanelModel.h"

namespace pontil {
namespace pairing_prompt_tests {
namespace {

PanelDevice device(DeviceType type, PairState state) {
    PanelDevice d;
    d.id = "d1";
    d.name = "Pixel";
    d.type = type;
    d.pairState = state;
    return d;
}

TEST(PairingPromptFace, TitleHintAndBottomByTypeAndState) {
    struct Case {
        DeviceType type;
        PairState state;
        const char* title;
        const char* hint;
        bool waits;
    } cases[] = {
        {DeviceType::phone, PairState::requested, "Waiting for Pixel",
         "Accept on your phone if the code matches", true},
        {DeviceType::tablet, PairState::requestedByPeer, "Pair with Pixel?",
         "Same code on your phone?", false},
        {DeviceType::tv, PairState::requested, "Waiting for Pixel",
         "Accept on the TV if the code matches", true},
        {DeviceType::tv, PairState::notPaired, "Pair with Pixel?", "Same code on the TV?", false},
        {DeviceType::desktop, PairState::requestedByPeer, "Pair with Pixel?",
         "Same code on the other computer?", false},
        {DeviceType::laptop, PairState::requested, "Waiting for Pixel",
         "Accept on the other computer if the code matches", true},
        {DeviceType::laptop, PairState::paired, "Pair with Pixel?",
         "Same code on the other computer?", false},
    };
    for (const Case& c : cases) {
        const auto face = PairingPresenter::face(device(c.type, c.state));
        EXPECT_EQ(face.title, c.title) << c.type.rawValue();
        EXPECT_EQ(face.hint, c.hint) << c.type.rawValue();
        EXPECT_EQ(face.waits, c.waits) << c.type.rawValue();
    }
}

TEST(PairingPromptCode, BoxesGroupsAndLabel) {
    struct Case {
        const char* code;
        std::vector<std::string> digits;
        size_t half;
    } cases[] = {
        {"12345678", {"1", "2", "3", "4", "5", "6", "7", "8"}, 4},
        {"1234 5678", {"1", "2", "3", "4", "5", "6", "7", "8"}, 4},
        {"ABCDEFG", {"A", "B", "C", "D", "E", "F", "G"}, 4},
        {"7", {"7"}, 1},  // half equals the count: no gap is drawn
        {"", {}, 0},
        {" \t\n", {}, 0},
        {"Ä1ß2", {"Ä", "1", "ß", "2"}, 2},  // one box per character, not per byte
    };
    for (const Case& c : cases) {
        const auto boxes = PairingPresenter::codeBoxes(c.code);
        EXPECT_EQ(boxes.digits, c.digits) << c.code;
        EXPECT_EQ(boxes.half, c.half) << c.code;
        EXPECT_EQ(boxes.accessibilityLabel, std::string("Verification code ") + c.code);
    }
}

// Two instances on loopback: B is asked by A, so B's device for A waits for
// the user's answer, as a device asking this computer does.
class PairingPromptActions : public test::InstancePair {
  protected:
    void SetUp() override {
        a = launchA();
        b = launchB();
        connect(*a, *b);
        asker = b->device();
        ASSERT_TRUE(asker);
        a->device()->requestPair();
        ASSERT_TRUE(b->codes.waitForCount(1));
        ASSERT_EQ(asker->pairState(), PairState::requestedByPeer);
        model.devices[asker->id()] = asker;
    }
    // The double hears the answer first; A's instance keeps its own record.
    void listen() { asker->setDelegate(std::shared_ptr<DeviceDelegate>(listener)); }

    std::shared_ptr<test::Instance> a, b;
    std::shared_ptr<Device> asker;
    test::RecordingPanelModel model;
    std::shared_ptr<test::RecordingPanelModel> listener =
        std::shared_ptr<test::RecordingPanelModel>(&model, [](auto*) {});
};

TEST_F(PairingPromptActions, PairAcceptsOutsideTheRegistryLock) {
    listen();
    PairingPresenter::pair(model, asker->id());
    EXPECT_EQ(asker->pairState(), PairState::paired);
    EXPECT_TRUE(a->hasState(PairState::paired));
    EXPECT_GT(model.stateChanges.load(), 0);
    EXPECT_FALSE(model.answeredUnderLock.load());
    EXPECT_EQ(model.calls, std::vector<std::string>{"lookup " + asker->id()});
}

TEST_F(PairingPromptActions, NotNowRejectsOutsideTheRegistryLock) {
    listen();
    PairingPresenter::notNow(model, asker->id());
    EXPECT_EQ(asker->pairState(), PairState::notPaired);
    EXPECT_TRUE(a->hasState(PairState::notPaired));
    EXPECT_GT(model.stateChanges.load(), 0);
    EXPECT_FALSE(model.answeredUnderLock.load());
}

TEST_F(PairingPromptActions, AVanishedDeviceGetsNothing) {
    model.devices.clear();
    PairingPresenter::pair(model, asker->id());
    PairingPresenter::notNow(model, asker->id());
    EXPECT_EQ(asker->pairState(), PairState::requestedByPeer);
    EXPECT_EQ(model.calls.size(), 2u);
}

}  // namespace
}  // namespace pairing_prompt_tests
}  // namespace pontil
