#include "PontilKit/link/DeviceRegistry.h"

#include "PontilKit/link/Device.h"

namespace pontil {

std::shared_ptr<Device> DeviceRegistry::insert(const std::shared_ptr<Device>& device) {
    std::string id = device->id();
    std::lock_guard guard(lock_);
    auto& slot = devices_[id];
    auto displaced = std::move(slot);
    slot = device;
    return displaced;
}

bool DeviceRegistry::remove(const std::shared_ptr<Device>& device) {
    std::string id = device->id();
    std::lock_guard guard(lock_);
    auto it = devices_.find(id);
    if (it == devices_.end() || it->second != device) return false;
    devices_.erase(it);
    return true;
}

std::vector<std::shared_ptr<Device>> DeviceRegistry::all() const {
    std::lock_guard guard(lock_);
    std::vector<std::shared_ptr<Device>> out;
    out.reserve(devices_.size());
    for (const auto& [id, device] : devices_) out.push_back(device);
    return out;
}

std::shared_ptr<Device> DeviceRegistry::device(const std::string& deviceId) const {
    std::lock_guard guard(lock_);
    auto it = devices_.find(deviceId);
    return it == devices_.end() ? nullptr : it->second;
}

}  // namespace pontil
