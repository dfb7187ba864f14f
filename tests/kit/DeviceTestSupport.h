#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/DeviceCertificate.h"
#include "PontilKit/link/LinkChannel.h"
#include "tests/kit/IdentityTestSupport.h"

namespace pontil::test {

// Two fixed device certificates (made by DeviceCertificate::generate), so
// tests need not spend a key generation each.
inline constexpr const char* kDeviceAId = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
inline constexpr const char* kDeviceBId = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

inline std::shared_ptr<const DeviceCertificate> fixtureCertificate(const std::string& name) {
    std::string der = readFile(std::string(PONTIL_TEST_DATA) + "/" + name + ".crt");
    std::string pem = readFile(std::string(PONTIL_TEST_DATA) + "/" + name + ".key");
    return std::make_shared<const DeviceCertificate>(std::vector<uint8_t>(der.begin(), der.end()),
                                                     pem);
}
inline std::shared_ptr<const DeviceCertificate> certificateA() {
    static const auto c = fixtureCertificate("device-a");
    return c;
}
inline std::shared_ptr<const DeviceCertificate> certificateB() {
    static const auto c = fixtureCertificate("device-b");
    return c;
}

// The connection under a link, recording what the link writes.
class FakeChannel : public LinkChannel {
  public:
    void writeLine(std::string line) override {
        std::lock_guard guard(lock_);
        if (active_) lines_.push_back(std::move(line));
    }
    void close() override {
        std::lock_guard guard(lock_);
        active_ = false;
        ++closes_;
    }
    bool isActive() const override {
        std::lock_guard guard(lock_);
        return active_;
    }

    int closes() const {
        std::lock_guard guard(lock_);
        return closes_;
    }
    // Every packet written so far, parsed back from its line.
    std::vector<NetworkPacket> written() const {
        std::lock_guard guard(lock_);
        std::vector<NetworkPacket> out;
        for (const auto& line : lines_) out.push_back(NetworkPacket::parse(line));
        return out;
    }
    std::vector<NetworkPacket> take() {
        auto out = written();
        std::lock_guard guard(lock_);
        lines_.clear();
        return out;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    bool active_ = true;
    int closes_ = 0;
};

}  // namespace pontil::test
