#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "PontilKit/link/DeviceLink.h"

namespace pontil {
namespace {

const std::string kA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";  // sorts before kB
const std::string kB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// A channel that records what the link asks of it.
class LineRecordingChannel : public LinkChannel {
  public:
    void writeLine(std::string line) override {
        if (active) lines.push_back(std::move(line));
    }
    void close() override {
        ++closes;
        active = false;
    }
    bool isActive() const override { return active; }

    std::vector<std::string> lines;
    int closes = 0;
    bool active = true;
};

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// `openedAt` counts from 1970.
std::shared_ptr<DeviceLink> makeLink(const std::string& peerId, bool outgoing,
                                     milliseconds openedAt,
                                     std::shared_ptr<LineRecordingChannel> channel) {
    DeviceIdentity identity;
    identity.deviceId = peerId;
    return std::make_shared<DeviceLink>(identity, std::vector<uint8_t>{1}, std::vector<uint8_t>{2},
                                        "10.0.0.2", outgoing,
                                        std::chrono::system_clock::time_point(openedAt), channel);
}

TEST(DeviceLink, FirstReasonWins) {
    auto channel = std::make_shared<LineRecordingChannel>();
    auto link = makeLink(kA, true, 0ms, channel);
    EXPECT_FALSE(link->closeReason());
    EXPECT_TRUE(link->isOpen());
    link->close("first");
    link->close("second");
    EXPECT_EQ(link->closeReason(), "first");
    EXPECT_FALSE(link->isOpen());
    EXPECT_EQ(channel->closes, 2);  // closing twice is harmless
}

TEST(DeviceLink, PeerCloseRecordsItsReasonAndCallsOnClosedOnce) {
    auto channel = std::make_shared<LineRecordingChannel>();
    auto link = makeLink(kA, false, 0ms, channel);
    int closedCalls = 0;
    link->onClosed = [&] { ++closedCalls; };
    channel->active = false;
    link->closed();
    link->close("later");
    EXPECT_EQ(link->closeReason(), "peer closed the connection");
    EXPECT_EQ(closedCalls, 1);

    auto failed = makeLink(kA, false, 0ms, std::make_shared<LineRecordingChannel>());
    failed->recordReason("read failed: line too long");
    failed->closed();
    EXPECT_EQ(failed->closeReason(), "read failed: line too long");
}

TEST(DeviceLink, SendWritesOneLineAndDropsWhatCannotBeWritten) {
    auto channel = std::make_shared<LineRecordingChannel>();
    auto link = makeLink(kA, true, 0ms, channel);
    link->send(NetworkPacket("kdeconnect.ping", {{"n", JSONValue(1)}}, 7));
    link->send(NetworkPacket("kdeconnect.ping", {{"bad", JSONValue(std::nan(""))}}, 8));
    ASSERT_EQ(channel->lines.size(), 1u);
    EXPECT_EQ(channel->lines[0], R"({"body":{"n":1},"id":7,"type":"kdeconnect.ping"})"
                                 "\n");
}

TEST(DeviceLink, ChannelThatIsGoneReadsAsClosed) {
    auto channel = std::make_shared<LineRecordingChannel>();
    auto link = makeLink(kA, true, 0ms, channel);
    channel.reset();
    EXPECT_FALSE(link->isOpen());
    link->send(NetworkPacket("kdeconnect.ping"));
    link->close("gone");
    EXPECT_EQ(link->closeReason(), "gone");
}

TEST(DeviceLink, OpenerId) {
    EXPECT_EQ(makeLink(kA, true, 0ms, nullptr)->openerId(kB), kB);
    EXPECT_EQ(makeLink(kA, false, 0ms, nullptr)->openerId(kB), kA);
}

// Seen from device B (own id kB), peer A; 36000 is 10:00:00.
TEST(DeviceLink, TieBreak) {
    struct Case {
        const char* what;
        bool existingOutgoing;
        milliseconds existingAt;
        bool existingOpen;
        bool newOutgoing;
        milliseconds newAt;
        bool keeps;
    } cases[] = {
        {"race: existing opened by B (sorts last) stays", true, 36000s, true, false, 36002s, true},
        {"race: existing opened by A gives way to B's", false, 36000s, true, true, 36002s, false},
        {"exactly three seconds still races", true, 36000s, true, false, 36003s, true},
        {"outside the window the newer link wins", true, 36000s, true, false, 36003500ms, false},
        {"the new link may be the older one", true, 36003s, true, false, 36000s, true},
        {"a closed existing link is never kept", true, 36000s, false, false, 36002s, false},
        {"equal openers: the new link wins", true, 36000s, true, true, 36001s, false},
    };
    for (const auto& c : cases) {
        auto existingChannel = std::make_shared<LineRecordingChannel>();
        existingChannel->active = c.existingOpen;
        auto existing = makeLink(kA, c.existingOutgoing, c.existingAt, existingChannel);
        auto newer = makeLink(kA, c.newOutgoing, c.newAt, std::make_shared<LineRecordingChannel>());
        EXPECT_EQ(DeviceLink::keepsExisting(*existing, *newer, kB), c.keeps) << c.what;
    }
}

}  // namespace
}  // namespace pontil
