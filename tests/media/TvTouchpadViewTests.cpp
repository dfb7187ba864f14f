// The TV remote's touchpad and keyboard on the virtual clock: moves and
// scrolls summed and clamped per flush, the capture's ways in and out, the
// remote's keys and the typed text that goes to the TV.
#include <gtest/gtest.h>

#include "Pontil/media/TvTouchpadView.h"
#include "PontilKit/base/ManualMainQueue.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using Q = TvTouchpadView::QtKeys;

class TvRemoteWindowPad : public testing::Test {
  protected:
    void SetUp() override {
        pad->press = [this](const TvRemote& c) { sent.push_back(c); };
        pad->onHold = [this](bool on) { holds.push_back(on); };
    }
    void capture() {
        pad->primaryClick();
        ASSERT_TRUE(pad->holding());
    }
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<TvTouchpadView> pad = TvTouchpadView::create(queue);
    std::vector<TvRemote> sent;
    std::vector<bool> holds;
};

TEST_F(TvRemoteWindowPad, MovesWithinOneFlushAreSummed) {
    capture();
    pad->moved(3, -1);
    queue->advance(10ms);
    pad->moved(2, 4);
    EXPECT_TRUE(sent.empty());
    queue->advance(6ms);
    EXPECT_EQ(sent, (std::vector<TvRemote>{TvRemote::move(5, 3)}));
    // The next motion opens a new window of 16 ms.
    pad->moved(1, 1);
    queue->advance(15ms);
    EXPECT_EQ(sent.size(), 1u);
    queue->advance(1ms);
    EXPECT_EQ(sent.back(), TvRemote::move(1, 1));
}

TEST_F(TvRemoteWindowPad, SumsAreClampedAndCancellingSumsSendNothing) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> moves;
        std::optional<TvRemote> expected;
    };
    for (const auto& c : std::vector<Case>{
             {"2500 on x", {{1500, 0}, {1000, 0}}, TvRemote::move(2000, 0)},
             {"-2500 on y", {{0, -2500}}, TvRemote::move(0, -2000)},
             {"cancelling", {{7, -3}, {-7, 3}}, std::nullopt},
         }) {
        sent.clear();
        pad->release();
        capture();
        for (auto [dx, dy] : c.moves) pad->moved(dx, dy);
        queue->advance(TvTouchpadView::moveEvery);
        if (c.expected) {
            EXPECT_EQ(sent, (std::vector<TvRemote>{*c.expected})) << c.what;
        } else {
            EXPECT_TRUE(sent.empty()) << c.what;
        }
    }
}

TEST_F(TvRemoteWindowPad, MovesCountOnlyWhileCaptured) {
    pad->moved(5, 5);
    queue->advance(50ms);
    EXPECT_TRUE(sent.empty());
}

TEST_F(TvRemoteWindowPad, ScrollsGoCapturedOrNotEvery100ms) {
    struct Case {
        const char* what;
        bool captured;
        double dx, dy;
        bool precise;
        TvRemote expected;
    };
    for (const auto& c : std::vector<Case>{
             {"a wheel line, free", false, 0, 1, false, TvRemote::scroll(0, 30)},
             {"a wheel line, captured", true, -1, 0, false, TvRemote::scroll(-30, 0)},
             {"pixel deltas unchanged", false, 3.5, -12, true, TvRemote::scroll(3.5, -12)},
         }) {
        sent.clear();
        pad->release();
        if (c.captured) capture();
        pad->scrolled(c.dx, c.dy, c.precise);
        queue->advance(99ms);
        EXPECT_TRUE(sent.empty()) << c.what;
        queue->advance(1ms);
        EXPECT_EQ(sent, (std::vector<TvRemote>{c.expected})) << c.what;
    }
    // Many wheel steps in one flush go as one clamped sum.
    sent.clear();
    for (int i = 0; i < 100; ++i) pad->scrolled(0, 1, false);
    queue->advance(100ms);
    EXPECT_EQ(sent, (std::vector<TvRemote>{TvRemote::scroll(0, 2000)}));
}

TEST_F(TvRemoteWindowPad, FlushAfterThePadIsGoneDoesNothing) {
    capture();
    pad->moved(4, 4);
    pad.reset();
    EXPECT_NO_FATAL_FAILURE(queue->advance(20ms));
    EXPECT_TRUE(sent.empty());
}

