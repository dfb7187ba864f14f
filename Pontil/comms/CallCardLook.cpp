#include "Pontil/comms/CallCardLook.h"

#include <cstdio>
#include <mutex>

namespace pontil {

namespace {

constexpr char kCallDot[] = "\u00B7";
constexpr char kCallEllipsis[] = "\u2026";

}  // namespace

CallCardLook::Audio CallCardLook::Audio::of(const HandsFreeAudio& audio) {
    Audio out;
    out.stage = *audio.stage;
    {
        std::lock_guard guard(audio.lock);
        out.phoneId = audio.phoneId;
    }
    out.audioOnMac = *audio.audioOnMac;
    return out;
}

bool CallCardLook::isHere(const ActiveCall& call, const Audio& audio) {
    return audio.stage == HandsFreeAudio::Stage::ready && audio.phoneId == call.deviceId;
}

bool CallCardLook::isPlayingHere(const ActiveCall& call, const Audio& audio) {
    return isHere(call, audio) && audio.audioOnMac;
}

std::string CallCardLook::title(const ActiveCall& call) {
    return call.name.value_or(call.number);
}

std::string CallCardLook::elapsed(std::chrono::system_clock::duration since) {
    long long seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

CallCardLook::Status CallCardLook::status(const ActiveCall& call, const Audio& audio,
                                          std::chrono::system_clock::time_point now) {
    using Kind = ActiveCall::Phase::Kind;
    Status out;
    switch (call.phase.kind) {
        case Kind::ringing: {
            std::string where = isHere(call, audio) ? "Answers on this computer" : call.deviceName;
            out.text = call.name ? call.number + " " + kCallDot + " " + where
                                 : std::string("Incoming call ") + kCallDot + " " + where;
            break;
        }
        case Kind::dialing:
            out.text = "Calling from " + call.deviceName + kCallEllipsis;
            break;
        case Kind::talking: {
            bool playing = isPlayingHere(call, audio);
            out.talking = true;
            out.elapsed = elapsed(now - call.phase.since.value_or(now));
            out.icon = playing ? Lucide::laptop : Lucide::smartphone;
            out.place = playing ? "On this computer" : "On " + call.deviceName;
            out.text = out.elapsed + " " + kCallDot + " " + out.place;
            break;
        }
    }
    return out;
}

std::vector<CallCardLook::Button> CallCardLook::buttons(const ActiveCall& call,
                                                        const Audio& audio) {
    if (call.phase.kind == ActiveCall::Phase::Kind::ringing) {
        return {
            {Lucide::phoneOff, Fill::red, Fill::white, "Decline", Action::decline},
            {Lucide::phone, Fill::green, Fill::white,
             isHere(call, audio) ? "Answer on this computer" : "Answer on " + call.deviceName,
             Action::answer},
        };
    }
    std::vector<Button> out;
    if (call.isMuted)
        out.push_back({Lucide::micOff, Fill::primary, Fill::card, "Unmute", Action::toggleMute});
    else
        out.push_back({Lucide::mic, Fill::thumb, Fill::primary, "Mute", Action::toggleMute});
    if (isHere(call, audio)) {
        if (audio.audioOnMac)
            out.push_back({Lucide::smartphone, Fill::thumb, Fill::primary,
                           "Move the audio to your phone", Action::audioToPhone});
        else
            out.push_back({Lucide::laptop, Fill::thumb, Fill::primary,
                           "Move the audio to this computer", Action::audioToComputer});
    }
    out.push_back({Lucide::phoneOff, Fill::red, Fill::white, "Hang up", Action::hangUp});
    return out;
}

}  // namespace pontil
