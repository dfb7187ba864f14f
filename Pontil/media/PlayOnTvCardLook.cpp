#include "Pontil/media/PlayOnTvCardLook.h"

#include "Pontil/media/NowPlayingCardLook.h"
#include "Pontil/media/PlayOnTvModel.h"

namespace pontil {

PlayOnTvCardLook::State PlayOnTvCardLook::State::of(const PlayOnTvModel& model) {
    return State{*model.session, *model.picked, *model.tvs, *model.searching, *model.error};
}

PlayOnTvCardLook::Face PlayOnTvCardLook::face(const State& state) {
    if (state.session) return Face::playing;
    if (state.picked) return Face::picker;
    if (!state.tvs.empty()) return Face::start;
    return Face::none;
}

PlayOnTvCardLook::Start PlayOnTvCardLook::start(const State& state) {
    if (state.error) return Start{"Play on TV", *state.error, true};
    return Start{"Play on TV", "Photos, videos and music", false};
}

PlayOnTvCardLook::Picker PlayOnTvCardLook::picker(const State& state) {
    Picker p;
    if (!state.picked) return p;
    // A picked file always has a kind: the model takes no other.
    p.icon = icon(CastKind::of(std::string_view(state.picked->mime())).value_or(CastKind::video));
    p.name = state.picked->name();
    if (state.searching && state.tvs.empty())
        p.status = "Looking for TVs\u2026";
    else if (!state.tvs.empty())
        p.status = "Choose a TV";
    else
        p.status = "We couldn't find any TVs";
    if (state.searching)
        p.accessory = PickerAccessory::spinner;
    else if (state.tvs.empty())
        p.accessory = PickerAccessory::searchAgain;
    p.rows = state.tvs;
    return p;
}

PlayOnTvCardLook::Playing PlayOnTvCardLook::playing(const TvSession& session) {
    Playing p;
    p.icon = icon(session.kind);
    p.name = session.name;
    p.on = "On " + session.tv.name;
    if (session.state == CastState::loading)
        p.control = PlayingControl::spinner;
    else if (session.kind != CastKind::photo)
        p.control = PlayingControl::playPause;
    p.playPauseIcon = session.state == CastState::paused ? Lucide::play : Lucide::pause;
    p.showsTrack = session.duration >= 1;
    if (p.showsTrack) p.fraction = double(session.position) / double(session.duration);
    return p;
}

Lucide PlayOnTvCardLook::icon(CastKind kind) {
    switch (kind) {
        case CastKind::photo:
            return Lucide::image;
        case CastKind::music:
            return Lucide::music;
        case CastKind::video:
            break;
    }
    return Lucide::film;
}

int64_t PlayOnTvCardLook::seekPosition(double fraction, int64_t duration) {
    return NowPlayingCardLook::seekPosition(fraction, duration);
}

}  // namespace pontil