TEST_F(TvRemoteWindowPad, ClicksCaptureThenSend) {
    pad->secondaryClick();
    EXPECT_TRUE(sent.empty()) << "a secondary click while free";
    pad->primaryClick();
    EXPECT_TRUE(sent.empty()) << "the capturing click sends nothing";
    EXPECT_EQ(holds, (std::vector<bool>{true}));
    pad->primaryClick();
    pad->secondaryClick();
    EXPECT_EQ(sent, (std::vector<TvRemote>{TvRemote::click(), TvRemote::key("back")}));
}

TEST_F(TvRemoteWindowPad, CtrlEndsACaptureEscapeDoesNot) {
    capture();
    EXPECT_TRUE(pad->keyPress(Q::escape, 0, "\x1b"));
    EXPECT_TRUE(pad->holding()) << "Escape keeps the capture";
    EXPECT_EQ(sent, (std::vector<TvRemote>{TvRemote::key("back")}));
    EXPECT_TRUE(pad->keyPress(Q::control, Q::controlModifier, ""));
    EXPECT_FALSE(pad->holding());
    EXPECT_EQ(sent.size(), 1u) << "Ctrl sends nothing";
    EXPECT_EQ(holds, (std::vector<bool>{true, false}));
    // Releasing again (focus lost, window hidden) tells nobody twice.
    pad->release();
    EXPECT_EQ(holds.size(), 2u);
}

TEST_F(TvRemoteWindowPad, KeysAndTypedText) {
    struct Case {
        const char* what;
        int key;
        int modifiers;
        std::string text;
        std::optional<TvRemote> expected;
    };
    const int super = Q::metaModifier;
    for (const auto& c : std::vector<Case>{
             {"Return", Q::returnKey, 0, "\r", TvRemote::key("select")},
             {"keypad Enter", Q::enter, 0x20000000, "\r", TvRemote::key("select")},
             {"Backspace", Q::backspace, 0, "\b", TvRemote::key("delete")},
             {"Left with Ctrl", Q::left, Q::controlModifier, "", TvRemote::key("left")},
             {"Right", Q::right, 0, "", TvRemote::key("right")},
             {"Up", Q::up, 0, "", TvRemote::key("up")},
             {"Down", Q::down, 0, "", TvRemote::key("down")},
             {"a", 0x41, 0, "a", TvRemote::text("a")},
             {"Shift-A", 0x41, 0x02000000, "A", TvRemote::text("A")},
             {"AltGr-e", 0x20ac, 0, "\u20ac", TvRemote::text("\u20ac")},
             {"Ctrl-A", 0x41, Q::controlModifier, "\x01", std::nullopt},
             {"Super-A", 0x41, super, "a", std::nullopt},
             {"F5", Q::f5, 0, "", std::nullopt},
             {"Home", Q::home, 0, "", std::nullopt},
             {"Tab", Q::tab, 0, "\t", std::nullopt},
             {"private-range character", 0x41, 0, "\uf729", std::nullopt},
         }) {
        sent.clear();
        const bool used = pad->keyPress(c.key, c.modifiers, c.text);
        EXPECT_EQ(used, c.expected.has_value()) << c.what;
        if (c.expected) {
            EXPECT_EQ(sent, (std::vector<TvRemote>{*c.expected})) << c.what;
        } else {
            EXPECT_TRUE(sent.empty()) << c.what;
        }
    }
}

TEST_F(TvRemoteWindowPad, HeldArrowSendsOncePerRepeat) {
    for (int i = 0; i < 4; ++i) pad->keyPress(Q::up, 0, "");
    EXPECT_EQ(sent, std::vector<TvRemote>(4, TvRemote::key("up")));
}

TEST(TvRemoteWindowText, FilterRejectsControlAndBrokenText) {
    EXPECT_TRUE(TvTouchpadView::sendsText("é"));
    EXPECT_TRUE(TvTouchpadView::sendsText("ab"));
    EXPECT_FALSE(TvTouchpadView::sendsText(""));
    EXPECT_FALSE(TvTouchpadView::sendsText("a\x7f"));
    EXPECT_FALSE(TvTouchpadView::sendsText("\xc3"));
    EXPECT_FALSE(TvTouchpadView::sendsText("\u200e")) << "a format character";
}

}  // namespace
}  // namespace pontil
