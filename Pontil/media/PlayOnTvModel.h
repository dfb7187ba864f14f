#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pontil {

// Plays web addresses on a TV found on the network.
// Stand-in until its feature lands: its operations do nothing.
class PlayOnTvModel {
  public:
    explicit PlayOnTvModel(bool searchesNow) : searchesNow(searchesNow) {}
    const bool searchesNow;
};

}  // namespace pontil
