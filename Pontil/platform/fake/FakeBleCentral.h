#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Pontil/platform/BleCentral.h"

namespace pontil {

// A Bluetooth LE central for tests: writes what it is asked into `calls`
// ("start", "scan <uuid>", "stop", "connect <p>", "cancel <p>", "services
// <p>", "characteristics <p> <service>", "notify <p> <c>", "write <p> <c>
// <bytes as text>", "read <p> <c>") and keeps its delegate, so the test
// answers as the system would. Any thread.
class FakeBleCentral : public BleCentral {
  public:
    void start(std::weak_ptr<BleCentralDelegate> d) override {
        {
            std::lock_guard guard(lock_);
            delegate_ = std::move(d);
        }
        record("start");
    }
    void scan(const std::string& service) override { record("scan " + service); }
    void stopScan() override { record("stop"); }
    void connect(const std::string& p) override { record("connect " + p); }
    void cancelConnection(const std::string& p) override { record("cancel " + p); }
    void discoverServices(const std::string& p, const std::string&) override {
        record("services " + p);
    }
    void discoverCharacteristics(const std::string& p, const std::string& service,
                                 const std::vector<std::string>&) override {
        record("characteristics " + p + " " + service);
    }
    void notify(const std::string& p, const std::string& c) override {
        record("notify " + p + " " + c);
    }
    void write(const std::string& p, const std::string& c,
               const std::vector<uint8_t>& value) override {
        record("write " + p + " " + c + " " + std::string(value.begin(), value.end()));
    }
    void read(const std::string& p, const std::string& c) override {
        record("read " + p + " " + c);
    }

    // The delegate the finder gave; null before start() or once it is gone.
    std::shared_ptr<BleCentralDelegate> delegate() const {
        std::lock_guard guard(lock_);
        return delegate_.lock();
    }
    // The calls so far, and takes them.
    std::vector<std::string> take() {
        std::lock_guard guard(lock_);
        return std::exchange(calls_, {});
    }

  private:
    void record(std::string call) {
        std::lock_guard guard(lock_);
        calls_.push_back(std::move(call));
    }

    mutable std::mutex lock_;
    std::weak_ptr<BleCentralDelegate> delegate_;
    std::vector<std::string> calls_;
};

}  // namespace pontil
