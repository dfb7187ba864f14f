// PontDrop between two unpaired instances over loopback: the offer, the
// answer and the files pass only through guest admission on both sides.
#include <gtest/gtest.h>

#include "PontilKit/messages/PontDrop.h"
#include "tests/kit/InstanceTestSupport.h"
#include "tests/kit/PayloadTestSupport.h"

using namespace pontil;
using namespace pontil::test;
using namespace std::chrono_literals;
namespace pt = pontil::kit_test;

namespace {

class PontDropEndToEnd : public InstancePair {
  protected:
    void SetUp() override {
        auto setUp = [this](std::shared_ptr<PontDrop>& drop) {
            return [this, &drop](Instance& i) {
                drop = std::make_shared<PontDrop>([this] { return now.load(); });
                i.guests = drop;
                i.payloadPorts = pt::someRange();
                i.payloadTimeouts = pt::patient();
            };
        };
        a = launchA(setUp(dropA));
        b = launchB(setUp(dropB));
        dropB->setReceiving(PontDrop::Receiving::everyone);
        connect(*a, *b);
        onA = a->device();
        onB = b->device();
        ASSERT_FALSE(onA->isPaired());
    }

    // The next packet B's device handed on, and the same for A.
    NetworkPacket nextOnB() {
        EXPECT_TRUE(b->received.waitForCount(++seenOnB));
        return b->received.items().at(seenOnB - 1);
    }
    NetworkPacket nextOnA() {
        EXPECT_TRUE(a->received.waitForCount(++seenOnA));
        return a->received.items().at(seenOnA - 1);
    }

    // A offers, B's engine reads the request as a guest would.
    PontDrop::Incoming offer(std::vector<PontDrop::Item> items,
                             std::optional<std::string> text = std::nullopt) {
        auto request = dropA->request(onA->id(), std::move(items), std::move(text));
        EXPECT_TRUE(request);
        EXPECT_TRUE(onA->send(*request));
        auto incoming = dropB->onRequest(onB->id(), nextOnB(), false);
        EXPECT_TRUE(incoming);
        return *incoming;
    }

    // Moved only by the test's thread; read on the link threads too.
    std::atomic<SysMillis> now{SysMillis(1'700'000'000'000ms)};
    void advance(std::chrono::milliseconds step) { now = now.load() + step; }
    std::shared_ptr<PontDrop> dropA, dropB;
    std::shared_ptr<Instance> a, b;
    std::shared_ptr<Device> onA, onB;
    size_t seenOnA = 0, seenOnB = 0;
};

TEST_F(PontDropEndToEnd, AcceptedFileTravelsAsAGuest) {
    pt::writeRandomFile(folder / "photo.jpg", 300'000, 3);
    PontDrop::Item item{"photo.jpg", 300'000};
    auto incoming = offer({item});
    ASSERT_TRUE(incoming.askedOffer());
    std::string offerId = incoming.askedOffer()->id;
    EXPECT_EQ(incoming.askedOffer()->items, std::vector<PontDrop::Item>{item});

    auto accept = dropB->accept(offerId);
    ASSERT_TRUE(accept);
    ASSERT_TRUE(onB->send(*accept));
    auto answer = dropA->onResponse(onA->id(), nextOnA());
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->accepted);

    // The file goes out through A's guest admission and in through B's.
    pt::Outcome sent, fetched;
    NetworkPacket share = PontDrop::file(offerId, item);
    ASSERT_TRUE(onA->sendWithPayload(share, item.size, pt::openRead(folder / "photo.jpg"), nullptr,
                                     sent.completion()));
    NetworkPacket announced = nextOnB();
    EXPECT_EQ(announced.type, PacketType::shareRequest);
    int out = pt::openWrite(folder / "received.jpg");
    onB->receivePayload(announced, out, nullptr, fetched.completion());
    EXPECT_EQ(fetched.get(), "");
    EXPECT_EQ(sent.get(), "");
    ::close(out);
    EXPECT_EQ(pt::sha256Of(folder / "photo.jpg"), pt::sha256Of(folder / "received.jpg"));

    // The item is used up: A's gate refuses it again, and B's refuses it when
    // it comes round the gate, as do packets that belong to no offer.
    pt::writeRandomFile(folder / "again", 10, 1);
    int fd = pt::openRead(folder / "again");
    EXPECT_FALSE(onA->sendWithPayload(share, item.size, fd, nullptr, [](auto) {}));
    ::close(fd);
    EXPECT_FALSE(onA->send(NetworkPacket(PacketType::ping)));
    NetworkPacket repeated = announced;
    onA->link()->send(repeated);
    onA->link()->send(NetworkPacket(PacketType::ping));
    onA->link()->send(NetworkPacket(PacketType::clipboard, {{"content", "secret"}}));
    // A new offer is admitted; it marks the end of what B could have seen.
    auto next = dropA->request(onA->id(), {}, "one more thing");
    ASSERT_TRUE(next);
    ASSERT_TRUE(onA->send(*next));
    EXPECT_EQ(nextOnB().type, PacketType::pontDropRequest);
    EXPECT_EQ(b->received.items().size(), seenOnB);
}

TEST_F(PontDropEndToEnd, UnavailableAndBusyAnswersReachTheSender) {
    auto reasonOfAnswer =
        [&](const PontDrop::Incoming& incoming) -> std::optional<PontDrop::Reason> {
        EXPECT_TRUE(incoming.replyPacket());
        if (!incoming.replyPacket()) return std::nullopt;
        EXPECT_TRUE(onB->send(*incoming.replyPacket()));
        auto answer = dropA->onResponse(onA->id(), nextOnA());
        EXPECT_TRUE(answer && !answer->accepted);
        return answer ? answer->reason : std::nullopt;
    };
    // While one offer from A waits for the user, the next finds B busy.
    ASSERT_TRUE(offer({}, "first note").askedOffer());
    EXPECT_EQ(reasonOfAnswer(offer({}, "second note")), PontDrop::Reason::busy);
    // Receiving switched off: unavailable.
    dropB->setReceiving(PontDrop::Receiving::off);
    EXPECT_EQ(reasonOfAnswer(offer({}, "anyone there?")), PontDrop::Reason::unavailable);
}

TEST_F(PontDropEndToEnd, OffersExpireOnTime) {
    PontDrop::Item item{"late.bin", 10};
    auto incoming = offer({item});
    ASSERT_TRUE(incoming.askedOffer());
    std::string offerId = incoming.askedOffer()->id;
    advance(PontDrop::askWindow - 1ms);
    EXPECT_TRUE(dropB->expire().empty());
    advance(1ms);
    auto expired = dropB->expire();
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].id, offerId);
    // Too late to accept, and the sender's wait ends a little after.
    EXPECT_FALSE(dropB->accept(offerId));
    advance(PontDrop::answerWait - PontDrop::askWindow);
    auto senderSide = dropA->expire();
    ASSERT_EQ(senderSide.size(), 1u);
    EXPECT_EQ(senderSide[0].id, offerId);
}

}  // namespace
