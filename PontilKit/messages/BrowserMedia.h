#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/messages/BrowserPlayer.h"
#include "PontilKit/messages/MediaPlayer.h"

namespace pontil {

// Every connected browser's latest players, offered as media players under
// names unique across all browsers ("Radio on Firefox", "Radio on Firefox 2").
// A player keeps its name across reports while it keeps its id and no other
// browser took the name meanwhile.
//
// Thread-safe: one lock over every operation; callers get copies.
class BrowserMedia {
  public:
    // Replaces the players of the browser connection `browser`.
    void update(const std::string& browser, const std::string& browserName,
                const std::vector<BrowserPlayer>& players);
    void forget(const std::string& browser);

    std::vector<MediaPlayer> players() const;

    struct Found {
        std::string browser;
        std::string playerId;
        friend bool operator==(const Found&, const Found&) = default;
    };
    // The first player offered under exactly `name`.
    std::optional<Found> find(const std::string& name) const;
    // Whether some player's artwork is exactly `url`.
    bool hasArtwork(const std::string& url) const;

  private:
    struct Entry {
        std::string browser;
        BrowserPlayer player;
        std::string name;
    };
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
};

}  // namespace pontil
