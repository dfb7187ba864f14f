// Sharing this computer's screen: the fitted size, and the host plugin
// between two running instances (the viewer a real computer on loopback)
// over a capture the test drives.
#include <gtest/gtest.h>

#include "Pontil/platform/fake/FakeScreenCapture.h"
#include "Pontil/screen/ScreenHostPlugin.h"
#include "PontilKit/link/PayloadStream.h"
#include "PontilKit/messages/Screen.h"
#include "PontilKit/messages/ScreenFrameReader.h"
#include "tests/kit/InstanceTestSupport.h"
#include "tests/kit/PayloadTestSupport.h"
#include "tests/screen/ScreenTestSupport.h"

namespace pontil {
namespace {

namespace pt = pontil::kit_test;
using Size = ScreenCapture::Size;

TEST(ScreenCaptureSize, FitsTheLongSideNeverEnlargesAndKeepsSidesEven) {
    struct Case {
        int64_t width, height, maxSize;
        Size fitted;
    } cases[] = {
        {3024, 1964, 1920, {1920, 1246}},  // 1246.98 cut
        {3456, 2234, 2304, {2304, 1488}},  // 1489.33 cut, then even
        {2560, 1440, 3840, {2560, 1440}},  // never enlarged
        {1, 1, 1920, {2, 2}},
        {1920, 1080, 1920, {1920, 1080}},
        {1081, 1921, 3840, {1080, 1920}},  // odd sides of a portrait display
        {1920, 1080, 1, {2, 2}},           // nothing below 2
        {0, 0, 1920, {2, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenCapture::size(c.width, c.height, c.maxSize), c.fitted)
            << c.width << " x " << c.height << " in " << c.maxSize;
}

std::vector<uint8_t> jpegOf(uint8_t fill, size_t size = 64) {
    std::vector<uint8_t> bytes(size, fill);
    bytes[0] = 0xFF;
    bytes[1] = 0xD8;
    return bytes;
}

// B hosts; A (a computer unless a test says otherwise) asks to watch, the
// way the remote desktop session does, and reads the stream it is offered.
class ScreenHostTest : public test::InstancePair {
  public:
    void launch(DeviceType viewer = DeviceType::desktop) {
        a = launchA([viewer](test::Instance& i) {
            i.payloadPorts = pt::someRange();
            i.payloadTimeouts = pt::patient();
            i.type = viewer;
        });
        b = launchB([](test::Instance& i) {
            i.payloadPorts = pt::someRange();
            i.payloadTimeouts = pt::patient();
        });
        std::tie(onA, onB) = pair(*a, *b);
        ASSERT_TRUE(onA && onB);
        host->allows = [r = record] { return r->allowed.load(); };
        host->onChange = [r = record](const std::optional<std::string>& viewer) {
            std::lock_guard guard(r->lock);
            r->changes.push_back(viewer.value_or("none"));
        };
    }
    // A's request, as B's link hands it over, given to the plugin on B.
    void request(const NetworkPacket& packet, const std::shared_ptr<Device>& from = nullptr) {
        size_t before = b->received.items().size();
        ASSERT_TRUE(onA->send(packet));
        ASSERT_TRUE(b->received.waitForCount(before + 1));
        host->onPacket(b->received.items()[before], from ? from : onB);
        host->settle();
    }
    void start(int64_t maxSize = 1920) { request(Screen::start(maxSize, 20'000'000, false)); }
    // What A got back, in order.
    std::vector<NetworkPacket> answers() {
        std::vector<NetworkPacket> found;
        for (const auto& packet : a->received.items())
            if (packet.type == PacketType::screen) found.push_back(packet);
        return found;
    }
    bool answered(size_t count) {
        return test::eventually([&] { return answers().size() >= count; });
    }
    std::shared_ptr<FakeScreenCapture> capture(size_t index) {
        auto made = recorder->made();
        return index < made.size() ? made[index] : nullptr;
    }
    std::vector<std::string> changes() {
        host->settle();
        std::lock_guard guard(record->lock);
        return record->changes;
    }
    // A connects to the offered stream and collects its frames.
    struct Viewer {
        std::mutex lock;
        ScreenFrameReader reader;
        std::vector<ScreenFrame> frames;
        std::optional<std::string> end;
    };
    std::shared_ptr<Viewer> watch(const NetworkPacket& offer) {
        auto viewer = std::make_shared<Viewer>();
        onA->receiveStream(
            offer,
            [viewer](std::span<const uint8_t> chunk) -> std::optional<ProtocolError> {
                std::lock_guard guard(viewer->lock);
                for (auto& frame : viewer->reader.feed(chunk))
                    viewer->frames.push_back(std::move(frame));
                return std::nullopt;
            },
            [viewer](Result<void> outcome) {
                std::lock_guard guard(viewer->lock);
                viewer->end = outcome ? "ok" : outcome.error().description();
            });
        return viewer;
    }
    static size_t framesOf(Viewer& v) {
        std::lock_guard guard(v.lock);
        return v.frames.size();
    }
    static bool ended(Viewer& v) {
        return test::eventually([&] {
            std::lock_guard guard(v.lock);
            return v.end.has_value();
        });
    }

    // The clock the frames are stamped with, moved by the test.
    struct Record {
        std::mutex lock;
        std::vector<std::string> changes;
        std::atomic<bool> allowed{true};
        std::atomic<int64_t> nowUs{0};
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();
    std::shared_ptr<FakeScreenRecorder> recorder = std::make_shared<FakeScreenRecorder>();
    std::shared_ptr<ScreenHostPlugin> host =
        std::make_shared<ScreenHostPlugin>(recorder, [r = record] {
            return std::chrono::steady_clock::time_point(
                std::chrono::microseconds(r->nowUs.load()));
        });
    std::shared_ptr<test::Instance> a, b;
    std::shared_ptr<Device> onA, onB;
};

struct Refusal {
    const char* name;
    DeviceType viewer;
    bool allowed, access;
    bool answeredNotRunning;
    bool wired = true;  // false: `allows` as the plugin starts
};

class ScreenHostRefusal : public ScreenHostTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ScreenHostRefusal, StartsNothing) {
    const auto& c = GetParam();
    launch(c.viewer);
    if (!c.wired) host->allows = ScreenHostPlugin(nullptr).allows;
    record->allowed = c.allowed;
    recorder->access = c.access;
    start();
    if (c.answeredNotRunning) {
        ASSERT_TRUE(answered(1));
        EXPECT_EQ(answers()[0].body, (JSONObject{{"running", false}}));
    } else {
        // Anything B sent in answer would arrive before this ping.
        ASSERT_TRUE(onB->send(NetworkPacket(PacketType::ping, {})));
        ASSERT_TRUE(test::eventually([&] { return a->arrivedOf(PacketType::ping) == 1; }));
        EXPECT_TRUE(answers().empty());
    }
    EXPECT_TRUE(recorder->made().empty());
    EXPECT_TRUE(changes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenHostRefusal,
    ::testing::Values(Refusal{"APhone", DeviceType::phone, true, true, false},
                      Refusal{"ATablet", DeviceType::tablet, true, true, false},
                      Refusal{"NotAllowed", DeviceType::desktop, false, true, true},
                      Refusal{"NoDisplayToRecord", DeviceType::laptop, true, false, true},
                      Refusal{"BeforeTheModelWiresIt", DeviceType::desktop, true, true, true,
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenHostTest, AViewerGetsTheOfferAndEveryPictureAsAKeyFrame) {
    launch();
    start(1280);
    ASSERT_TRUE(capture(0));
    EXPECT_EQ(capture(0)->maxSize(), 1280);
    EXPECT_EQ(changes(), std::vector<std::string>{onB->id()})
        << "reported before it is known to work";
    EXPECT_TRUE(answers().empty()) << "nothing sent while the capture starts";
    capture(0)->answer({{1280, 720}, ""});
    ASSERT_TRUE(answered(1));
    const auto offer = answers()[0];
    EXPECT_EQ(offer.body, (JSONObject{{"width", 1280},
                                      {"height", 720},
                                      {"codec", "jpeg"},
                                      {"running", true},
                                      {"platform", "macos"}}));
    EXPECT_EQ(offer.payloadSize, -1);

    // Before anyone watches, a picture is dropped but kept; the viewer
    // starts from it, stamped anew.
    record->nowUs = 1000;
    capture(0)->picture(jpegOf(1));
    record->nowUs = 5000;
    auto viewer = watch(offer);
    ASSERT_TRUE(test::eventually([&] { return framesOf(*viewer) == 1; }));
    record->nowUs = 7000;
    capture(0)->picture(jpegOf(2, 300));
    ASSERT_TRUE(test::eventually([&] { return framesOf(*viewer) == 2; }));
    std::lock_guard guard(viewer->lock);
    EXPECT_EQ(viewer->frames[0].data, jpegOf(1));
    EXPECT_EQ(viewer->frames[0].timeUs, 5000) << "the moment it was sent, not captured";
    EXPECT_EQ(viewer->frames[1].data, jpegOf(2, 300));
    EXPECT_EQ(viewer->frames[1].timeUs, 7000);
    for (const auto& frame : viewer->frames) EXPECT_EQ(frame.flags, ScreenFrame::key);
}

// Each way a running, watched share ends (or does not): its stream closes
// and its capture stops; the plugin reports no viewer; no packet is sent.
struct Ending {
    const char* name;
    std::function<void(ScreenHostTest&)> end;
    bool ends;
};

class ScreenHostEnding : public ScreenHostTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(ScreenHostEnding, ClosesTheStreamAndStopsTheCapture) {
    const auto& c = GetParam();
    launch();
    start();
    capture(0)->answer({{640, 360}, ""});
    ASSERT_TRUE(answered(1));
    auto viewer = watch(answers()[0]);
    capture(0)->picture(jpegOf(3));
    ASSERT_TRUE(test::eventually([&] { return framesOf(*viewer) >= 1; }));
    c.end(*this);
    host->settle();
    if (c.ends) {
        ASSERT_TRUE(ended(*viewer));
        ASSERT_TRUE(test::eventually([&] { return changes().size() == 2; }));
        EXPECT_EQ(changes(), (std::vector<std::string>{onB->id(), "none"}));
        EXPECT_GE(capture(0)->stops(), 1);
    } else {
        capture(0)->picture(jpegOf(4));
        ASSERT_TRUE(test::eventually([&] { return framesOf(*viewer) >= 2; }));
        EXPECT_EQ(changes(), std::vector<std::string>{onB->id()});
        EXPECT_EQ(capture(0)->stops(), 0);
    }
    EXPECT_EQ(answers().size(), 1u) << "the end is the stream's, no packet";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenHostEnding,
    ::testing::Values(
        Ending{"AStopFromTheViewer", [](ScreenHostTest& t) { t.request(Screen::stop()); }, true},
        Ending{"StopForTheViewer", [](ScreenHostTest& t) { t.host->stop(t.onB->id()); }, true},
        Ending{"StopForAnyone", [](ScreenHostTest& t) { t.host->stop(std::nullopt); }, true},
        Ending{"StopForAnotherDevice",
               [](ScreenHostTest& t) { t.host->stop(std::string(32, 'f')); }, false},
        Ending{"TheDisplayLost", [](ScreenHostTest& t) { t.capture(0)->lose(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenHostTest, ARepeatedStartRestartsTheShare) {
    launch();
    start();
    capture(0)->answer({{640, 360}, ""});
    ASSERT_TRUE(answered(1));
    auto first = watch(answers()[0]);
    record->nowUs = 9'000'000;
    start();
    ASSERT_TRUE(ended(*first));
    EXPECT_GE(capture(0)->stops(), 1);
    ASSERT_TRUE(capture(1));
    EXPECT_EQ(changes(), (std::vector<std::string>{onB->id(), "none", onB->id()}));
    capture(1)->answer({{640, 360}, ""});
    ASSERT_TRUE(answered(2));
    auto second = watch(answers()[1]);
    record->nowUs = 9'000'250;
    capture(1)->picture(jpegOf(5));
    ASSERT_TRUE(test::eventually([&] { return framesOf(*second) == 1; }));
    std::lock_guard guard(second->lock);
    EXPECT_EQ(second->frames[0].timeUs, 250) << "a new time origin";
}

TEST_F(ScreenHostTest, AStopFromAnotherComputerOrWithoutAShareChangesNothing) {
    launch();
    request(Screen::stop());
    EXPECT_TRUE(changes().empty());
    start();
    capture(0)->answer({{640, 360}, ""});
    ASSERT_TRUE(answered(1));
    // The same packet from a device that is not the viewer: B's own view of
    // itself stands in for another computer.
    host->onPacket(Screen::stop(), onA);
    host->settle();
    EXPECT_EQ(changes(), std::vector<std::string>{onB->id()});
    EXPECT_EQ(capture(0)->stops(), 0);
}

TEST_F(ScreenHostTest, AShareEndedWhileItsCaptureStartsSendsNothing) {
    launch();
    start();
    host->stop(std::nullopt);
    host->settle();
    EXPECT_EQ(capture(0)->stops(), 1);
    capture(0)->answer({{640, 360}, ""});
    EXPECT_EQ(capture(0)->stops(), 2) << "stopped again once it has started";
    ASSERT_TRUE(onB->send(NetworkPacket(PacketType::ping, {})));
    ASSERT_TRUE(test::eventually([&] { return a->arrivedOf(PacketType::ping) == 1; }));
    EXPECT_TRUE(answers().empty());
}

TEST_F(ScreenHostTest, ACaptureThatCannotStartIsRefused) {
    launch();
    start();
    capture(0)->answer({{}, "no display"});
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(answers()[0].body, (JSONObject{{"running", false}}));
    ASSERT_TRUE(test::eventually([&] { return changes().size() == 2; }));
    EXPECT_EQ(changes(), (std::vector<std::string>{onB->id(), "none"}));
}

// A viewer asking again and again, never opening what it is offered: each
// start ends the share before it and takes back its offer, so the starts
// never run out of payload ports, and a file offered meanwhile gets one.
TEST_F(ScreenHostTest, StartsNobodyOpensHoldOnePortAtMost) {
    launch();
    ASSERT_TRUE(b->payloadPorts);
    const size_t ports = size_t(b->payloadPorts->upper) - b->payloadPorts->lower + 1;
    for (size_t i = 0; i < ports + 5; ++i) {
        start();
        ASSERT_TRUE(test::eventually([&] { return capture(i) != nullptr; })) << "start " << i;
        capture(i)->answer({{640, 360}, ""});
        ASSERT_TRUE(answered(i + 1)) << "start " << i << " of " << ports << " ports got no offer";
    }
    test::TempFolder folder;
    pt::writeRandomFile(folder.path() / "source", 100'000, 1);
    pt::Outcome sent;
    EXPECT_TRUE(onB->sendWithPayload(NetworkPacket(PacketType::shareRequest, {{"filename", "x"}}),
                                     100'000, pt::openRead(folder.path() / "source"), nullptr,
                                     sent.completion()))
        << "no port left for the user's own offer";
}

TEST_F(ScreenHostTest, AnOfferThatCannotBeMadeEndsTheShareAtOnce) {
    launch();
    start();
    // The viewer is no longer paired: the offer is refused.
    onB->unpair();
    ASSERT_TRUE(a->hasState(PairState::notPaired));
    capture(0)->answer({{640, 360}, ""});
    ASSERT_TRUE(test::eventually([&] { return changes().size() == 2; }));
    EXPECT_EQ(changes(), (std::vector<std::string>{onB->id(), "none"}));
    EXPECT_GE(capture(0)->stops(), 1) << "nobody can watch: the capture stops";
}

}  // namespace
}  // namespace pontil
