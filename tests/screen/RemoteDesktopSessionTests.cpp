#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

#include "Pontil/screen/RemoteDesktop.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/messages/Screen.h"
#include "tests/screen/ScreenTestSupport.h"

namespace pontil {
namespace {

using P = ScreenPhase;

struct DesktopFixture {
    DesktopFixture() {
        desktop.send = [this](const std::string& id, const NetworkPacket& packet) {
            std::string what = packet.type;
            if (auto request = Screen::request(packet)) {
                what = std::string(request->action.rawValue());
                if (request->action == Screen::Action::start) {
                    what += " " + std::to_string(request->maxSize);
                    what += request->audio ? " audio" : "";
                }
            } else {
                what = packet.readString("action").value_or("?");
            }
            sent.push_back(id + ": " + what);
            return connected.count(id) > 0;
        };
        desktop.mainScreen = [] { return PixelSize{2560, 1440}; };
    }
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    RemoteDesktop desktop{queue};
    std::vector<std::string> sent;
    std::set<std::string> connected{"A", "B"};
};

std::shared_ptr<const Picture> aPicture() {
    auto p = std::make_shared<Picture>();
    p->width = p->height = 1;
    p->stride = 4;
    p->bgra = {0, 0, 0, 255};
    return p;
}

TEST(RemoteDesktopSessionPhases, Table) {
    struct Case {
        const char* name;
        std::function<void(RemoteDesktop&)> steps;
        P phase;
        std::optional<std::string> device;
        bool keepsPicture;
        std::vector<std::string> sent;
    };
    auto picture = aPicture();
    const Case cases[] = {
        {"begin asks without sound",
         [](auto& d) { d.begin("A", "Studio"); },
         P::waiting,
         "A",
         false,
         {"A: start 2560"}},
        {"begin for the live computer sends nothing and keeps the picture",
         [](auto& d) {
             d.started("A", "Studio", "macos");
             d.begin("A", "Studio");
         },
         P::live,
         "A",
         true,
         {}},
        {"another computer: release, stop, then start",
         [](auto& d) {
             d.started("A", "Studio", "macos");
             d.begin("B", "Laptop");
         },
         P::waiting,
         "B",
         false,
         {"A: release", "A: stop", "B: start 2560"}},
        {"begin again while waiting: no release",
         [](auto& d) {
             d.begin("A", "Studio");
             d.begin("A", "Studio");
         },
         P::waiting,
         "A",
         false,
         {"A: start 2560", "A: start 2560"}},
        {"not connected ends",
         [](auto& d) { d.begin("C", "Gone"); },
         P::ended,
         "C",
         false,
         {"C: start 2560"}},
        {"started keeps the picture",
         [](auto& d) { d.started("A", "Studio", std::nullopt); },
         P::live,
         "A",
         true,
         {}},
        {"stop: release and stop, idle",
         [](auto& d) {
             d.started("A", "Studio", "windows");
             d.stop();
         },
         P::idle,
         std::nullopt,
         false,
         {"A: release", "A: stop"}},
        {"stop before any begin changes nothing",
         [](auto& d) { d.stop(); },
         P::idle,
         std::nullopt,
         true,
         {}},
        {"input while waiting is dropped",
         [](auto& d) {
             d.begin("A", "Studio");
             d.input(RemoteInput::release());
         },
         P::waiting,
         "A",
         false,
         {"A: start 2560"}},
    };
    for (const auto& c : cases) {
        DesktopFixture f;
        f.desktop.picture = picture;
        c.steps(f.desktop);
        EXPECT_EQ(*f.desktop.phase, c.phase) << c.name;
        EXPECT_EQ(f.desktop.deviceId, c.device) << c.name;
        EXPECT_EQ(*f.desktop.picture == picture, c.keepsPicture) << c.name;
        EXPECT_EQ(f.sent, c.sent) << c.name;
    }
}

TEST(RemoteDesktopSessionPhases, StartedTakesThePlatform) {
    DesktopFixture f;
    f.desktop.started("A", "Studio", "windows");
    EXPECT_EQ(f.desktop.platform, "windows");
    EXPECT_EQ(*f.desktop.deviceName, "Studio");
    f.desktop.stop();
    EXPECT_EQ(f.desktop.platform, "windows") << "kept after the session";
}

TEST(RemoteDesktopSessionSize, MaxSizeStaysWithin1280And3840) {
    struct Case {
        std::optional<PixelSize> screen;
        int64_t size;
    };
    const Case cases[] = {
        {PixelSize{3024, 1964}, 3024}, {PixelSize{1920, 1080}, 1920}, {PixelSize{1024, 768}, 1280},
        {PixelSize{5120, 2880}, 3840}, {PixelSize{1080, 1920}, 1920}, {std::nullopt, 1920},
    };
    for (const auto& c : cases) EXPECT_EQ(RemoteDesktop::maxSize(c.screen), c.size);
}

// JPEG pictures made by ffmpeg.
class RemoteDesktopSessionFeed : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::onPath("ffmpeg")) PONTIL_SKIP() << "ffmpeg is not installed";
    }
    std::vector<uint8_t> jpeg(const std::string& colour, int width, int height) {
        auto out = folder.path() / (colour + std::to_string(width) + ".jpg");
        EXPECT_TRUE(test::runQuietly({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
                                      "color=" + colour + ":size=" + std::to_string(width) + "x" +
                                          std::to_string(height),
                                      "-frames:v", "1", out.string()}) == 0);
        return test::readBytes(out);
    }
    test::TempFolder folder;
};

