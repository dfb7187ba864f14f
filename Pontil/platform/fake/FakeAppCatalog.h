#pragma once

#include <map>
#include <mutex>

#include "Pontil/platform/AppCatalog.h"

namespace pontil {

// Applications a test installs by id; counts the look-ups.
class FakeAppCatalog : public AppCatalog {
  public:
    void install(const std::string& id, App app) {
        std::lock_guard guard(lock_);
        apps_[id] = std::move(app);
    }
    std::optional<App> find(const std::string& id) override {
        std::lock_guard guard(lock_);
        ++lookups_[id];
        auto it = apps_.find(id);
        if (it == apps_.end()) return std::nullopt;
        return it->second;
    }
    int lookups(const std::string& id) const {
        std::lock_guard guard(lock_);
        auto it = lookups_.find(id);
        return it == lookups_.end() ? 0 : it->second;
    }

  private:
    mutable std::mutex lock_;
    std::map<std::string, App> apps_;
    std::map<std::string, int> lookups_;
};

}  // namespace pontil
