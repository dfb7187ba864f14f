#pragma once
// A computer (A) and a phone (B) as running kit instances, paired over
// loopback. The test plays the phone: it sends from B and reads what B
// received; what reaches A is handed to a plugin as the router would.

#include <gtest/gtest.h>

#include "tests/kit/InstanceTestSupport.h"

namespace pontil::test {

class PhoneLink : public InstancePair {
  protected:
    void SetUp() override {
        computer = launchA();
        phone = launchB([](Instance& i) { i.type = DeviceType::phone; });
        std::tie(onComputer, onPhone) = pair(*computer, *phone);
        ASSERT_TRUE(onComputer && onPhone);
    }

    // Sends from the phone and returns the packet as the computer got it.
    NetworkPacket fromPhone(const NetworkPacket& packet) {
        const size_t before = computer->received.items().size();
        EXPECT_TRUE(onPhone->send(packet)) << packet.type;
        EXPECT_TRUE(computer->received.waitForCount(before + 1)) << packet.type;
        auto all = computer->received.items();
        return all.size() > before ? all[before] : NetworkPacket();
    }

    // How many packets the phone has received so far.
    size_t phoneMark() { return phone->received.items().size(); }
    // Waits for `count` packets after `mark`; returns those that came.
    std::vector<NetworkPacket> phoneGot(size_t mark, size_t count) {
        EXPECT_TRUE(phone->received.waitForCount(mark + count))
            << "the phone got fewer than " << count;
        auto all = phone->received.items();
        return {all.begin() + long(std::min(mark, all.size())), all.end()};
    }

    std::shared_ptr<Instance> computer, phone;
    std::shared_ptr<Device> onComputer, onPhone;
};

}  // namespace pontil::test
