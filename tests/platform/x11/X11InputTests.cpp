// Keyboard and mouse sharing on a real X server: each test runs its own
// Xvfb (1920 x 1080), the capture and the injector over X11Input, a reader
// client whose full-screen window has the focus and writes down what it
// gets, and a driver client that plays the user's hand through XTEST.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/linux/X11Input.h"
#include "Pontil/screen/InputCapture.h"
#include "Pontil/screen/InputInjector.h"
#include "tests/support/Needs.h"
#include "tests/support/X11Session.h"

// Xlib's macros (Status, Bool, None) break Qt's headers: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include "tests/support/ReaderClient.h"

namespace pontil {

// Failures show the packet.
inline void PrintTo(const RemoteInput& input, std::ostream* out) {
    *out << input.toPacket().serialize();
}

namespace {

using namespace std::chrono_literals;
using Button = RemoteInput::MouseButton;

// The test's own clients die with their server quietly: that is the test's
// business, not a reason to end the test program. Xlib's I/O error handler
// is the process's; any other connection's loss goes to the one before.
std::set<Display*> gClients;
XIOErrorHandler gEarlier = nullptr;

int clientLost(Display* d) {
    if (gClients.contains(d)) return 0;
    return gEarlier ? gEarlier(d) : 0;
}

void quietExit(Display*, void*) {}

Display* openClient(const std::string& name) {
    Display* d = XOpenDisplay(name.c_str());
    if (!d) return d;
    if (!gEarlier) gEarlier = XSetIOErrorHandler(&clientLost);
    gClients.insert(d);
    XSetIOErrorExitHandler(d, &quietExit, nullptr);
    return d;
}

// What a program with the focus sees: "motion 6,540", "press 1",
// "release 1", "key 38 down 1 A" (code, state, the keysym's name).
class Reader : public test::ReaderClient {
  public:
    explicit Reader(const std::string& name) : ReaderClient(openClient(name), KeyLines::codes) {}

    // Whether the cursor on the screen is the transparent one.
    bool cursorBlank() {
        XFixesCursorImage* image = XFixesGetCursorImage(display());
        if (!image) return false;
        bool blank = true;
        for (int i = 0; i < image->width * image->height; ++i)
            if ((image->pixels[i] >> 24) != 0) blank = false;
        XFree(image);
        return blank;
    }
    SystemInput::Point pointer() {
        Window r, c;
        int x = 0, y = 0, wx, wy;
        unsigned m;
        XQueryPointer(display(), DefaultRootWindow(display()), &r, &c, &x, &y, &wx, &wy, &m);
        return {double(x), double(y)};
    }
};

// The user's hand: a mouse and a keyboard played through XTEST.
class Driver {
  public:
    explicit Driver(const std::string& name) : d_(openClient(name)) {}
    ~Driver() {
        if (d_) XCloseDisplay(d_);
    }
    void moveTo(int x, int y) { done(XTestFakeMotionEvent(d_, -1, x, y, CurrentTime)); }
    // A mouse moves by deltas; only these give raw deltas.
    void push(int dx, int dy) { done(XTestFakeRelativeMotionEvent(d_, dx, dy, CurrentTime)); }
    void button(unsigned b, bool down) { done(XTestFakeButtonEvent(d_, b, down, CurrentTime)); }
    void click(unsigned b) {
        button(b, true);
        button(b, false);
    }
    void key(unsigned code, bool down) { done(XTestFakeKeyEvent(d_, code, down, CurrentTime)); }
    void tap(unsigned code) {
        key(code, true);
        key(code, false);
    }

  private:
    void done(int) { XSync(d_, False); }
    Display* d_;
};

class X11InputBench : public testing::Test {
  protected:
    void SetUp() override {
        if (!QCoreApplication::instance()) PONTIL_SKIP() << "no X server (Xvfb) could be started";
        server_ = std::make_unique<test::XvfbDisplay>("1920x1080x24");
        if (!server_->started()) PONTIL_SKIP() << "Xvfb did not start: " << server_->transcript();
        name_ = server_->name();
        input = X11Input::open(name_);
        ASSERT_TRUE(input);
        ASSERT_TRUE(input->available()) << "Xvfb lacks XTEST or XInput 2.2";
        reader = std::make_unique<Reader>(name_);
        driver = std::make_unique<Driver>(name_);
        ASSERT_TRUE(reader->open());
    }
    void TearDown() override {
        capture.reset();
        injector.reset();
        input.reset();
        reader.reset();
        driver.reset();
        server_.reset();
    }

    // Runs the event loop until `done`, or a deadline generous for a loaded
    // machine; true when done.
    bool until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    // Waits until the reader has seen `line`; everything it saw comes back.
    std::vector<std::string> readUntil(const std::string& line) {
        until([&] {
            auto seen = reader->read();
            return std::find(seen.begin(), seen.end(), line) != seen.end();
        });
        return reader->take();
    }

