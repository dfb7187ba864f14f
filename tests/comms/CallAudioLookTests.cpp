// The call-audio window's steps and hints, the panel row's face, and the
// hero's waves, for every stage of the hands-free audio.
#include <gtest/gtest.h>

#include <cmath>

#include "Pontil/comms/CallAudioLook.h"

namespace pontil {
namespace {

using Stage = HandsFreeAudio::Stage;
using State = CallAudioLook::StepState;
using Action = CallAudioLook::Action;
using Hint = CallAudioLook::Hint;

CallAudioLook::Audio at(Stage stage, bool paired = false) {
    CallAudioLook::Audio audio;
    audio.stage = std::move(stage);
    audio.phonePaired = paired;
    audio.macName = "desk";
    return audio;
}

TEST(CallAudioWindowSteps, EveryStageGivesThreeStepStates) {
    constexpr State P = State::pending, A = State::active, D = State::done;
    struct Case {
        const char* what;
        CallAudioLook::Audio audio;
        std::array<State, 3> steps;
    };
    const Case cases[] = {
        {"noPhone", at(Stage::noPhone), {P, P, P}},
        {"checking", at(Stage::checking), {P, P, P}},
        {"macOff", at(Stage::macOff), {A, P, P}},
        {"phoneOff", at(Stage::phoneOff), {A, P, P}},
        {"notAllowed", at(Stage::notAllowed), {A, P, P}},
        {"notPaired", at(Stage::notPaired), {D, A, P}},
        {"pairing", at(Stage::pairing), {D, A, P}},
        {"paused", at(Stage::paused, true), {D, D, A}},
        {"connecting", at(Stage::connecting, true), {D, D, A}},
        {"ready", at(Stage::ready, true), {D, D, D}},
        {"failed, paired", at(Stage::failed("No link"), true), {D, D, A}},
        {"failed, not paired", at(Stage::failed("No link")), {D, A, P}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto steps = CallAudioLook::steps(c.audio);
        EXPECT_EQ(steps, c.steps);
        // The hint stands under the one active step, and only then.
        auto hint = CallAudioLook::hint(c.audio);
        auto active = std::find(c.steps.begin(), c.steps.end(), A);
        ASSERT_EQ(hint.has_value(), active != c.steps.end());
        if (hint) {
            EXPECT_EQ(hint->step, int(active - c.steps.begin()) + 1);
        }
    }
}

TEST(CallAudioWindowHints, IconTextButtonAndAction) {
    struct Case {
        const char* what;
        CallAudioLook::Audio audio;
        Hint hint;
    };
    auto connecting = at(Stage::connecting, true);
    auto named = connecting;
    named.phoneName = "Pixel 8";
    auto unnamedMac = at(Stage::pairing);
    unnamedMac.macName = "this computer";
    // The settings button found no program: the hint says so and offers a
    // check instead of a button that does nothing.
    auto offWithoutSettings = at(Stage::macOff);
    offWithoutSettings.noSettingsProgram = true;
    auto pairingWithoutSettings = at(Stage::pairing);
    pairingWithoutSettings.noSettingsProgram = true;
    auto notPairedWithoutSettings = at(Stage::notPaired);
    notPairedWithoutSettings.noSettingsProgram = true;
    const Case cases[] = {
        {"macOff, no settings program",
         offWithoutSettings,
         {1, Lucide::laptop,
          "Turn on Bluetooth on this computer. No Bluetooth settings program was found; use your "
          "desktop's Bluetooth tool.",
          "Check again", Action::refresh}},
        {"pairing, no settings program",
         pairingWithoutSettings,
         {2, Lucide::link,
          "Confirm the code on both screens. Nothing showing? Pick desk in your phone's "
          "Bluetooth settings. No Bluetooth settings program was found; use your desktop's "
          "Bluetooth tool.",
          "Check again", Action::refresh, true}},
        {"notPaired, no settings program: its button opens nothing",
         notPairedWithoutSettings,
         {2, Lucide::link, "Pair your phone with desk", "Pair", Action::pair}},
        {"macOff",
         at(Stage::macOff),
         {1, Lucide::laptop, "Turn on Bluetooth on this computer", "Open Bluetooth Settings",
          Action::openBluetoothSettings}},
        {"phoneOff",
         at(Stage::phoneOff),
         {1, Lucide::smartphone, "Turn on Bluetooth on your phone", "Check again",
          Action::refresh}},
        {"notAllowed",
         at(Stage::notAllowed),
         {1, Lucide::hand, "Allow Nearby devices in Pontil on your phone", "Check again",
          Action::refresh}},
        {"notPaired",
         at(Stage::notPaired),
         {2, Lucide::link, "Pair your phone with desk", "Pair", Action::pair}},
        {"pairing",
         at(Stage::pairing),
         {2, Lucide::link,
          "Confirm the code on both screens. Nothing showing? Pick desk in your phone's "
          "Bluetooth settings.",
          "Open Bluetooth Settings", Action::openBluetoothSettings, true}},
        {"pairing without any name",
         unnamedMac,
         {2, Lucide::link,
          "Confirm the code on both screens. Nothing showing? Pick this computer in your "
          "phone's Bluetooth settings.",
          "Open Bluetooth Settings", Action::openBluetoothSettings, true}},
        {"paused",
         at(Stage::paused, true),
         {3, Lucide::circlePause,
          "You're paired. Now turn on \u201CUse this computer for calls\u201D.", "", Action::none}},
        {"connecting, no name",
         connecting,
         {3, Lucide::link, "Connecting to your phone\u2026", "", Action::none, true}},
        {"connecting, named",
         named,
         {3, Lucide::link, "Connecting to Pixel 8\u2026", "", Action::none, true}},
        {"failed, not paired",
         at(Stage::failed("Pairing timed out")),
         {2, Lucide::triangleAlert, "Pairing timed out", "Try again", Action::pair, false, true}},
        {"failed, paired",
         at(Stage::failed("Could not connect"), true),
         {3, Lucide::triangleAlert, "Could not connect", "Try again", Action::retry, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto hint = CallAudioLook::hint(c.audio);
        ASSERT_TRUE(hint);
        // The icon does not show beside a spinner.
        if (c.hint.isBusy) hint->icon = c.hint.icon;
        EXPECT_EQ(*hint, c.hint);
    }
}

TEST(CallAudioRow, SubtitleTileAndControlByStage) {
    struct Case {
        const char* what;
        CallAudioLook::Audio audio;
        std::string subtitle;
        bool hasSwitch, ready;
        Lucide icon;
    };
    auto playing = at(Stage::ready, true);
    playing.audioOnMac = true;
    const std::string invite = "Hear and answer calls here";
    const Case cases[] = {
        {"noPhone", at(Stage::noPhone), invite, false, false, Lucide::headphones},
        {"checking", at(Stage::checking), invite, false, false, Lucide::headphones},
        {"macOff", at(Stage::macOff), invite, false, false, Lucide::headphones},
        {"phoneOff", at(Stage::phoneOff), invite, false, false, Lucide::headphones},
        {"notAllowed", at(Stage::notAllowed), invite, false, false, Lucide::headphones},
        {"notPaired", at(Stage::notPaired), invite, false, false, Lucide::headphones},
        {"pairing", at(Stage::pairing), "Confirm the code on both screens", false, false,
         Lucide::headphones},
        {"paused", at(Stage::paused, true), "Off, so calls stay on your phone", true, false,
         Lucide::headphones},
        {"connecting", at(Stage::connecting, true), "Connecting over Bluetooth\u2026", true, false,
         Lucide::headphones},
        {"ready", at(Stage::ready, true), "Calls play on this computer", true, true,
         Lucide::headphones},
        {"ready, playing", playing, "Playing on this computer", true, true, Lucide::audioLines},
        {"failed", at(Stage::failed("No"), true), "Something needs your attention", false, false,
         Lucide::headphones},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CallAudioLook::rowSubtitle(c.audio), c.subtitle);
        EXPECT_EQ(CallAudioLook::rowHasSwitch(c.audio), c.hasSwitch);
        EXPECT_EQ(CallAudioLook::rowIsReady(c.audio), c.ready);
        EXPECT_EQ(CallAudioLook::rowIcon(c.audio), c.icon);
    }
}

TEST(CallAudioWindowWaves, LiveBarsMoveBetween8And30AndIdleOnesLieFlat) {
    // At t = 0 bar i is |sin(0.7 i)| * 22 + 8; a quarter period on, 4t = pi/2.
    const double quarter = M_PI / 8;
    auto zero = CallAudioLook::waveHeights(true, 0);
    auto later = CallAudioLook::waveHeights(true, quarter);
    EXPECT_DOUBLE_EQ(zero[0], 8);
    EXPECT_NEAR(zero[1], std::abs(std::sin(0.7)) * 22 + 8, 1e-9);
    EXPECT_NEAR(zero[10], std::abs(std::sin(7.0)) * 22 + 8, 1e-9);
    EXPECT_DOUBLE_EQ(later[0], 30);
    EXPECT_NEAR(later[1], std::abs(std::cos(0.7)) * 22 + 8, 1e-9);
    for (double t : {0.0, quarter, 1234.5})
        for (double h : CallAudioLook::waveHeights(true, t)) {
            EXPECT_GE(h, 8);
            EXPECT_LE(h, 30);
        }
    for (double h : CallAudioLook::waveHeights(false, quarter)) {
        EXPECT_EQ(h, 6);
    }
}

}  // namespace
}  // namespace pontil
