#pragma once

#include <functional>
#include <map>
#include <utility>

namespace pontil {

// A value the views show. Every assignment notifies every observer, equal
// value or not, so a view that redraws on notice never misses a write.
// Main thread only; observers run inside the assignment, in the order they
// were added, and may remove themselves.
template <typename T>
class Published {
  public:
    using Observer = std::function<void(const T&)>;

    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    Published& operator=(T value) {
        value_ = std::move(value);
        notify();
        return *this;
    }

    // Changes the value where it lies, then notifies as an assignment
    // does: for a large value that a change touches only a little of.
    template <typename Change>
    void update(Change&& change) {
        std::forward<Change>(change)(value_);
        notify();
    }

    // Returns a token for unobserve().
    int observe(Observer observer) {
        observers_.emplace(++lastToken_, std::move(observer));
        return lastToken_;
    }
    void unobserve(int token) { observers_.erase(token); }

  private:
    void notify() {
        // Walk by token so an observer that removes itself or others is safe.
        for (auto it = observers_.begin(); it != observers_.end();) {
            int token = it->first;
            Observer copy = it->second;
            copy(value_);
            it = observers_.upper_bound(token);
        }
    }

    T value_{};
    std::map<int, Observer> observers_;
    int lastToken_ = 0;
};

}  // namespace pontil
