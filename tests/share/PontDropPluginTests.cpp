// PontDrop between two unpaired running instances over loopback TLS: each
// has its own share plugin, PontDrop plugin, engine, registry and Downloads;
// the offer, the answer and the files pass only through guest admission.
#include <gtest/gtest.h>

#include "Pontil/share/PontDropPlugin.h"
#include "Pontil/share/PontDropReceiving.h"
#include "tests/share/ShareTestSupport.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using namespace pontil::test;
namespace pt = pontil::kit_test;
using Stage = PontDropSend::Stage;
using Reason = PontDrop::Reason;

const std::string kNameOfB = "Instance a1b2";

// ---------------------------------------------------------------- display texts

TEST(PontDropPluginTexts, SummaryNamesWhatIsOffered) {
    auto png = [](const char* name) { return PontDrop::Item{name, 1'000}; };
    struct Case {
        const char* what;
        std::vector<PontDrop::Item> items;
        std::optional<std::string> text;
        std::string summary;
    } cases[] = {
        {"one file", {{"IMG_1.HEIC", 2'000'000}}, std::nullopt, "IMG_1.HEIC \u00b7 2.0 MB"},
        {"photos",
         {png("a.png"), png("b.PNG"), png("c.png")},
         std::nullopt,
         "3 photos \u00b7 3.0 kB"},
        {"one other file",
         {png("a.png"), png("b.png"), png("c.pdf")},
         std::nullopt,
         "3 files \u00b7 3.0 kB"},
        {"no extension", {png("a.png"), png("README")}, std::nullopt, "2 files \u00b7 2.0 kB"},
        {"unsafe name", {{"../x/notes.txt", 5}}, std::nullopt, "notes.txt \u00b7 5 bytes"},
        {"items win over text", {png("a.png")}, "hi", "a.png \u00b7 1.0 kB"},
        {"text", {}, "\n\nHello\nworld", "Hello"},
        {"every break", {}, "\r\u0085\u2028\u2029\v\f  indented \r\nnext", "  indented "},
        {"no line", {}, "\n\r\n", ""},
        {"nothing", {}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PontDropAsk ask{{"id", "dev", c.items, c.text}, "Pixel", DeviceType::phone, false};
        EXPECT_EQ(ask.summary(), c.summary);
    }
}

TEST(PontDropPluginTexts, StatusForEveryStageAndReason) {
    auto snapshot = [](int64_t done, int64_t total) {
        return TransferProgress::Snapshot{done, total, std::nullopt, std::nullopt};
    };
    struct Case {
        Stage stage;
        std::optional<TransferProgress::Snapshot> progress;
        std::optional<Reason> reason;
        std::string status;
    } cases[] = {
        {Stage::waiting, {}, {}, "Waiting for them to accept\u2026"},
        {Stage::sending, {}, {}, "Sending\u2026"},
        {Stage::sending, snapshot(0, 0), {}, "Sending \u00b7 100%"},
        {Stage::sending, snapshot(0, 200), {}, "Sending \u00b7 0%"},
        {Stage::sending, snapshot(29, 100), {}, "Sending \u00b7 29%"},
        {Stage::sending, snapshot(57, 100), {}, "Sending \u00b7 57%"},
        {Stage::sending, snapshot(199, 200), {}, "Sending \u00b7 99%"},
        {Stage::sending, snapshot(200, 200), {}, "Sending \u00b7 100%"},
        {Stage::sending, snapshot(300, 200), {}, "Sending \u00b7 100%"},
        {Stage::sending, snapshot(-5, 200), {}, "Sending \u00b7 0%"},
        {Stage::sent, {}, {}, "Sent"},
        {Stage::declined, {}, {}, "Declined"},
        {Stage::declined, {}, Reason::declined, "Declined"},
        {Stage::declined, {}, Reason::unavailable, "They're not taking PontDrops right now"},
        {Stage::declined, {}, Reason::busy, "They're busy with another request"},
        {Stage::noAnswer, {}, {}, "They didn't answer"},
        {Stage::failed, {}, {}, "It didn't finish. Please try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ((PontDropSend{"id", c.stage, c.progress, c.reason}.status()), c.status);
    }
}

TEST(PontDropPluginTexts, ReceivingCaptionCountsWholeMinutesUp) {
    const SysMillis now{1'800'000'000'000ms};
    using Mode = PontDrop::Receiving;
    struct Case {
        Mode::Value mode;
        std::optional<SysMillis> until;
        std::string caption;
    } cases[] = {
        {Mode::everyoneFor10Minutes, now + 541s, "Open to everyone \u00b7 10 min left"},
        {Mode::everyoneFor10Minutes, now + 540s, "Open to everyone \u00b7 9 min left"},
        {Mode::everyoneFor10Minutes, now + 20s, "Open to everyone \u00b7 1 min left"},
        {Mode::everyoneFor10Minutes, std::nullopt, "Open to everyone \u00b7 1 min left"},
        {Mode::everyoneFor10Minutes, now - 90s, "Open to everyone \u00b7 1 min left"},
        {Mode::off, now + 300s, "Paired devices only"},
        {Mode::everyone, std::nullopt, "Open to everyone nearby"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(PontDropReceiving::caption(c.mode, c.until, now), c.caption);
    }
}

// ---------------------------------------------------------------- end to end

// An instance with the whole sharing side: the share plugin (from its base),
// the PontDrop plugin over its own engine, and a registry of its devices.
// Without guest access its devices exchange nothing with an unpaired peer.
class DropInstance : public ShareInstance {
  public:
    DropInstance(std::string id, std::shared_ptr<const DeviceCertificate> certificate,
                 const std::filesystem::path& home, const MillisClock& clock, bool guestAccess)
        : ShareInstance(std::move(id), std::move(certificate), home),
          engine(std::make_shared<PontDrop>(clock)) {
        if (guestAccess) guests = engine;
        drop = std::make_shared<PontDropPlugin>(plugin(), registry, engine);
        drop->onAsk = [asks = asks](const PontDropAsk& ask) { asks->put(ask); };
        drop->onAskEnded = [ended = ended](const std::string& id) { ended->put(id); };
        drop->onSend = [sends = sends](const std::string& device, const PontDropSend& send) {
            sends->put({device, send});
        };
        drop->onActivity = [reports = reports](const Activity& a) { reports->put(a); };
    }
    void deviceReceived(const std::shared_ptr<Device>& device,
                        const NetworkPacket& packet) override {
        if (drop->incoming().contains(packet.type)) drop->onPacket(packet, device);
        ShareInstance::deviceReceived(device, packet);
    }

    // The stages reported for one offer, in order.
    std::vector<Stage> stagesOf(const std::string& offerId) {
        std::vector<Stage> stages;
        for (const auto& [device, send] : sends->items())
            if (send.id == offerId) stages.push_back(send.stage);
        return stages;
    }
    bool reaches(const std::string& offerId, Stage stage) {
        return sends->waitUntil([&](const auto& all) {
            for (const auto& [device, send] : all)
                if (send.id == offerId && send.stage == stage) return true;
            return false;
        });
    }
    std::vector<NetworkPacket> receivedOf(std::string_view type) {
        std::vector<NetworkPacket> out;
        for (const auto& packet : received.items())
            if (packet.type == type) out.push_back(packet);
        return out;
    }

    const std::shared_ptr<PontDrop> engine;
    const std::shared_ptr<DeviceRegistry> registry = std::make_shared<DeviceRegistry>();
    std::shared_ptr<PontDropPlugin> drop;
    const std::shared_ptr<Mailbox<PontDropAsk>> asks = std::make_shared<Mailbox<PontDropAsk>>();
    const std::shared_ptr<Mailbox<std::string>> ended = std::make_shared<Mailbox<std::string>>();
    const std::shared_ptr<Mailbox<std::pair<std::string, PontDropSend>>> sends =
        std::make_shared<Mailbox<std::pair<std::string, PontDropSend>>>();
};

// A (the sender) and B (the receiver, open to everyone), unpaired.
class PontDropPluginEndToEnd : public InstancePair {
  protected:
    void SetUp() override {
        a = make(kDeviceAId, certificateA(), "a", true);
        b = make(kDeviceBId, certificateB(), "b", true);
        connect(*a, *b);
        onA = a->device();
        onB = b->device();
        ASSERT_FALSE(onA->isPaired());
        a->registry->insert(onA);
        b->registry->insert(onB);
        b->engine->setReceiving(PontDrop::Receiving::everyone);
    }
    std::shared_ptr<DropInstance> make(const char* id, std::shared_ptr<const DeviceCertificate> c,
                                       const char* name, bool guestAccess) {
        auto instance = std::make_shared<DropInstance>(
            id, std::move(c), folder / name, [now = now] { return now->load(); }, guestAccess);
        instance->payloadPorts = pt::someRange();
        instance->payloadTimeouts = pt::patient();
        instance->start();
        return instance;
    }

    // A offers; B's user sees the ask. Gives the offer id.
    std::string offer(const std::vector<std::filesystem::path>& files,
                      std::optional<std::string> text = std::nullopt) {
        size_t before = b->asks->items().size();
        a->drop->send(files, text, onA);
        if (!b->asks->waitForCount(before + 1)) return {};
        return b->asks->items().at(before).offer.id;
    }
    void accept(const std::string& id) { b->drop->answer(id, b->engine->accept(id)); }
    // A new text-only offer from A, which B's device hands on (as an ask or
    // a busy reply): what A sent before it from this thread has been handled.
    void barrier() {
        size_t reported = a->sends->items().size();
        a->drop->send({}, "marker " + std::to_string(reported), onA);
        ASSERT_GT(a->sends->items().size(), reported);
        auto marker = a->sends->items().at(reported).second.id;
        auto handled = [&](const std::vector<NetworkPacket>& all) {
            return std::any_of(all.begin(), all.end(), [&](const NetworkPacket& packet) {
                return packet.readString("id") == marker;
            });
        };
        ASSERT_TRUE(b->arrived.waitUntil(handled));
    }
    void advance(std::chrono::milliseconds step) { *now = now->load() + step; }
    // The application's five-second tick on one side.
    static void tick(DropInstance& side) {
        for (const auto& offer : side.engine->expire()) side.drop->ended(offer);
    }

    const std::shared_ptr<std::atomic<SysMillis>> now =
        std::make_shared<std::atomic<SysMillis>>(SysMillis(1'800'000'000'000ms));
    std::shared_ptr<DropInstance> a, b;
    std::shared_ptr<Device> onA, onB;
};

TEST_F(PontDropPluginEndToEnd, ReceivingOffAnswersUnavailableWithoutAsking) {
    b->engine->setReceiving(PontDrop::Receiving::off);
    a->drop->send({}, std::string("anyone?"), onA);
    ASSERT_TRUE(a->sends->waitUntil([](const auto& all) {
        return !all.empty() && all.back().second.stage == Stage::declined;
    }));
    auto [device, send] = a->sends->items().back();
    EXPECT_EQ(device, onA->id());
    EXPECT_EQ(send.reason, Reason::unavailable);
    EXPECT_EQ(a->stagesOf(send.id), (std::vector<Stage>{Stage::waiting, Stage::declined}));
    EXPECT_TRUE(b->asks->items().empty());
    std::lock_guard guard(b->drop->lock);
    EXPECT_TRUE(b->drop->asking.empty());
}

TEST_F(PontDropPluginEndToEnd, AnAcceptedOfferSendsTheTextThenEveryFile) {
    pt::writeRandomFile(folder / "one.jpg", 400'000, 1);
    pt::writeRandomFile(folder / "two.png", 250'000, 2);
    std::string text = std::string(59, 'x') + "\u00e9\u0301 and more";
    auto id = offer({folder / "one.jpg", folder / "two.png"}, text);
    ASSERT_FALSE(id.empty());
    auto ask = b->asks->items().front();
    EXPECT_EQ(ask.summary(), "2 photos \u00b7 650.0 kB");
    EXPECT_EQ(ask.offer.text, text);
    EXPECT_FALSE(ask.isPaired);
    EXPECT_EQ(ask.deviceName, "Instance 0f1e");
    EXPECT_EQ(ask.deviceType, DeviceType::laptop);
    EXPECT_EQ(a->stagesOf(id), std::vector<Stage>{Stage::waiting});

    accept(id);
    EXPECT_EQ(b->ended->items(), std::vector<std::string>{id});
    ASSERT_TRUE(a->reaches(id, Stage::sent));
    ASSERT_TRUE(b->files->waitForCount(2));
    for (const char* name : {"one.jpg", "two.png"})
        EXPECT_EQ(pt::sha256Of(b->downloads / name), pt::sha256Of(folder / name)) << name;

    // The text went before the files, and the sender's entry quotes its
    // first 60 characters: the accented e stays whole.
    auto shares = b->receivedOf(PacketType::shareRequest);
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(shares[0].readString("text"), text);
    auto quoted = a->waitForKind(Activity::Kind::text);
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->title, "\u201c" + std::string(59, 'x') + "\u00e9\u0301\u201d");
    EXPECT_EQ(quoted->detail, "PontDropped to " + kNameOfB);

    auto reports = a->sends->items();
    auto stages = a->stagesOf(id);
    ASSERT_GE(stages.size(), 4u);
    EXPECT_EQ(stages[1], Stage::sending);
    EXPECT_EQ(stages.back(), Stage::sent);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), Stage::sent), 1);
    EXPECT_EQ(reports[1].second.progress->done, 0);
    EXPECT_EQ(reports[1].second.progress->total, 650'000);
    for (size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_EQ(stages[i], Stage::sending);
    EXPECT_EQ(reports.back().second.progress, std::nullopt);
    std::lock_guard guard(a->drop->lock);
    EXPECT_TRUE(a->drop->pending.empty());
}

TEST_F(PontDropPluginEndToEnd, DeclinesCarryTheirReason) {
    struct Case {
        const char* what;
        std::function<std::optional<NetworkPacket>(const std::string&)> reply;
        std::optional<Reason> reason;
    } cases[] = {
        {"declined", [&](const std::string& id) { return b->engine->decline(id); },
         Reason::declined},
        {"without a reason",
         [&](const std::string& id) {
             b->engine->decline(id);
             return NetworkPacket(PacketType::pontDropResponse,
                                  JSONObject{{"id", JSONValue(id)}, {"accept", JSONValue(false)}});
         },
         Reason::declined},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto id = offer({}, std::string("note"));
        ASSERT_FALSE(id.empty());
        b->drop->answer(id, c.reply(id));
        ASSERT_TRUE(a->reaches(id, Stage::declined));
        EXPECT_EQ(a->sends->items().back().second.reason, c.reason);
        EXPECT_EQ(a->sends->items().back().second.status(), "Declined");
    }
}

TEST_F(PontDropPluginEndToEnd, BusyWhileAsksWait) {
    // One ask from A already waits: A's next offer finds B busy.
    auto first = offer({}, std::string("first"));
    ASSERT_FALSE(first.empty());
    a->drop->send({}, std::string("second"), onA);
    ASSERT_TRUE(a->sends->waitUntil(
        [](const auto& all) { return all.back().second.stage == Stage::declined; }));
    EXPECT_EQ(a->sends->items().back().second.reason, Reason::busy);
    EXPECT_EQ(b->asks->items().size(), 1u);

    // Three asks from other devices wait: busy too.
    b->drop->answer(first, b->engine->decline(first));
    ASSERT_TRUE(a->reaches(first, Stage::declined));
    for (const char* other : {"x1", "x2", "x3"}) {
        PontDrop::Offer waiting{std::string("w-") + other, other, {}, "hi"};
        ASSERT_TRUE(b->engine->onRequest(other, PontDrop::requestPacket(waiting), true));
    }
    size_t before = a->sends->items().size();
    a->drop->send({}, std::string("third"), onA);
    ASSERT_TRUE(a->sends->waitForCount(before + 2));
    EXPECT_EQ(a->sends->items().back().second.stage, Stage::declined);
    EXPECT_EQ(a->sends->items().back().second.reason, Reason::busy);
    EXPECT_EQ(b->asks->items().size(), 1u);
}

TEST_F(PontDropPluginEndToEnd, TheTickExpiresBothSides) {
    auto id = offer({}, std::string("late"));
    ASSERT_FALSE(id.empty());
    advance(PontDrop::askWindow);
    tick(*a);
    tick(*b);
    EXPECT_EQ(b->ended->items(), std::vector<std::string>{id});
    EXPECT_EQ(a->stagesOf(id), std::vector<Stage>{Stage::waiting});
    advance(PontDrop::answerWait - PontDrop::askWindow);
    tick(*a);
    tick(*b);
    EXPECT_EQ(a->stagesOf(id), (std::vector<Stage>{Stage::waiting, Stage::noAnswer}));
    EXPECT_EQ(b->ended->items(), std::vector<std::string>{id});
    // The user's answer comes too late: nothing goes out.
    accept(id);
    barrier();
    EXPECT_EQ(a->stagesOf(id), (std::vector<Stage>{Stage::waiting, Stage::noAnswer}));
}

TEST_F(PontDropPluginEndToEnd, EitherPeerCancels) {
    // The sender withdraws: the receiver's ask ends once, no report here.
    auto fromA = offer({}, std::string("never mind"));
    ASSERT_FALSE(fromA.empty());
    a->drop->cancel(fromA, onA->id());
    ASSERT_TRUE(b->ended->waitForCount(1));
    EXPECT_EQ(b->ended->items(), std::vector<std::string>{fromA});
    EXPECT_EQ(a->stagesOf(fromA), std::vector<Stage>{Stage::waiting});

    // The receiver's side cancels: the sender's offer ends unanswered.
    auto fromB = offer({}, std::string("again"));
    ASSERT_FALSE(fromB.empty());
    auto packet = b->engine->cancel(fromB);
    ASSERT_TRUE(packet);
    ASSERT_TRUE(onB->send(*packet));
    ASSERT_TRUE(a->reaches(fromB, Stage::noAnswer));
}

TEST_F(PontDropPluginEndToEnd, ALateAcceptAfterStopAskingSendsNothing) {
    pt::writeRandomFile(folder / "f.bin", 1'000, 4);
    auto id = offer({folder / "f.bin"}, std::string("text"));
    ASSERT_FALSE(id.empty());
    // B's user accepts while A's "Stop asking" is on its way: the accept
    // reaches A's plugin after the cancel.
    auto accepted = b->engine->accept(id);
    ASSERT_TRUE(accepted);
    a->drop->cancel(id, onA->id());
    a->drop->onPacket(*accepted, onA);
    barrier();
    EXPECT_EQ(a->stagesOf(id), std::vector<Stage>{Stage::waiting});
    EXPECT_TRUE(b->receivedOf(PacketType::shareRequest).empty());
    for (const auto& entry : a->reports->items()) EXPECT_NE(entry.kind, Activity::Kind::text);
}

TEST_F(PontDropPluginEndToEnd, OnlyTheFirstAnswerCounts) {
    auto id = offer({}, std::string("once"));
    ASSERT_FALSE(id.empty());
    auto accepted = b->engine->accept(id);
    b->drop->answer(id, accepted);
    b->drop->answer(id, accepted);
    // A decline that comes after the accept, as from the ask's notification.
    b->drop->answer(id, NetworkPacket(PacketType::pontDropResponse,
                                      JSONObject{{"id", JSONValue(id)},
                                                 {"accept", JSONValue(false)},
                                                 {"reason", JSONValue("declined")}}));
    ASSERT_TRUE(a->reaches(id, Stage::sent));
    ASSERT_TRUE(b->arrived.waitUntil(
        [](const auto& all) { return Instance::countOf(all, PacketType::shareRequest) == 1; }));
    barrier();
    EXPECT_EQ(b->ended->items(), std::vector<std::string>{id});
    EXPECT_EQ(a->stagesOf(id), (std::vector<Stage>{Stage::waiting, Stage::sent}));
    EXPECT_EQ(a->arrivedOf(PacketType::pontDropResponse), 1u);
    EXPECT_EQ(b->receivedOf(PacketType::shareRequest).size(), 1u);
}

TEST_F(PontDropPluginEndToEnd, ARepeatedOfferIdGetsNoReplyAndNoSecondAsk) {
    auto id = offer({}, std::string("once only"));
    ASSERT_FALSE(id.empty());
    auto request = PontDrop::requestPacket(PontDrop::Offer{id, onA->id(), {}, "once only"});
    ASSERT_TRUE(onA->send(request));
    barrier();
    EXPECT_EQ(b->asks->items().size(), 1u);
    for (const auto& packet : a->arrived.items())
        EXPECT_NE(packet.readString("id"), id) << packet.type;
    EXPECT_EQ(a->stagesOf(id), std::vector<Stage>{Stage::waiting});
}

TEST_F(PontDropPluginEndToEnd, ATextOnlyOfferEndsSent) {
    auto id = offer({}, std::string("https://example.com/page"));
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(b->asks->items().front().summary(), "https://example.com/page");
    accept(id);
    ASSERT_TRUE(a->reaches(id, Stage::sent));
    EXPECT_EQ(a->stagesOf(id), (std::vector<Stage>{Stage::waiting, Stage::sent}));
    ASSERT_TRUE(b->received.waitUntil(
        [](const auto& all) { return Instance::countOf(all, PacketType::shareRequest) == 1; }));
    EXPECT_EQ(b->receivedOf(PacketType::shareRequest)[0].readString(Share::urlKey),
              "https://example.com/page");
}

TEST_F(PontDropPluginEndToEnd, AMissingFileFailsTheOfferAfterTheOthersFinish) {
    pt::writeRandomFile(folder / "kept.bin", 300'000, 6);
    pt::writeRandomFile(folder / "gone.bin", 10, 7);
    std::filesystem::create_directory(folder / "folder.bin");
    auto id = offer({folder / "gone.bin", folder / "folder.bin", folder / "kept.bin"});
    ASSERT_FALSE(id.empty());
    // The folder is no item, and fails like an unreadable file once accepted.
    EXPECT_EQ(b->asks->items().front().offer.items,
              (std::vector<PontDrop::Item>{{"gone.bin", 10}, {"kept.bin", 300'000}}));
    std::filesystem::remove(folder / "gone.bin");
    accept(id);
    ASSERT_TRUE(a->reaches(id, Stage::failed));
    // Reported only after the file that could go has arrived whole.
    ASSERT_TRUE(b->files->waitForCount(1));
    EXPECT_EQ(pt::sha256Of(b->downloads / "kept.bin"), pt::sha256Of(folder / "kept.bin"));
    EXPECT_TRUE(a->waitForEntry(
        [](const Activity& e) { return e.title == "kept.bin" && e.kind == Activity::Kind::sent; }));
    auto stages = a->stagesOf(id);
    EXPECT_EQ(stages.back(), Stage::failed);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), Stage::failed), 1);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), Stage::sent), 0);
}

TEST_F(PontDropPluginEndToEnd, ARefusedRequestFailsAtOnce) {
    // A device made without guest access may send an unpaired peer nothing.
    auto plain = make("5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e",
                      std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(
                          "5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e", pt::kMadeAt)),
                      "plain", false);
    ASSERT_NO_THROW(connectOrThrow(*plain->lan, b->announced(), kLoopback));
    auto toB = plain->device();
    ASSERT_TRUE(toB && b->device(1));
    plain->drop->send({}, std::string("hello"), toB);
    // Reported before send returns: no waiting out the deadline.
    auto stages = plain->sends->items();
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_EQ(stages[0].second.stage, Stage::waiting);
    EXPECT_EQ(stages[1].second.stage, Stage::failed);
    EXPECT_EQ(stages[1].second.id, stages[0].second.id);
    EXPECT_FALSE(plain->engine->isActive(stages[0].second.id));
    {
        std::lock_guard guard(plain->drop->lock);
        EXPECT_TRUE(plain->drop->pending.empty());
    }
    // Nothing more comes for it, not even at the deadline.
    advance(PontDrop::answerWait);
    tick(*plain);
    EXPECT_EQ(plain->sends->items().size(), 2u);
}

}  // namespace
}  // namespace pontil
