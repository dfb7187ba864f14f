#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/NetworkPacket.h"

namespace pontil {

// The photo-library model behind the photos window.
// Stand-in until its feature lands: its operations do nothing.
class PhotosStore {
  public:
    std::function<bool(const NetworkPacket&)> send;
};

}  // namespace pontil
