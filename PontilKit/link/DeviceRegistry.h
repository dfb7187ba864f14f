#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pontil {

class Device;

// The connected devices by peer id, at most one per id, shared by the
// application model and the plugins. Every operation takes the one lock
// for the map operation only; callers act on what they copied out after it
// is released, so no device or plugin code ever runs under it. Any thread.
class DeviceRegistry {
  public:
    // Stores `device` under its peer id; returns the device it displaced.
    std::shared_ptr<Device> insert(const std::shared_ptr<Device>& device);
    // Removes the entry of the device's id only when it is this very object;
    // false when another device (a newer link) holds the id, or none does.
    bool remove(const std::shared_ptr<Device>& device);
    // A copy of every registered device, in no particular order.
    std::vector<std::shared_ptr<Device>> all() const;
    std::shared_ptr<Device> device(const std::string& deviceId) const;

  private:
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<Device>> devices_;
};

}  // namespace pontil
