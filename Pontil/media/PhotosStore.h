#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/messages/Photos.h"

namespace pontil {

// The photo-library model behind the photos window.
// Stand-in until its feature lands: its operations do nothing. Main thread
// only.
class PhotosStore {
  public:
    virtual ~PhotosStore() = default;
    std::function<bool(const NetworkPacket&)> send;
    // Binds the store to the phone (a new id resets it).
    virtual void attach(const std::string& /*phone*/) {}
    // Only for the bound phone: no phone any more.
    virtual void detach(const std::string& /*phone*/) {}
    virtual void ingest(const Photos::Page& /*page*/, const std::string& /*from*/) {}
    virtual void ingestPreview(int64_t /*photoId*/,
                               const std::optional<std::filesystem::path>& /*file*/,
                               const std::string& /*from*/) {}
};

}  // namespace pontil
