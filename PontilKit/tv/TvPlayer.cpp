#include "PontilKit/tv/TvPlayer.h"

namespace pontil {

namespace {

std::shared_ptr<TvControl> controlFor(const TvRenderer& tv, CastSettings cast, DlnaSettings dlna) {
    if (tv.cast) return CastControl::make(*tv.cast, std::move(cast));
    return std::make_shared<DlnaControl>(tv, std::move(dlna));
}

}  // namespace

TvPlayer::TvPlayer(TvRenderer tv, CastSettings cast, DlnaSettings dlna)
    : tv_(std::move(tv)), control_(controlFor(tv_, std::move(cast), std::move(dlna))) {}

void TvPlayer::play(std::string url, std::string title, std::string mime,
                    std::optional<int64_t> size, TvCompletion done) {
    control_->play(std::move(url), std::move(title), std::move(mime), size, std::move(done));
}

void TvPlayer::resume(TvCompletion done) {
    control_->resume(std::move(done));
}

void TvPlayer::pause(TvCompletion done) {
    control_->pause(std::move(done));
}

void TvPlayer::stop(TvCompletion done) {
    control_->stop(std::move(done));
}

void TvPlayer::seek(int64_t positionMillis, TvCompletion done) {
    control_->seek(positionMillis, std::move(done));
}

void TvPlayer::position(TvReadCompletion<CastPosition> done) {
    control_->position(std::move(done));
}

void TvPlayer::state(TvReadCompletion<CastState> done) {
    control_->state(std::move(done));
}

void TvPlayer::volume(TvReadCompletion<int> done) {
    control_->volume(std::move(done));
}

void TvPlayer::setVolume(int level, TvCompletion done) {
    control_->setVolume(level, std::move(done));
}

}  // namespace pontil
