#include "PontilKit/link/PendingConnections.h"

namespace pontil {

PendingConnections::Slot::~Slot() {
    if (auto owner = owner_.lock()) owner->release(address_);
}

std::unique_ptr<PendingConnections::Slot> PendingConnections::admit(const std::string& address) {
    {
        std::lock_guard guard(lock_);
        if (count_ >= total_) return nullptr;
        size_t& fromAddress = byAddress_[address];
        if (fromAddress >= perAddress_) {
            if (fromAddress == 0) byAddress_.erase(address);
            return nullptr;
        }
        ++fromAddress;
        ++count_;
    }
    return std::make_unique<Slot>(weak_from_this(), address);
}

size_t PendingConnections::count() const {
    std::lock_guard guard(lock_);
    return count_;
}

void PendingConnections::release(const std::string& address) {
    std::lock_guard guard(lock_);
    auto it = byAddress_.find(address);
    if (it == byAddress_.end()) return;
    --count_;
    if (--it->second == 0) byAddress_.erase(it);
}

}  // namespace pontil
