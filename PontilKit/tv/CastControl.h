#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "PontilKit/tv/CastApp.h"
#include "PontilKit/tv/CastChannel.h"
#include "PontilKit/tv/CastEndpoint.h"
#include "PontilKit/tv/TvControl.h"

namespace pontil {

struct CastSettings {
    // Every request but the launch and the load.
    std::chrono::milliseconds request{5000};
    // The launch and the load, which wait for the TV to start its player.
    std::chrono::milliseconds load{15000};
    CastChannelTimeouts channel;
    // Where completions run, for example the caller's queue; the control's
    // loop thread itself when empty.
    TvExecutor deliver;
};

// Playback on a Google Cast receiver: play opens a channel, launches the
// default media receiver and loads the item; the other operations control
// it through the same channel.
//
// Threads: any thread may call; every operation runs as a coroutine on the
// control's own strand of the Cast loops, one at a time, and operations
// interleave only where one waits for the TV (a position poll may run while
// a pause waits). The fields are touched on that strand only, which is why
// there is no mutex; each operation reads them when it needs them, not once
// at its start. A running operation holds the control; one that is let go
// closes its channel, so a player dropped after a failed play leaves no
// connection behind.
class CastControl final : public TvControl, public std::enable_shared_from_this<CastControl> {
  public:
    using Settings = CastSettings;

    static std::shared_ptr<CastControl> make(CastEndpoint endpoint, Settings settings = {});
    ~CastControl() override;
    CastControl(const CastControl&) = delete;
    CastControl& operator=(const CastControl&) = delete;

    const CastEndpoint& endpoint() const { return endpoint_; }

    void play(std::string url, std::string title, std::string mime, std::optional<int64_t> size,
              TvCompletion done) override;
    void resume(TvCompletion done) override;
    void pause(TvCompletion done) override;
    // Never fails: both stop requests may go unanswered, the channel is
    // closed and forgotten either way.
    void stop(TvCompletion done) override;
    void seek(int64_t positionMillis, TvCompletion done) override;
    void position(TvReadCompletion<CastPosition> done) override;
    void state(TvReadCompletion<CastState> done) override;
    void volume(TvReadCompletion<int> done) override;
    void setVolume(int level, TvCompletion done) override;

  private:
    struct Actor;
    friend struct CastControlOps;
    struct Passkey {};

  public:
    CastControl(Passkey, CastEndpoint endpoint, Settings settings);

  private:
    const CastEndpoint endpoint_;
    const Settings settings_;
    std::unique_ptr<Actor> actor_;  // the strand operations run on

    // On the strand only.
    std::shared_ptr<CastChannel> channel_;
    std::optional<CastApp> app_;
    std::optional<int64_t> mediaSessionId_;
    int64_t duration_ = 0;  // the last positive duration the TV reported
};

}  // namespace pontil
