#pragma once

#include <functional>
#include <string>
#include <vector>

#include "PontilKit/messages/MediaPlayer.h"

namespace pontil {

// The media host's view of the players in browser tabs: their states,
// their artwork addresses and where their commands go. The core fills it
// from the browser companion. Any thread; `changed` may come on any thread.
class BrowserPlayers {
  public:
    virtual ~BrowserPlayers() = default;

    // Called once by the host: after the browsers' players changed.
    virtual void start(std::function<void()> changed) = 0;
    // Every tab player under its unique name, with its artwork address.
    virtual std::vector<MediaPlayer> players() const = 0;
    // True when `url` is exactly the artwork address of a current player.
    virtual bool hasArtwork(const std::string& url) const = 0;
    // False when the request names no browser player; otherwise true, and
    // the command goes to its browser while it is connected.
    virtual bool control(const MediaRequest& request) = 0;
};

}  // namespace pontil