TEST_F(RemoteDesktopSessionFeed, DecodesJpegAndRefusesWhatIsNot) {
    auto red = RemoteDesktopFeed::decode(jpeg("red", 64, 32));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->size(), (PixelSize{64, 32}));
    uint32_t pixel = red->pixel(32, 16);
    EXPECT_GT((pixel >> 16) & 0xFF, 200u);
    EXPECT_LT(pixel & 0xFF, 60u);

    auto good = jpeg("blue", 16, 16);
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 3));
    EXPECT_EQ(RemoteDesktopFeed::decode(std::vector<uint8_t>{1, 2, 3}), nullptr);
    EXPECT_EQ(RemoteDesktopFeed::decode(std::vector<uint8_t>{}), nullptr);
    // A cut picture still decodes what it has (libjpeg fills the rest);
    // what matters is that nothing breaks.
    RemoteDesktopFeed::decode(cut);
}

// Rewrites the frame header's size (SOF0: FF C0, length, precision, height, width).
void claimSize(std::vector<uint8_t>& jpeg, int width, int height) {
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return;
        }
    }
    ADD_FAILURE() << "no frame header";
}

TEST_F(RemoteDesktopSessionFeed, RefusesPicturesLargerThan8192BeforeDecoding) {
    struct Case {
        int width, height;
        bool decoded;
    };
    const Case cases[] = {
        {8192, 8, true}, {8193, 8, false}, {8, 8193, false}, {65535, 65535, false}};
    auto small = jpeg("green", 8, 8);
    for (const auto& c : cases) {
        auto claimed = small;
        claimSize(claimed, c.width, c.height);
        auto picture = RemoteDesktopFeed::decode(claimed);
        EXPECT_EQ(picture != nullptr, c.decoded) << c.width << " x " << c.height;
    }
}

TEST_F(RemoteDesktopSessionFeed, NewestWinsWhileOneIsDecoded) {
    RemoteDesktopFeed feed;
    std::mutex lock;
    std::condition_variable changed;
    bool gateOpen = false;
    std::vector<PixelSize> decoded;
    feed.onPicture = [&](std::shared_ptr<const Picture> p) {
        std::unique_lock guard(lock);
        decoded.push_back(p->size());
        changed.notify_all();
        // The first decode waits at the gate while more pictures arrive.
        changed.wait(guard, [&] { return gateOpen; });
    };
    feed.push(jpeg("red", 10, 10));
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(
            changed.wait_for(guard, std::chrono::seconds(30), [&] { return !decoded.empty(); }));
    }
    for (int width : {20, 30, 40}) feed.push(jpeg("red", width, 10));
    {
        std::lock_guard guard(lock);
        gateOpen = true;
    }
    changed.notify_all();
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard guard(lock);
        return decoded.size() >= 2;
    }));
    // Give a wrong third decode its chance to show, then look.
    feed.push(jpeg("red", 50, 10));
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard guard(lock);
        return decoded.back() == PixelSize{50, 10};
    }));
    std::lock_guard guard(lock);
    EXPECT_EQ(decoded, (std::vector<PixelSize>{{10, 10}, {40, 10}, {50, 10}}));
}

TEST_F(RemoteDesktopSessionFeed, PicturesArePublishedOnlyWhileLive) {
    DesktopFixture f;
    f.desktop.begin("A", "Studio");
    f.desktop.feed->push(jpeg("red", 12, 12));
    ASSERT_TRUE(f.queue->waitForDue(std::chrono::seconds(30)));
    f.queue->runPending();
    EXPECT_EQ(*f.desktop.picture, nullptr) << "waiting: dropped";

    f.desktop.started("A", "Studio", "macos");
    f.desktop.feed->push(jpeg("red", 12, 12));
    ASSERT_TRUE(f.queue->waitForDue(std::chrono::seconds(30)));
    f.queue->runPending();
    ASSERT_TRUE(*f.desktop.picture);
    EXPECT_EQ((*f.desktop.picture)->size(), (PixelSize{12, 12}));
}

}  // namespace
}  // namespace pontil
