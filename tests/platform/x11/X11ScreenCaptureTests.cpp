// This computer's screen as pictures, on a real X server: each test runs its
// own Xvfb (800 x 600) with a client that covers it with four coloured
// quadrants, and decodes what the capture sends.
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Pontil/platform/linux/X11ScreenCapture.h"
#include "tests/support/Needs.h"
#include "tests/support/X11Session.h"

// Xlib's macros (Status, Bool, None) break Qt's headers: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace pontil {
namespace {

using namespace std::chrono_literals;
using Area = X11ScreenCapture::Area;
using Output = X11ScreenCapture::Output;

TEST(ScreenCaptureMainDisplay, PrimaryElseTheFirstActiveElseTheRoot) {
    const Area root{0, 0, 3000, 1080}, left{0, 0, 1920, 1080}, right{1920, 0, 1080, 1920};
    struct Case {
        const char* name;
        std::vector<Output> outputs;
        std::optional<size_t> primary;
        Area main;
    } cases[] = {
        {"the primary, though not first", {{left, true}, {right, true}}, 1, right},
        {"no primary: the first active", {{{}, false}, {right, true}, {left, true}}, {}, right},
        {"an inactive primary: the first active", {{left, false}, {right, true}}, 0, right},
        {"nothing active: the root", {{left, false}}, 0, root},
        {"no outputs: the root", {}, {}, root},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11ScreenCapture::mainArea(c.outputs, c.primary, root), c.main) << c.name;
}

class ScreenCaptureX11 : public testing::Test {
  protected:
    void SetUp() override {
        server_ = std::make_unique<test::XvfbDisplay>("800x600x24");
        if (!server_->started()) PONTIL_SKIP() << "Xvfb did not start: " << server_->transcript();
        name_ = server_->name();
        painter_ = XOpenDisplay(name_.c_str());
        ASSERT_TRUE(painter_);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        window_ =
            XCreateWindow(painter_, DefaultRootWindow(painter_), 0, 0, 800, 600, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect, &a);
        XMapRaised(painter_, window_);
        // The pointer out of the way of the probes.
        XWarpPointer(painter_, None, DefaultRootWindow(painter_), 0, 0, 0, 0, 799, 599);
        paint({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    }
    void TearDown() override {
        capture.reset();
        if (painter_) XCloseDisplay(painter_);
        server_.reset();
    }
    // Top left, top right, bottom left, bottom right.
    void paint(const std::vector<unsigned long>& colours) {
        GC gc = XCreateGC(painter_, window_, 0, nullptr);
        for (int i = 0; i < 4; ++i) {
            XSetForeground(painter_, gc, colours[size_t(i)]);
            XFillRectangle(painter_, window_, gc, (i % 2) * 400, (i / 2) * 300, 400, 300);
        }
        XFreeGC(painter_, gc);
        XSync(painter_, False);
    }

    void start(int maxSize) {
        capture = std::make_shared<X11ScreenCapture>(name_);
        capture->onPicture = [this](std::vector<uint8_t> jpeg) {
            std::lock_guard guard(lock_);
            pictures_.push_back(std::move(jpeg));
            changed_.notify_all();
        };
        capture->onStop = [this](const std::string&) {
            std::lock_guard guard(lock_);
            stopped_ = true;
            changed_.notify_all();
        };
        capture->start(maxSize, [this](ScreenCapture::Started started) {
            std::lock_guard guard(lock_);
            started_ = started;
            changed_.notify_all();
        });
    }
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = 30s) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, deadline, done);
    }
    size_t count() {
        std::lock_guard guard(lock_);
        return pictures_.size();
    }
    QImage picture(size_t index) {
        std::lock_guard guard(lock_);
        const auto& jpeg = pictures_.at(index);
        return QImage::fromData(jpeg.data(), int(jpeg.size()), "JPEG");
    }
    static bool near(QRgb seen, unsigned long want) {
        auto close = [](int a, int b) { return std::abs(a - b) < 40; };
        return close(qRed(seen), int(want >> 16 & 0xFF)) &&
               close(qGreen(seen), int(want >> 8 & 0xFF)) && close(qBlue(seen), int(want & 0xFF));
    }

    std::shared_ptr<X11ScreenCapture> capture;
    std::string name_;
    std::unique_ptr<test::XvfbDisplay> server_;
    Display* painter_ = nullptr;
    Window window_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::vector<uint8_t>> pictures_;
    std::optional<ScreenCapture::Started> started_;
    bool stopped_ = false;
};

