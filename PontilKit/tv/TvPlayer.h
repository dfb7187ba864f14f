#pragma once

#include <memory>

#include "PontilKit/tv/CastControl.h"
#include "PontilKit/tv/DlnaControl.h"
#include "PontilKit/tv/TvControl.h"
#include "PontilKit/tv/TvRenderer.h"

namespace pontil {

// The one way the rest of the system plays to a TV, whatever it speaks: a
// record with a Cast endpoint is played by Cast, any other by DLNA. The
// choice is made once, here; every operation goes to it unchanged, errors
// included.
//
// A value: copies share one control, and so one Cast connection and the
// media loaded through it. Any thread, as the chosen control allows.
class TvPlayer final : public TvControl {
  public:
    explicit TvPlayer(TvRenderer tv, CastSettings cast = {}, DlnaSettings dlna = {});

    const TvRenderer& tv() const { return tv_; }

    void play(std::string url, std::string title, std::string mime, std::optional<int64_t> size,
              TvCompletion done) override;
    void resume(TvCompletion done) override;
    void pause(TvCompletion done) override;
    void stop(TvCompletion done) override;
    void seek(int64_t positionMillis, TvCompletion done) override;
    void position(TvReadCompletion<CastPosition> done) override;
    void state(TvReadCompletion<CastState> done) override;
    void volume(TvReadCompletion<int> done) override;
    void setVolume(int level, TvCompletion done) override;

  private:
    TvRenderer tv_;
    std::shared_ptr<TvControl> control_;
};

}  // namespace pontil
