#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Pontil/share/FilesPlugin.h"
#include "PontilKit/DeviceRegistry.h"

namespace pontil {

// Phone storage in the file manager, one location per file-capable paired phone.
// Stand-in until its feature lands: its operations do nothing.
class PhoneDrives {
  public:
    PhoneDrives(std::shared_ptr<FilesPlugin> files, std::shared_ptr<DeviceRegistry> devices)
        : files(std::move(files)), devices(std::move(devices)) {}
    virtual ~PhoneDrives() = default;
    const std::shared_ptr<FilesPlugin> files;
    const std::shared_ptr<DeviceRegistry> devices;

    virtual void show(const std::vector<std::pair<std::string, std::string>>& /*phones*/) {}
    virtual void forget(const std::string& /*phoneId*/) {}
    // Removes every location whose device id is not kept.
    virtual void prune(const std::set<std::string>& /*keeping*/) {}
    // Starts the bridge the file system reads phones through.
    virtual void start() {}
};

}  // namespace pontil