    // The capture over this display, with "B" beyond the right edge.
    void makeCapture() {
        capture = std::make_unique<InputCapture>(
            input, [this] { return now; }, log);
        capture->edges = [] { return InputCapture::Edges{{"B", ScreenEdge::right}}; };
        capture->send = [this](const std::string&, const RemoteInput& r) {
            if (refusing) return false;
            sent.push_back(r);
            return true;
        };
        ASSERT_TRUE(capture->start());
    }
    // Pushes the pointer against the right edge until "B" has control.
    void cross() {
        // Placed before watching starts: an absolute move's raw values are
        // positions, not deltas.
        driver->moveTo(1900, 540);
        readUntil("motion 1900,540");
        makeCapture();
        driver->push(25, 0);
        ASSERT_TRUE(until([&] { return capture->remoteId().has_value(); }));
    }
    std::shared_ptr<InputInjector> makeInjector() {
        injector = std::make_shared<InputInjector>(input);
        injector->send = [this](const std::string&, const RemoteInput& r) {
            sent.push_back(r);
            return true;
        };
        return injector;
    }

    std::string name_;
    std::unique_ptr<test::XvfbDisplay> server_;
    std::shared_ptr<X11Input> input;
    std::unique_ptr<Reader> reader;
    std::unique_ptr<Driver> driver;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    bool refusing = false;
    std::vector<RemoteInput> sent;
    std::unique_ptr<InputCapture> capture;
    std::shared_ptr<InputInjector> injector;
};

using InputCaptureX11 = X11InputBench;

TEST_F(InputCaptureX11, APushAtTheEdgeCrossesAndTakesEverythingAway) {
    cross();
    ASSERT_EQ(sent.size(), 1u) << testing::PrintToString(sent);
    EXPECT_EQ(sent[0], RemoteInput::enter(ScreenEdge::left, 540.0 / 1079, "macos"));
    reader->take();
    EXPECT_TRUE(reader->cursorBlank());

    driver->push(10, -5);
    driver->click(1);
    driver->click(5);
    driver->key(50, true);
    driver->tap(38);
    driver->key(50, false);
    ASSERT_TRUE(until([&] { return sent.size() >= 9; }));
    EXPECT_EQ(sent, (std::vector<RemoteInput>{
                        sent[0], RemoteInput::move(10, -5), RemoteInput::button(Button::left, true),
                        RemoteInput::button(Button::left, false), RemoteInput::scroll(0, -30),
                        RemoteInput::key("ShiftLeft", true), RemoteInput::key("KeyA", true),
                        RemoteInput::key("KeyA", false), RemoteInput::key("ShiftLeft", false)}));
    EXPECT_TRUE(reader->take().empty());
    EXPECT_EQ(log->count("Keyboard and mouse moved to another computer"), 1u);
}

TEST_F(InputCaptureX11, ThreeEscapesBringItAllBackAndTheThirdStaysHere) {
    cross();
    sent.clear();
    reader->take();
    driver->tap(9);
    driver->tap(9);
    driver->tap(9);
    ASSERT_TRUE(until([&] { return !capture->remoteId(); })) << testing::PrintToString(sent);
    const auto down = RemoteInput::key("Escape", true), up = RemoteInput::key("Escape", false);
    EXPECT_EQ(sent, (std::vector<RemoteInput>{down, up, down, up, RemoteInput::release()}));
    // The capture's own connection gives the cursor back; another client sees
    // it once the server has taken that request.
    EXPECT_TRUE(until([&] { return !reader->cursorBlank(); }));
    EXPECT_TRUE(until([&] {
        return reader->pointer() == SystemInput::Point{1919, 540};
    })) << reader->pointer().x
        << "," << reader->pointer().y;
    // The keyboard is this computer's again.
    driver->tap(38);
    auto seen = readUntil("key 38 up 0 a");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "key 9 down 0 Escape"), 0) << seen.size();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "key 38 down 0 a"), 1);
    EXPECT_EQ(log->count("Keyboard and mouse are back on this computer"), 1u);
}

TEST_F(InputCaptureX11, AFailedSendReturnsAndTheEventArrivesHere) {
    cross();
    reader->take();
    refusing = true;
    // A motion: the driver's buttons and keys share XTEST's one device with
    // the replay, which the server drops as already down; a real mouse is a
    // device of its own. The pointer went back to where it crossed, then
    // moved by the replayed event.
    driver->push(-30, 0);
    ASSERT_TRUE(until([&] { return !capture->remoteId(); }));
    readUntil("motion 1889,540");
    EXPECT_FALSE(reader->cursorBlank());
    EXPECT_EQ(reader->pointer(), (SystemInput::Point{1889, 540}));
}

TEST_F(InputCaptureX11, TheServerGoingAwayEndsTheCaptureNotTheProgram) {
    cross();
    std::optional<std::string> change = "unset";
    capture->onChange = [&](const std::optional<std::string>& id) { change = id; };
    ::kill(server_->pid(), SIGKILL);
    ASSERT_TRUE(until([&] { return !capture->remoteId(); }));
    EXPECT_EQ(change, std::nullopt);
    EXPECT_FALSE(capture->watching());
    EXPECT_TRUE(input->lost());
    EXPECT_EQ(log->count("Could not watch the keyboard and mouse"), 1u);
    // Every later call does nothing, and the next start says no.
    EXPECT_FALSE(capture->start());
    input->postKey(38, true, 0);
    EXPECT_EQ(input->pointer(), std::nullopt);
}

