// The sender's offers as the receiver sees them on the wire, where an offer
// is known by its port alone: a late fetch, a receiver that comes back
// before its offer ran out, and a port that cannot be bound.
#include <gtest/gtest.h>
#include <linux/capability.h>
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
// whose offer ran out is kept from the next offers to its peer for ten
// offer times, here 40 s: time enough for the late fetches on a loaded
// machine, which took more than 20 s to come.
class SharePluginLateFetch : public SharePluginOffers {
  protected:
    void SetUp() override {
        auto t = pt::patient();
        t.offer = 4s;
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

    // The new connection's offers wait long enough for every fetch. The
    // ports whose offers ran out stay out of offers to B on it too, so it
    // gets ports of its own, one per send.
    a->payloadTimeouts.offer = pt::patient().offer;
    a->payloadPorts->upper = static_cast<uint16_t>(a->payloadPorts->lower + ports + count - 1);
    const size_t before = sharesOnB().size();
    auto [onA2, onB2] = reconnect();
    ASSERT_TRUE(onA2 && onB2);
    ASSERT_TRUE(sharesReach(before + count)) << rowsOnA();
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
        ASSERT_TRUE(sharesReach(before + fetched + 1))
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
// thread's capabilities are its own), as for a user who lacks it.
void withoutPrivilegedPorts(const std::function<void()>& body) {
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            data[CAP_NET_BIND_SERVICE / 32].effective &= ~(1u << (CAP_NET_BIND_SERVICE % 32));
            ::syscall(SYS_capset, &header, data);
        }
        body();
    }).join();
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
// waiting for a port.
TEST_F(SharePluginBindError, ASendWhosePortCannotBeBoundFailsWithTheReason) {
    int unprivileged = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> unprivileged;
    if (unprivileged <= 1013) GTEST_SKIP() << "this machine lets anyone bind port 1013";
    pt::writeRandomFile(folder / "f.bin", 1000, 61);
    auto dones = std::make_shared<Mailbox<std::optional<std::string>>>();
    withoutPrivilegedPorts([&] {
        a->plugin()->send(folder / "f.bin", onA, std::nullopt, nullptr,
                          [dones](std::optional<std::string> e) { dones->put(e); });
    });
    ASSERT_TRUE(dones->waitForCount(1, 10s)) << a->reports->items().back().detail;
    EXPECT_EQ(dones->items()[0], std::optional<std::string>(std::strerror(EACCES)));
    const auto last = a->reports->items().back();
    EXPECT_EQ(last.kind, Kind::failed);
    EXPECT_EQ(last.detail, "Stopped · resumes when " + kNameOfB + " reconnects");
    for (const auto& e : a->reports->items()) EXPECT_NE(e.detail, "Waiting to send to " + kNameOfB);
}

}  // namespace
}  // namespace share_offer_tests
}  // namespace pontil
