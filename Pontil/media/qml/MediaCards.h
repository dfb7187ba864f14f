#pragma once

#include "Pontil/core/qml/PanelCards.h"

namespace pontil {

// The media wing's cards for the menu panel: "nowPlaying" and "playOnTv",
// each over a bridge of its own made for the panel. Main thread only.
struct MediaCards {
    static PanelCards all();
};

}  // namespace pontil
