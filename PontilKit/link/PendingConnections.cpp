#include "PontilKit/link/PendingConnections.h"

#include <algorithm>

namespace pontil {

PendingConnections::Slot::~Slot() {
    if (auto owner = owner_.lock()) owner->release(*this);
}

void PendingConnections::Slot::onEvicted(std::function<void()> evict) {
    auto owner = owner_.lock();
    if (!owner) return;
    {
        std::lock_guard guard(owner->lock_);
        if (!evicted_) {
            evict_ = std::move(evict);
            return;
        }
    }
    if (evict) evict();
}

std::unique_ptr<PendingConnections::Slot> PendingConnections::admit(const std::string& address) {
    auto slot = std::make_unique<Slot>(weak_from_this(), address);
    std::function<void()> evict;
    {
        std::lock_guard guard(lock_);
        auto own = byAddress_.find(address);
        size_t held = own == byAddress_.end() ? 0 : own->second.size();
        if (held >= perAddress_) return nullptr;
        if (count_ >= total_) {
            size_t addresses = byAddress_.size() + (held == 0 ? 1 : 0);
            size_t share = total_ / addresses;
            if (held >= share) return nullptr;
            // Below its share while the total is full, so some address holds
            // more than this one: the largest gives up its oldest place (of
            // equal ones, the one holding the oldest).
            auto largest = std::max_element(
                byAddress_.begin(), byAddress_.end(), [](const auto& a, const auto& b) {
                    if (a.second.size() != b.second.size())
                        return a.second.size() < b.second.size();
                    return a.second.front()->admitted_ > b.second.front()->admitted_;
                });
            Slot* oldest = largest->second.front();
            largest->second.pop_front();
            if (largest->second.empty()) byAddress_.erase(largest);
            oldest->evicted_ = true;
            evict = std::move(oldest->evict_);
            --count_;
        }
        slot->admitted_ = ++admissions_;
        byAddress_[address].push_back(slot.get());
        ++count_;
    }
    // Outside the lock: closing may give other places back.
    if (evict) evict();
    return slot;
}

size_t PendingConnections::count() const {
    std::lock_guard guard(lock_);
    return count_;
}

void PendingConnections::release(Slot& slot) {
    std::lock_guard guard(lock_);
    if (slot.evicted_) return;
    auto it = byAddress_.find(slot.address_);
    if (it == byAddress_.end()) return;
    auto& places = it->second;
    auto found = std::find(places.begin(), places.end(), &slot);
    if (found == places.end()) return;
    places.erase(found);
    --count_;
    if (places.empty()) byAddress_.erase(it);
}

}  // namespace pontil