using InputInjectorX11 = X11InputBench;

TEST_F(InputInjectorX11, EnterStaysInsideAndLeavesThroughTheEntryEdge) {
    auto inj = makeInjector();
    reader->take();
    inj->handle(RemoteInput::enter(ScreenEdge::left, 0.5, "macos"), "A");
    std::vector<std::string> seen;
    until([&] { return !(seen = reader->read()).empty(); });
    ASSERT_FALSE(seen.empty());
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(seen.back().c_str(), "motion %d,%d", &x, &y), 2) << seen.back();
    EXPECT_EQ(x, 6);
    EXPECT_NEAR(y, 540, 1);
    reader->take();

    inj->handle(RemoteInput::move(5000, 0), "A");
    readUntil("motion 1919," + std::to_string(y));
    inj->handle(RemoteInput::move(0, 5000), "A");
    readUntil("motion 1919,1079");

    inj->handle(RemoteInput::button(Button::left, true), "A");
    inj->handle(RemoteInput::key("ShiftLeft", true), "A");
    readUntil("key 50 down 256 Shift_L");
    inj->handle(RemoteInput::move(-1919, -539.5), "A");
    inj->handle(RemoteInput::move(-5, 0), "A");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], RemoteInput::leave(ScreenEdge::left, 539.5 / 1079));
    auto after = readUntil("key 50 up 1 Shift_L");
    EXPECT_EQ(std::count(after.begin(), after.end(), "release 1"), 1);
    EXPECT_EQ(inj->controllerId(), std::nullopt);
}

TEST_F(InputInjectorX11, ButtonsAndTheWheel) {
    auto inj = makeInjector();
    inj->handle(RemoteInput::begin("macos", true), "A");
    for (auto b : {Button::left, Button::left, Button::right, Button::middle}) {
        inj->handle(RemoteInput::button(b, true), "A");
        inj->handle(RemoteInput::button(b, false), "A");
    }
    inj->handle(RemoteInput::scroll(0, 30), "A");
    inj->handle(RemoteInput::scroll(-45, 0), "A");
    auto seen = readUntil("release 6");
    std::vector<std::string> buttons;
    for (const auto& line : seen)
        if (line.rfind("motion", 0) != 0) buttons.push_back(line);
    EXPECT_EQ(buttons, (std::vector<std::string>{"press 1", "release 1", "press 1", "release 1",
                                                 "press 3", "release 3", "press 2", "release 2",
                                                 "press 4", "release 4", "press 6", "release 6"}));
}

TEST_F(InputInjectorX11, KeysTextAndMediaKeys) {
    auto inj = makeInjector();
    inj->handle(RemoteInput::begin("windows", true), "W");
    auto key = [&](const char* name, bool down) { inj->handle(RemoteInput::key(name, down), "W"); };
    key("ShiftLeft", true);
    key("KeyA", true);
    key("KeyA", false);
    key("ShiftLeft", false);
    // From a Windows computer, its Control is this computer's Super.
    key("ControlLeft", true);
    key("ControlLeft", false);
    inj->handle(RemoteInput::text("a\nb"), "W");
    inj->handle(RemoteInput::text("x\r\ny"), "W");
    inj->handle(RemoteInput::text("\xc3\xa9\xf0\x9f\x98\x80"), "W");
    key("AudioVolumeUp", true);
    key("AudioVolumeUp", false);
    auto seen = readUntil("key 123 up 0 XF86AudioRaiseVolume");
    std::vector<std::string> downs;
    for (const auto& line : seen)
        if (line.find(" down ") != std::string::npos)
            downs.push_back(line.substr(line.find(' ', 4)));
    EXPECT_EQ(downs, (std::vector<std::string>{
                         " down 0 Shift_L", " down 1 A", " down 0 Super_L", " down 0 a",
                         " down 0 Return", " down 0 b", " down 0 x", " down 0 Return", " down 0 y",
                         " down 0 eacute", " down 0 U0001F600", " down 0 XF86AudioRaiseVolume"}));
}

TEST_F(InputInjectorX11, ATakeoverAndTheEndLetGoOfWhatIsHeld) {
    auto inj = makeInjector();
    inj->handle(RemoteInput::begin("macos", true), "A");
    inj->handle(RemoteInput::key("KeyQ", true), "A");
    readUntil("key 24 down 0 q");
    inj->handle(RemoteInput::moveTo(0.5, 0.5), "B");
    readUntil("key 24 up 0 q");
    EXPECT_EQ(inj->controllerId(), "B");

    inj->handle(RemoteInput::button(Button::right, true), "B");
    inj->handle(RemoteInput::key("ControlRight", true), "B");
    readUntil("key 105 down 1024 Control_R");
    inj->end();
    auto seen = readUntil("key 105 up 4 Control_R");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "release 3"), 1);
}

}  // namespace
}  // namespace pontil
