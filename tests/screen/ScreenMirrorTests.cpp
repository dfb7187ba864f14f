#include <gtest/gtest.h>

#include <set>

#include "Pontil/platform/fake/FakeSoundOutput.h"
#include "Pontil/screen/ScreenMirror.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/messages/Screen.h"
#include "tests/screen/ScreenTestSupport.h"

namespace pontil {
namespace {

// What the mirror sent, as "device: action" lines.
struct Outbox {
    std::vector<std::string> lines;
    std::set<std::string> connected{"A", "B"};
    bool deliver(const std::string& id, const NetworkPacket& packet) {
        std::string what = packet.type;
        if (auto request = Screen::request(packet))
            what = std::string(request->action.rawValue());
        else if (auto input = ScreenInput::fromPacket(packet))
            what = "input";
        lines.push_back(id + ": " + what);
        return connected.count(id) > 0;
    }
};

struct MirrorFixture {
    explicit MirrorFixture(bool wired = true) {
        if (wired)
            mirror.send = [this](const std::string& id, const NetworkPacket& p) {
                return outbox.deliver(id, p);
            };
    }
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<FakeSoundOutput> sound = std::make_shared<FakeSoundOutput>();
    ScreenMirror mirror{queue, defaults, sound};
    Outbox outbox;
};

TEST(ScreenMirrorPhases, BeginStartedAndStop) {
    using P = ScreenPhase;
    struct Case {
        const char* name;
        std::function<void(ScreenMirror&)> steps;
        P phase;
        std::optional<std::string> device;
        std::string name_;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"begin asks for the stream",
         [](auto& m) { m.begin("A", "Pixel"); },
         P::waiting,
         "A",
         "Pixel",
         {"A: start"}},
        {"A then B: A is stopped",
         [](auto& m) {
             m.begin("A", "Pixel");
             m.begin("B", "Galaxy");
         },
         P::waiting,
         "B",
         "Galaxy",
         {"A: start", "A: stop", "B: start"}},
        {"begin twice while waiting asks twice",
         [](auto& m) {
             m.begin("A", "Pixel");
             m.begin("A", "Pixel");
         },
         P::waiting,
         "A",
         "Pixel",
         {"A: start", "A: start"}},
        {"begin for the live phone sends nothing",
         [](auto& m) {
             m.started("A", "Pixel");
             m.begin("A", "Pixel");
         },
         P::live,
         "A",
         "Pixel",
         {}},
        {"not connected: ended, and the phone is kept for Try again",
         [](auto& m) { m.begin("C", "Old"); },
         P::ended,
         "C",
         "Old",
         {"C: start"}},
        {"started for B while A waits: A is stopped",
         [](auto& m) {
             m.begin("A", "Pixel");
             m.started("B", "Galaxy");
         },
         P::live,
         "B",
         "Galaxy",
         {"A: start", "A: stop"}},
        {"stop asks the phone and goes idle, keeping the name",
         [](auto& m) {
             m.started("A", "Pixel");
             m.stop();
         },
         P::idle,
         std::nullopt,
         "Pixel",
         {"A: stop"}},
        {"stop with no session sends nothing",
         [](auto& m) { m.stop(); },
         P::idle,
         std::nullopt,
         "",
         {}},
        {"input while waiting is dropped",
         [](auto& m) {
             m.begin("A", "Pixel");
             m.input(ScreenInput::tap(0.5, 0.5));
         },
         P::waiting,
         "A",
         "Pixel",
         {"A: start"}},
        {"input while live goes to the phone",
         [](auto& m) {
             m.started("A", "Pixel");
             m.input(ScreenInput::tap(0.5, 0.5));
         },
         P::live,
         "A",
         "Pixel",
         {"A: input"}},
    };
    for (const auto& c : cases) {
        MirrorFixture f;
        c.steps(f.mirror);
        const auto& sent = f.outbox.lines;
        EXPECT_EQ(*f.mirror.phase, c.phase) << c.name;
        EXPECT_EQ(f.mirror.deviceId, c.device) << c.name;
        EXPECT_EQ(*f.mirror.deviceName, c.name_) << c.name;
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

TEST(ScreenMirrorPhases, WithoutSendBeginEnds) {
    MirrorFixture f(false);
    f.mirror.begin("A", "Pixel");
    EXPECT_EQ(*f.mirror.phase, ScreenPhase::ended);
    EXPECT_EQ(f.mirror.deviceId, "A");
    f.mirror.started("A", "Pixel");
    f.mirror.input(ScreenInput::tap(0.5, 0.5));  // dropped, nothing to crash on
    EXPECT_EQ(*f.mirror.phase, ScreenPhase::live);
}

TEST(ScreenMirrorPhases, StopResetsTheDecoderAndSilencesTheSound) {
    MirrorFixture f;
    f.mirror.audio->start(48000, 2);
    f.mirror.stop();
    EXPECT_EQ(f.sound->closes(), 0) << "no session: nothing is touched";
    int pictures = 0;
    f.mirror.started("A", "Pixel");
    f.mirror.decoder->onPicture = [&] { ++pictures; };
    f.mirror.stop();
    EXPECT_EQ(f.sound->closes(), 1);
    EXPECT_EQ(pictures, 1) << "the reset shows black";
}

TEST(ScreenMirrorMute, IsKeptAndAppliedAtTheNextLaunch) {
    auto defaults = Defaults::inMemory();
    auto queue = std::make_shared<ManualMainQueue>();
    {
        auto sound = std::make_shared<FakeSoundOutput>();
        ScreenMirror mirror(queue, defaults, sound);
        EXPECT_FALSE(*mirror.isMuted);
        mirror.setMuted(true);
        EXPECT_TRUE(*mirror.isMuted);
        EXPECT_EQ(sound->volumes().back(), 0.0f);
    }
    EXPECT_EQ(defaults->boolean("mirrorMuted"), true);
    auto sound = std::make_shared<FakeSoundOutput>();
    ScreenMirror relaunched(queue, defaults, sound);
    EXPECT_TRUE(*relaunched.isMuted);
    relaunched.audio->start(48000, 2);
    EXPECT_EQ(sound->volumes().back(), 0.0f) << "the player starts silent";
}

TEST(ScreenMirrorVideo, SizesAndPicturesHopToTheMainThread) {
    MirrorFixture f;
    std::vector<PixelSize> sizes;
    f.mirror.videoSize.observe([&](PixelSize s) { sizes.push_back(s); });
    f.mirror.decoder->onSize(PixelSize{1080, 2400});
    EXPECT_TRUE(sizes.empty()) << "not on the decoder's thread";
    f.queue->runPending();
    EXPECT_EQ(sizes, (std::vector<PixelSize>{{1080, 2400}}));

    // Many pictures while one hop waits become one hop.
    int published = 0;
    f.mirror.picture.observe([&](const auto&) { ++published; });
    for (int i = 0; i < 5; ++i) f.mirror.decoder->onPicture();
    EXPECT_EQ(f.queue->runPending(), 1u);
    EXPECT_EQ(published, 1);
}

TEST(ScreenMirrorVideo, AHopAfterTheMirrorIsGoneDoesNothing) {
    auto queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ScreenDecoder> decoder;
    {
        ScreenMirror mirror(queue);
        decoder = mirror.decoder;
        decoder->onSize(PixelSize{10, 10});
        decoder->onPicture();
    }
    EXPECT_EQ(queue->runPending(), 2u);
}

}  // namespace
}  // namespace pontil
