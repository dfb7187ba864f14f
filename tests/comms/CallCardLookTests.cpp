// The call card's title, status line and buttons by phase and by where the
// hands-free audio is.
#include <gtest/gtest.h>

#include "Pontil/comms/CallCardLook.h"

namespace pontil {
namespace call_card_look_tests {
namespace {

using namespace std::chrono_literals;
using Kind = ActiveCall::Phase::Kind;
using Fill = CallCardLook::Fill;
using Action = CallCardLook::Action;
using Stage = HandsFreeAudio::Stage;

const auto kStart = std::chrono::system_clock::time_point(1'700'000'000s);

ActiveCall callOn(Kind kind, std::optional<std::string> name = "Ann",
                  std::string number = "+1 555 0100") {
    ActiveCall call;
    call.deviceId = "pixel";
    call.deviceName = "Pixel";
    call.number = std::move(number);
    call.name = std::move(name);
    call.phase.kind = kind;
    if (kind == Kind::talking) call.phase.since = kStart;
    return call;
}

CallCardLook::Audio audioOf(Stage stage, std::optional<std::string> phone, bool onMac = false) {
    return {std::move(stage), std::move(phone), onMac};
}

const CallCardLook::Audio kNoAudio{};
const CallCardLook::Audio kHere = audioOf(Stage::ready, "pixel");
const CallCardLook::Audio kPlayingHere = audioOf(Stage::ready, "pixel", true);

std::vector<std::string> helps(const std::vector<CallCardLook::Button>& buttons) {
    std::vector<std::string> out;
    for (const auto& b : buttons) out.push_back(b.help);
    return out;
}

TEST(CallCardStatus, ReadsByPhaseAndAudioPlace) {
    struct Case {
        const char* what;
        ActiveCall call;
        CallCardLook::Audio audio;
        std::string title, text;
    };
    const Case cases[] = {
        {"ringing, named", callOn(Kind::ringing), kNoAudio, "Ann", "+1 555 0100 \u00B7 Pixel"},
        {"ringing, named, audio here", callOn(Kind::ringing), kHere, "Ann",
         "+1 555 0100 \u00B7 Answers on this computer"},
        {"ringing without name or number", callOn(Kind::ringing, std::nullopt, ""), kNoAudio, "",
         "Incoming call \u00B7 Pixel"},
        {"ringing, unnamed, audio here", callOn(Kind::ringing, std::nullopt), kHere, "+1 555 0100",
         "Incoming call \u00B7 Answers on this computer"},
        {"ready for another phone", callOn(Kind::ringing), audioOf(Stage::ready, "other"), "Ann",
         "+1 555 0100 \u00B7 Pixel"},
        {"attached but not ready", callOn(Kind::ringing), audioOf(Stage::connecting, "pixel"),
         "Ann", "+1 555 0100 \u00B7 Pixel"},
        {"dialing", callOn(Kind::dialing, std::nullopt), kHere, "+1 555 0100",
         "Calling from Pixel\u2026"},
        {"talking on the phone", callOn(Kind::talking), kNoAudio, "Ann", "0:00 \u00B7 On Pixel"},
        {"talking, here but on the phone", callOn(Kind::talking), kHere, "Ann",
         "0:00 \u00B7 On Pixel"},
        {"talking, playing here", callOn(Kind::talking), kPlayingHere, "Ann",
         "0:00 \u00B7 On this computer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CallCardLook::title(c.call), c.title);
        EXPECT_EQ(CallCardLook::status(c.call, c.audio, kStart).text, c.text);
    }
}

TEST(CallCardStatus, TalkingTimeCountsMinutesWithoutHours) {
    const std::pair<std::chrono::seconds, const char*> cases[] = {
        {0s, "0:00"},     {59s, "0:59"},     {60s, "1:00"},
        {3725s, "62:05"}, {6000s, "100:00"}, {-5s, "0:00"},
    };
    auto call = callOn(Kind::talking);
    for (const auto& [after, text] : cases) {
        SCOPED_TRACE(text);
        auto status = CallCardLook::status(call, kNoAudio, kStart + after);
        EXPECT_TRUE(status.talking);
        EXPECT_EQ(status.elapsed, text);
    }
    // A part of a second does not count yet.
    EXPECT_EQ(CallCardLook::status(call, kNoAudio, kStart + 59999ms).elapsed, "0:59");
}

TEST(CallCardStatus, FlippingTheAudioPlaceChangesLineAndSwitchTogether) {
    auto call = callOn(Kind::talking);
    auto onPhone = CallCardLook::status(call, kHere, kStart);
    auto onComputer = CallCardLook::status(call, kPlayingHere, kStart);
    EXPECT_EQ(onPhone.icon, Lucide::smartphone);
    EXPECT_EQ(onPhone.place, "On Pixel");
    EXPECT_EQ(onComputer.icon, Lucide::laptop);
    EXPECT_EQ(onComputer.place, "On this computer");

    auto toComputer = CallCardLook::buttons(call, kHere)[1];
    auto toPhone = CallCardLook::buttons(call, kPlayingHere)[1];
    EXPECT_EQ(toComputer,
              (CallCardLook::Button{Lucide::laptop, Fill::thumb, Fill::primary,
                                    "Move the audio to this computer", Action::audioToComputer}));
    EXPECT_EQ(toPhone,
              (CallCardLook::Button{Lucide::smartphone, Fill::thumb, Fill::primary,
                                    "Move the audio to your phone", Action::audioToPhone}));
}

TEST(CallCardButtons, ByPhase) {
    struct Case {
        const char* what;
        ActiveCall call;
        CallCardLook::Audio audio;
        std::vector<std::string> helps;
    };
    const Case cases[] = {
        {"ringing", callOn(Kind::ringing), kNoAudio, {"Decline", "Answer on Pixel"}},
        {"ringing, audio here",
         callOn(Kind::ringing),
         kHere,
         {"Decline", "Answer on this computer"}},
        {"ringing, ready for another phone",
         callOn(Kind::ringing),
         audioOf(Stage::ready, "other"),
         {"Decline", "Answer on Pixel"}},
        {"dialing", callOn(Kind::dialing), kNoAudio, {"Mute", "Hang up"}},
        {"dialing, audio here",
         callOn(Kind::dialing),
         kHere,
         {"Mute", "Move the audio to this computer", "Hang up"}},
        {"talking, ready for another phone",
         callOn(Kind::talking),
         audioOf(Stage::ready, "other", true),
         {"Mute", "Hang up"}},
        {"talking, playing here",
         callOn(Kind::talking),
         kPlayingHere,
         {"Mute", "Move the audio to your phone", "Hang up"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(helps(CallCardLook::buttons(c.call, c.audio)), c.helps);
    }

    auto ringing = CallCardLook::buttons(callOn(Kind::ringing), kNoAudio);
    EXPECT_EQ(ringing[0], (CallCardLook::Button{Lucide::phoneOff, Fill::red, Fill::white, "Decline",
                                                Action::decline}));
    EXPECT_EQ(ringing[1], (CallCardLook::Button{Lucide::phone, Fill::green, Fill::white,
                                                "Answer on Pixel", Action::answer}));
    auto talking = CallCardLook::buttons(callOn(Kind::talking), kNoAudio);
    EXPECT_EQ(talking.back(), (CallCardLook::Button{Lucide::phoneOff, Fill::red, Fill::white,
                                                    "Hang up", Action::hangUp}));
}

TEST(CallCardButtons, MutingSwapsTheMicrophoneAndBothColours) {
    auto call = callOn(Kind::talking);
    EXPECT_EQ(CallCardLook::buttons(call, kNoAudio)[0],
              (CallCardLook::Button{Lucide::mic, Fill::thumb, Fill::primary, "Mute",
                                    Action::toggleMute}));
    call.isMuted = true;
    EXPECT_EQ(CallCardLook::buttons(call, kNoAudio)[0],
              (CallCardLook::Button{Lucide::micOff, Fill::primary, Fill::card, "Unmute",
                                    Action::toggleMute}));
}

}  // namespace
}  // namespace call_card_look_tests
}  // namespace pontil
