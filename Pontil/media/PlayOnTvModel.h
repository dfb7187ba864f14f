#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/Published.h"
#include "PontilKit/TvRenderer.h"

namespace pontil {

// Plays web addresses on a TV found on the network.
// Stand-in until its feature lands: it finds no TV and plays nothing. Main
// thread only.
class PlayOnTvModel {
  public:
    explicit PlayOnTvModel(bool searchesNow) : searchesNow(searchesNow) {}
    virtual ~PlayOnTvModel() = default;
    const bool searchesNow;
    // The TVs found on the network.
    Published<std::vector<TvRenderer>> tvs;
    // Starts playing the address on the TV and follows the playback.
    virtual void play(const std::string& /*url*/, const std::string& /*title*/,
                      const std::string& /*mime*/, const TvRenderer& /*tv*/) {}
};

}  // namespace pontil
