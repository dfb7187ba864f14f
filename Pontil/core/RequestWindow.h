#pragma once

#include <vector>

#include "Pontil/core/Request.h"

namespace pontil {

// Where the model hands the pending requests: the request window decides
// what to show, and closes for an empty list. Main thread only.
class RequestWindow {
  public:
    virtual ~RequestWindow() = default;
    virtual void update(const std::vector<Request>& requests) = 0;
};

}  // namespace pontil
