#pragma once

#include <functional>
#include <vector>

#include "PontilKit/messages/MediaPlayer.h"

namespace pontil {

// This computer's own media players, read and driven for the phones.
// `players` and `perform` block until the players answer: call them from a
// thread of the caller's own (the media host's), one at a time. `start` is
// called once; `changed` may then come on any thread and should only
// schedule work.
class LocalMedia {
  public:
    virtual ~LocalMedia() = default;

    // Begins reporting changes of any player's state, its track or the
    // players present.
    virtual void start(std::function<void()> changed) = 0;
    // Every player offered to phones, in a fixed order.
    virtual std::vector<MediaPlayer> players() = 0;
    // The request's command, then its seek, then its volume, when it names
    // one of the players; anything else does nothing.
    virtual void perform(const MediaRequest& request) = 0;
};

// Where this computer offers no players of its own.
class NoLocalMedia final : public LocalMedia {
  public:
    void start(std::function<void()>) override {}
    std::vector<MediaPlayer> players() override { return {}; }
    void perform(const MediaRequest&) override {}
};

}  // namespace pontil