TEST_F(ScreenCaptureX11, TheScreenArrivesAsAJpegAtTheFittedSize) {
    start(400);
    ASSERT_TRUE(waitFor([&] { return started_.has_value(); }));
    EXPECT_EQ(started_->error, "");
    EXPECT_EQ(started_->size, (ScreenCapture::Size{400, 300}));
    ASSERT_TRUE(waitFor([&] { return !pictures_.empty(); }));
    QImage image = picture(0);
    ASSERT_EQ(image.size(), QSize(400, 300));
    const unsigned long want[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int i = 0; i < 4; ++i) {
        QRgb seen = image.pixel(100 + (i % 2) * 200, 75 + (i / 2) * 150);
        EXPECT_TRUE(near(seen, want[i])) << "quadrant " << i << ": " << std::hex << seen;
    }
}

TEST_F(ScreenCaptureX11, AStillScreenSendsNothingMoreAndAChangeSendsAPicture) {
    start(800);
    ASSERT_TRUE(waitFor([&] { return pictures_.size() == 1; }));
    // Nothing happens on the screen: a quiet second brings no picture.
    EXPECT_FALSE(waitFor([&] { return pictures_.size() > 1; }, 1s));
    paint({0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00});
    ASSERT_TRUE(waitFor([&] {
        return !pictures_.empty() &&
               near(QImage::fromData(pictures_.back().data(), int(pictures_.back().size()), "JPEG")
                        .pixel(100, 75),
                    0x00FF00);
    }));
}

// The pointer is part of the picture: moved over a still screen, by a warp
// as a program does it or by a device's motion, it shows at its new place.
TEST_F(ScreenCaptureX11, APointerMovedOverAStillScreenSendsAPicture) {
    start(800);
    ASSERT_TRUE(waitFor([&] { return pictures_.size() == 1; }));
    EXPECT_FALSE(waitFor([&] { return pictures_.size() > 1; }, 1s));
    // Some pixel near `x`, `y` is not the red under it: the pointer's.
    auto pointerAt = [&](int x, int y) {
        std::lock_guard guard(lock_);
        const auto& jpeg = pictures_.back();
        QImage image = QImage::fromData(jpeg.data(), int(jpeg.size()), "JPEG");
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                if (!near(image.pixel(x + dx, y + dy), 0xFF0000)) return true;
        return false;
    };
    struct Move {
        const char* how;
        int x, y;
        std::function<void()> move;
    } const moves[] = {
        {"a warp", 200, 150,
         [&] { XWarpPointer(painter_, None, DefaultRootWindow(painter_), 0, 0, 0, 0, 200, 150); }},
        {"a device's motion", 100, 100,
         [&] { XTestFakeMotionEvent(painter_, -1, 100, 100, CurrentTime); }},
    };
    for (const auto& m : moves) {
        const size_t before = count();
        m.move();
        XSync(painter_, False);
        ASSERT_TRUE(waitFor([&] { return pictures_.size() > before; })) << m.how;
        EXPECT_TRUE(pointerAt(m.x, m.y)) << m.how;
    }
}

TEST_F(ScreenCaptureX11, StopIsHarmlessBeforeAStartAndTwice) {
    capture = std::make_shared<X11ScreenCapture>(name_);
    capture->stop();
    start(800);
    ASSERT_TRUE(waitFor([&] { return !pictures_.empty(); }));
    capture->stop();
    capture->stop();
    const size_t seen = count();
    paint({0, 0, 0, 0});
    EXPECT_FALSE(waitFor([&] { return pictures_.size() > seen; }, 500ms)) << "stopped for good";
    EXPECT_FALSE(stopped_) << "a stop asked for is not a loss";
}

TEST_F(ScreenCaptureX11, LosingTheServerStopsTheCapture) {
    start(800);
    ASSERT_TRUE(waitFor([&] { return !pictures_.empty(); }));
    XCloseDisplay(painter_);
    painter_ = nullptr;
    ::kill(server_->pid(), SIGKILL);
    EXPECT_TRUE(waitFor([&] { return stopped_; }));
}

TEST_F(ScreenCaptureX11, NoDisplayCompletesWithAnError) {
    name_ = ":999";
    start(800);
    ASSERT_TRUE(waitFor([&] { return started_.has_value(); }));
    EXPECT_NE(started_->error, "");
    EXPECT_FALSE(X11ScreenRecorder(":999").hasAccess());
}

}  // namespace
}  // namespace pontil
