#pragma once

#include "Pontil/share/ShareRequest.h"

namespace pontil {

// Where the share inbox sends a hand-over it found no device for: the
// window in which the user picks one. Main thread only.
class SharePicking {
  public:
    virtual ~SharePicking() = default;
    // Shows `request`, replacing whatever the window showed before.
    virtual void show(const ShareRequest& request) = 0;
};

}  // namespace pontil
