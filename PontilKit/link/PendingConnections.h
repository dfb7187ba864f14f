#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pontil {

// Counts the accepted connections whose link is not up yet, per peer address
// and in all, so that peers that never finish the set-up cannot take every
// descriptor of the process. When the total is full, an address holding less
// than its fair share still gets in: the oldest pending connection of the
// address holding the most is evicted for it, so a few stalling addresses
// cannot keep every other peer out until their set-ups time out.
// Thread-safe: each connection gives its place back from its own loop thread.
class PendingConnections : public std::enable_shared_from_this<PendingConnections> {
  public:
    // One admitted connection's place; given back when destroyed.
    class Slot {
      public:
        Slot(std::weak_ptr<PendingConnections> owner, std::string address)
            : owner_(std::move(owner)), address_(std::move(address)) {}
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        // What closes the connection when its place is taken for another
        // peer's. Runs on the thread that admits that other connection, at
        // once when the place was taken already.
        void onEvicted(std::function<void()> evict);

      private:
        friend class PendingConnections;
        std::weak_ptr<PendingConnections> owner_;
        std::string address_;
        // Guarded by the owner's lock.
        std::function<void()> evict_;
        bool evicted_ = false;
        uint64_t admitted_ = 0;  // order of admission
    };

    PendingConnections(size_t perAddress, size_t total) : perAddress_(perAddress), total_(total) {}

    // A place for one more connection from `address`, or null when that
    // address is at its cap, or the whole process is and `address` already
    // holds its fair share (the total divided by the addresses holding
    // places, this one included).
    std::unique_ptr<Slot> admit(const std::string& address);
    size_t count() const;

  private:
    void release(Slot& slot);

    const size_t perAddress_;
    const size_t total_;
    mutable std::mutex lock_;
    // Each address's places, oldest first.
    std::map<std::string, std::list<Slot*>> byAddress_;
    size_t count_ = 0;
    uint64_t admissions_ = 0;
};

}  // namespace pontil
