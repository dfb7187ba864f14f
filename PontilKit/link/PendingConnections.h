#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pontil {

// Counts the accepted connections whose link is not up yet, per peer address
// and in all, so that peers that never finish the set-up cannot take every
// descriptor of the process. Thread-safe: each connection gives its place
// back from its own loop thread.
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

      private:
        std::weak_ptr<PendingConnections> owner_;
        std::string address_;
    };

    PendingConnections(size_t perAddress, size_t total) : perAddress_(perAddress), total_(total) {}

    // A place for one more connection from `address`, or null when that
    // address or the whole process is at its cap.
    std::unique_ptr<Slot> admit(const std::string& address);
    size_t count() const;

  private:
    void release(const std::string& address);

    const size_t perAddress_;
    const size_t total_;
    mutable std::mutex lock_;
    std::map<std::string, size_t> byAddress_;
    size_t count_ = 0;
};

}  // namespace pontil
