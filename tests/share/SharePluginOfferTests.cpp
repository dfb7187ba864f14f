// The sender's offers as the receiver sees them on the wire, where an offer
// is known by its port alone: a late fetch, a receiver that comes back
// before its offer ran out, and a port that cannot be bound.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "Pontil/share/SharePlugin.h"
#include "tests/share/ShareTestSupport.h"

namespace pontil {
namespace share_offer_tests {
namespace {

using namespace std::chrono_literals;
using namespace pontil::test;
namespace pt = pontil::kit_test;
using Kind = Activity::Kind;

const std::string kNameOfB = "Instance " + std::string(kDeviceBId).substr(0, 4);

class SharePluginOffers : public SharePair {
  protected:
    // The share packets B got, in order.
    std::vector<NetworkPacket> sharesOnB() {
        std::vector<NetworkPacket> out;
        for (const auto& p : b->received.items())
            if (p.type == PacketType::shareRequest) out.push_back(p);
        return out;
    }
    bool sharesReach(size_t count, std::chrono::milliseconds patience = 30s) {
        return b->received.waitUntil(
            [&](const std::vector<NetworkPacket>& all) {
                return Instance::countOf(all, PacketType::shareRequest) >= count;
            },
            patience);
    }
    // B fetches `share` on `device` into its own folder under the packet's
    // name; the fetch's outcome ("" when whole).
    std::string fetch(const std::shared_ptr<Device>& device, const NetworkPacket& share) {
        const auto into = folder / "fetched" / *share.body.at("filename").stringValue();
        std::filesystem::create_directories(into.parent_path());
        pt::Outcome outcome;
        int out = pt::openWrite(into);
        device->receivePayload(share, out, nullptr, outcome.completion());
        std::string result = outcome.get();
        ::close(out);
        return result;
    }
    // Each of A's rows with every detail it showed, for a failure's message.
    std::string rowsOnA() {
        std::map<std::string, std::string> shown;
        for (const auto& e : a->reports->items()) shown[e.title] += " > " + e.detail;
        std::string out;
        for (const auto& [title, details] : shown) out += "\n" + title + details;
        return out;
    }
    bool holdsItsOwnFile(const std::string& name) {
        std::error_code ec;
        return std::filesystem::exists(folder / "fetched" / name, ec) &&
               pt::sha256Of(folder / "fetched" / name) == pt::sha256Of(folder / name);
    }
    // B's link drops and B connects again: A's plugin sees the drop and
    // the new connection paired. The new link's devices (A's view first).
    std::pair<std::shared_ptr<Device>, std::shared_ptr<Device>> reconnect() {
        const size_t links = a->devices.items().size();
        onB->link()->close("B went away");
        EXPECT_TRUE(a->disconnected.waitForCount(1));
        a->plugin()->onDisconnected(kDeviceBId);
        connect(*b, *a, links);
        auto onA2 = a->device(links), onB2 = b->device(links);
        if (onA2) a->plugin()->onPaired(onA2);
        return {onA2, onB2};
    }
};

// A has four payload ports and offers run out after four seconds. A port
// whose offer ran out is kept from the next offers to its peer for 40 s:
// time enough for the late fetches on a loaded machine, which took more
// than 20 s to come.
class SharePluginLateFetch : public SharePluginOffers {
  protected:
    void SetUp() override {
        auto t = pt::patient();
        t.offer = 4s;
        t.held = 40s;
        start(t);
    }
    void beforeStart(ShareInstance& instance) override {
        if (instance.id == kDeviceAId)
            instance.payloadPorts->upper = static_cast<uint16_t>(instance.payloadPorts->lower + 3);
    }
};

// B learns of A's offers but fetches them only after they ran out, as a
// phone that asks its user first does. The sends that waited for a port
// are not offered on the ports the expired offers let go, so B's late
// fetches are refused rather than served another file, and nothing is
// counted sent that B does not hold under its own name. Every send stays
// resumable: once B is back, each is offered again and arrives whole.
TEST_F(SharePluginLateFetch, ALateFetchGetsNoOtherFileAndEverySendArrivesOnceBIsBack) {
    b->takesShares = false;  // B's side is the test's: it fetches or not
    const size_t ports = 4, count = 6;
    for (size_t i = 0; i < count; ++i) {
        const auto name = "late-" + std::to_string(i) + ".bin";
        pt::writeRandomFile(folder / name, 20'000 + int64_t(i), 70 + int(i));
        a->plugin()->send(folder / name, onA);
    }
    ASSERT_TRUE(sharesReach(ports));
    const auto early = sharesOnB();
    // The first offers run out; the first send that waited is tried again
    // once a port is let go: offered (B hears of it) or waiting still.
    const std::string waiting = "Waiting to send to " + kNameOfB;
    ASSERT_TRUE(a->reports->waitUntil([&](const std::vector<Activity>& all) {
        size_t stopped = 0, waitedAgain = 0;
        for (const auto& e : all) {
            stopped += e.kind == Kind::failed;
            waitedAgain += e.title == "late-4.bin" && e.detail == waiting;
        }
        return stopped >= ports &&
               (waitedAgain >= 2 ||
                Instance::countOf(b->received.items(), PacketType::shareRequest) > ports);
    }));
    const auto ranOut = std::chrono::steady_clock::now();
    for (size_t i = 0; i < ports; ++i) {
        const auto name = *early[i].body.at("filename").stringValue();
        SCOPED_TRACE(name);
        if (fetch(onB, early[i]) == "") {
            EXPECT_TRUE(holdsItsOwnFile(name)) << "the late fetch got another file";
        }
    }
    for (const auto& e : a->reports->items()) {
        if (e.kind == Kind::sent) {
            EXPECT_TRUE(holdsItsOwnFile(e.title)) << e.title;
        }
    }
    EXPECT_EQ(a->store->offered().size(), count);

    // The new connection's offers wait long enough for every fetch, on the
    // same four ports, which stay out of offers to B on it too: its sends
    // wait until the holds end, and leave then with nothing else happening.
    a->payloadTimeouts.offer = pt::patient().offer;
    const size_t before = sharesOnB().size();
    auto [onA2, onB2] = reconnect();
    ASSERT_TRUE(onA2 && onB2);
    // B's late fetches of the old offers, now through its new connection:
    // refused still, while those ports are held back.
    if (std::chrono::steady_clock::now() - ranOut < 20s) {
        for (size_t i = 0; i < ports; ++i) {
            SCOPED_TRACE(*early[i].body.at("filename").stringValue());
            EXPECT_NE(fetch(onB2, early[i]), "") << "the late fetch got another file";
        }
    }
    std::set<std::string> arrived;
    for (size_t fetched = 0; fetched < count; ++fetched) {
        ASSERT_TRUE(sharesReach(before + fetched + 1, 120s))
            << arrived.size() << " of " << count << "; A's rows: " << rowsOnA();
        const auto share = sharesOnB().at(before + fetched);
        const auto name = *share.body.at("filename").stringValue();
        EXPECT_EQ(fetch(onB2, share), "") << name;
        EXPECT_TRUE(holdsItsOwnFile(name)) << name;
        arrived.insert(name);
    }
    EXPECT_EQ(arrived.size(), count);
    EXPECT_TRUE(a->reports->waitUntil([&](const std::vector<Activity>& all) {
        return size_t(std::count_if(all.begin(), all.end(), [](const Activity& e) {
                   return e.kind == Kind::sent;
               })) == count;
    }));
    EXPECT_TRUE(a->store->offered().empty());
}

// A sends to B (that fetches nothing) and to a second device, Q, on four
// ports; offers run out after four seconds and their ports are held for B
// for 20 s.
class SharePluginTwoDevices : public SharePluginOffers {
  protected:
    static constexpr const char* kDeviceQId = "cccccccccccccccccccccccccccccccc";
    void SetUp() override {
        auto t = pt::patient();
        t.offer = 4s;
        t.held = 20s;
        start(t);
        q = make(kDeviceQId,
                 std::shared_ptr<const DeviceCertificate>(&pt::certs().stranger, [](auto*) {}), "q",
                 t);
        q->takesShares = false;  // Q's side is the test's
        connectOrThrow(*a->lan, q->announced(), kLoopback);
        onAQ = a->device(1);
        auto onQ = q->device(0);
        ASSERT_TRUE(onAQ && onQ);
        onAQ->requestPair();
        ASSERT_TRUE(q->codes.waitForCount(1));
        onQ->accept();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!onAQ->isPaired() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(onAQ->isPaired());
    }
    void beforeStart(ShareInstance& instance) override {
        if (instance.id == kDeviceAId)
            instance.payloadPorts->upper = static_cast<uint16_t>(instance.payloadPorts->lower + 3);
    }
    std::shared_ptr<ShareInstance> q;
    std::shared_ptr<Device> onAQ;
};

// Every port is held for B, whose offers ran out unfetched, and B's next
// send waits. A send to Q is offered at once all the same: B's wait never
// holds back another device. Once the holds end, B's waiting send is
// offered with nothing else happening, and arrives whole.
TEST_F(SharePluginTwoDevices, ADeviceThatFetchesNothingHoldsBackNoOtherAndItsSendLeavesLater) {
    b->takesShares = false;  // B fetches nothing
    const size_t ports = 4;
    for (size_t i = 0; i < ports; ++i) {
        const auto name = "r-" + std::to_string(i) + ".bin";
        pt::writeRandomFile(folder / name, 10'000, 90 + int(i));
        a->plugin()->send(folder / name, onA);
    }
    ASSERT_TRUE(sharesReach(ports));
    ASSERT_TRUE(a->reports->waitUntil([&](const std::vector<Activity>& all) {
        return size_t(std::count_if(all.begin(), all.end(), [](const Activity& e) {
                   return e.kind == Kind::failed;
               })) >= ports;
    })) << rowsOnA();
    const auto heldFrom = std::chrono::steady_clock::now();

    pt::writeRandomFile(folder / "r-4.bin", 10'000, 95);
    a->plugin()->send(folder / "r-4.bin", onA);
    ASSERT_TRUE(a->waitForEntry([](const Activity& e) {
        return e.title == "r-4.bin" && e.detail == "Waiting to send to " + kNameOfB;
    }));
    pt::writeRandomFile(folder / "q-0.bin", 10'000, 96);
    a->plugin()->send(folder / "q-0.bin", onAQ);
    // Well within the holds: Q's offer does not wait for them.
    ASSERT_TRUE(q->received.waitUntil(
        [](const std::vector<NetworkPacket>& all) {
            return Instance::countOf(all, PacketType::shareRequest) >= 1;
        },
        8s))
        << "the send to Q waited behind B's; A's rows: " << rowsOnA();
    EXPECT_LT(std::chrono::steady_clock::now() - heldFrom, 20s) << "too slow to tell";

    // Nothing else happens: the end of the holds alone offers B's send.
    ASSERT_TRUE(sharesReach(ports + 1, 90s)) << "never offered; A's rows: " << rowsOnA();
    const auto share = sharesOnB().back();
    EXPECT_EQ(share.body.at("filename"), JSONValue("r-4.bin"));
    EXPECT_EQ(fetch(onB, share), "");
    EXPECT_TRUE(holdsItsOwnFile("r-4.bin"));
    EXPECT_TRUE(a->waitForEntry(
        [](const Activity& e) { return e.title == "r-4.bin" && e.kind == Kind::sent; }));
}

// Six sends to B on four ports: four offered, two waiting, when B's link
// drops and B is back at once. A offers the four again on the new link,
// unasked, so their old packets stay in B's hands: B fetches every old
// packet and every new one, and each fetch gets its own file or is
// refused. Nothing is counted sent that B does not hold under its own name,
// and every file arrives.
class SharePluginReconnect : public SharePluginOffers {
  protected:
    void SetUp() override {
        auto t = pt::patient();
        t.held = 30s;
        start(t);
    }
    void beforeStart(ShareInstance& instance) override {
        if (instance.id == kDeviceAId)
            instance.payloadPorts->upper = static_cast<uint16_t>(instance.payloadPorts->lower + 3);
    }
};

TEST_F(SharePluginReconnect, MoreSendsThanPortsServeNoOldPacketAnotherFile) {
    b->takesShares = false;  // B's side is the test's: it fetches or not
    const size_t ports = 4, count = 6;
    for (size_t i = 0; i < count; ++i) {
        const auto name = "again-" + std::to_string(i) + ".bin";
        pt::writeRandomFile(folder / name, 30'000 + int64_t(i), 20 + int(i));
        a->plugin()->send(folder / name, onA);
    }
    ASSERT_TRUE(sharesReach(ports));
    ASSERT_TRUE(a->waitForEntry([](const Activity& e) {
        return e.title == "again-5.bin" && e.detail == "Waiting to send to " + kNameOfB;
    }));
    const auto old = sharesOnB();

    // B's link drops and B is back at once, within the first offers' time.
    auto [onA2, onB2] = reconnect();
    ASSERT_TRUE(onA2 && onB2);
    // Each old packet: its own file, or refused.
    for (const auto& share : old) {
        const auto name = *share.body.at("filename").stringValue();
        SCOPED_TRACE(name);
        if (fetch(onB2, share) == "") {
            EXPECT_TRUE(holdsItsOwnFile(name)) << "an old packet got another file";
        }
    }
    // Every new packet, as they come: its own file, or refused once B has it.
    std::set<std::string> arrived;
    for (size_t at = old.size(); arrived.size() < count; ++at) {
        ASSERT_TRUE(sharesReach(at + 1, 120s))
            << arrived.size() << " of " << count << "; A's rows: " << rowsOnA();
        const auto share = sharesOnB().at(at);
        const auto name = *share.body.at("filename").stringValue();
        SCOPED_TRACE(name);
        if (fetch(onB2, share) == "") {
            EXPECT_TRUE(holdsItsOwnFile(name)) << "a new packet got another file";
            arrived.insert(name);
        }
        for (const auto& e : a->reports->items())
            if (e.kind == Kind::sent) arrived.insert(e.title);
    }
    ASSERT_TRUE(a->reports->waitUntil([&](const std::vector<Activity>& all) {
        return size_t(std::count_if(all.begin(), all.end(), [](const Activity& e) {
                   return e.kind == Kind::sent;
               })) >= count;
    })) << rowsOnA();
    for (const auto& e : a->reports->items()) {
        if (e.kind == Kind::sent) {
            EXPECT_TRUE(holdsItsOwnFile(e.title)) << e.title << " counted sent";
        }
    }
}

// A send B never fetched is offered again as soon as B is back, also when
// its first offer has not run out yet: that offer's packet went with the
// old link.
TEST_F(SharePluginOffers, ASendNeverTakenIsOfferedAgainWhenTheReceiverIsBackSoon) {
    b->takesShares = false;  // nobody fetches the first offer
    pt::writeRandomFile(folder / "soon.bin", 50'000, 81);
    a->plugin()->send(folder / "soon.bin", onA);
    ASSERT_TRUE(sharesReach(1));
    const auto first = sharesOnB().back();

    auto [onA2, onB2] = reconnect();
    ASSERT_TRUE(onA2 && onB2);
    // Well within the first offer's time (patient: 20 s).
    ASSERT_TRUE(sharesReach(2, 10s)) << "not offered again";
    const auto again = sharesOnB().back();
    EXPECT_EQ(again.body.at("pontil.transferId"), first.body.at("pontil.transferId"));
    EXPECT_EQ(fetch(onB2, again), "");
    EXPECT_TRUE(holdsItsOwnFile("soon.bin"));
    ASSERT_TRUE(a->waitForKind(Kind::sent));
    EXPECT_TRUE(a->store->offered().empty());
}

// Runs `body` on a thread without the right to bind ports below 1024 (a
// thread's capabilities are its own), as for a user who lacks it, in a
// network namespace of the thread's own, where ports below 1024 are
// privileged whatever the machine allows. The error when no namespace
// could be made, else 0.
int withoutPrivilegedPorts(const std::function<void()>& body) {
    int error = 0;
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            error = errno;
            return;
        }
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            data[CAP_NET_BIND_SERVICE / 32].effective &= ~(1u << (CAP_NET_BIND_SERVICE % 32));
            ::syscall(SYS_capset, &header, data);
        }
        body();
    }).join();
    return error;
}

// A's only payload port is one it may not bind.
class SharePluginBindError : public SharePluginOffers {
  protected:
    void beforeStart(ShareInstance& instance) override {
        if (instance.id == kDeviceAId) instance.payloadPorts = PortRange{1013, 1013};
    }
};

// Only a taken port comes free by itself: a send whose port cannot be
// bound for another reason ends at once with that reason instead of
// waiting for a port, and its row names it (B's return would bring the
// same error, so it promises no resume).
TEST_F(SharePluginBindError, ASendWhosePortCannotBeBoundFailsWithTheReason) {
    pt::writeRandomFile(folder / "f.bin", 1000, 61);
    auto dones = std::make_shared<Mailbox<std::optional<std::string>>>();
    if (int error = withoutPrivilegedPorts([&] {
            a->plugin()->send(folder / "f.bin", onA, std::nullopt, nullptr,
                              [dones](std::optional<std::string> e) { dones->put(e); });
        }))
        GTEST_SKIP() << "no network namespace: " << std::strerror(error);
    ASSERT_TRUE(dones->waitForCount(1, 10s)) << a->reports->items().back().detail;
    EXPECT_EQ(dones->items()[0], std::optional<std::string>(std::strerror(EACCES)));
    const auto last = a->reports->items().back();
    EXPECT_EQ(last.kind, Kind::failed);
    EXPECT_EQ(last.detail, "Stopped · couldn't open a port: " + std::string(std::strerror(EACCES)));
    for (const auto& e : a->reports->items()) EXPECT_NE(e.detail, "Waiting to send to " + kNameOfB);
}

}  // namespace
}  // namespace share_offer_tests
}  // namespace pontil
