#pragma once

#include "Pontil/core/qml/PanelCards.h"

namespace pontil {

// The screen feature's cards for the menu panel: the screen share card and
// the keyboard and mouse card for a focused computer. Main thread only.
class ScreenCards {
  public:
    static PanelCards all();
};

}  // namespace pontil
