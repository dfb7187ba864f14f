// Watching and driving another computer end to end: two real `pontil`
// programs, A and B, each on an Xfce desktop of its own in a network
// namespace of its own, paired by seeded trust. On A a reader client holds
// the focus, shows four coloured quadrants and a row of black and white
// patches counting in Gray code, and writes down what reaches it; B views
// A from its panel's screen card. B's screen is read back with xwd and,
// for the running figures, pixel by pixel over an X connection of the
// test's own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "PontilKit/base/Defaults.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/StoppedAtMap.h"
#include "tests/support/TwoComputers.h"

// Xlib's macros (Status, Bool, None) break other headers: it comes last.
#include "tests/support/ReaderClient.h"

namespace pontil {
namespace remote_desktop_end_to_end_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::DesktopComputer;
using test::output;
using test::ReaderClient;

// A's quadrants, clockwise from the top left.
constexpr uint32_t kRed = 0xE00000, kGreen = 0x00C000, kWhite = 0xFFFFFF, kBlue = 0x0000E0;
// The counter: a row of patches on A, one a bit, set white for 1.
constexpr int kBits = 8, kPatch = 40, kPatchStep = 48, kPatchX = 40, kPatchY = 120;
// How often A's counter steps.
constexpr auto kStep = 5ms;

uint32_t gray(uint32_t n) {
    return n ^ (n >> 1);
}

// How near `rgb` is to `expected`, summed over the channels.
int distance(uint32_t rgb, uint32_t expected) {
    int d = 0;
    for (int shift : {16, 8, 0})
        d += std::abs(int(rgb >> shift & 0xFF) - int(expected >> shift & 0xFF));
    return d;
}

// Single pixels of a display's screen, read as they are now.
class ScreenProbe {
  public:
    explicit ScreenProbe(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
    ~ScreenProbe() {
        if (d_) XCloseDisplay(d_);
    }
    ScreenProbe(const ScreenProbe&) = delete;
    ScreenProbe& operator=(const ScreenProbe&) = delete;
    bool open() const { return d_ != nullptr; }

    // The pixels at `xs` on row `y`, as 0xRRGGBB, in one request.
    std::vector<uint32_t> row(const std::vector<int>& xs, int y) {
        const int left = *std::min_element(xs.begin(), xs.end());
        const int right = *std::max_element(xs.begin(), xs.end());
        XImage* image = XGetImage(d_, DefaultRootWindow(d_), left, y, unsigned(right - left + 1), 1,
                                  AllPlanes, ZPixmap);
        std::vector<uint32_t> found;
        if (!image) return found;
        for (int x : xs) found.push_back(uint32_t(XGetPixel(image, x - left, 0)) & 0xFFFFFF);
        XDestroyImage(image);
        return found;
    }

  private:
    Display* d_;
};

// Where A's screen lies in B's window: its picture aspect-fitted.
struct ShownScreen {
    double x = 0, y = 0, scale = 0;
    int toX(double ax) const { return int(x + (ax + 0.5) * scale); }
    int toY(double ay) const { return int(y + (ay + 0.5) * scale); }
};

class RemoteDesktopEndToEnd : public test::TwoComputers {
  protected:
    std::string onB(const std::string& command) const {
        return output(b->desktop->display().env() + " xdotool " + command);
    }
    // B's window showing A (decimal id), empty while none shows.
    std::string windowOnB() const {
        auto found = onB("search --onlyvisible --name \"^A's screen$\"");
        return found.substr(0, found.find('\n'));
    }
    // "View" on B's panel, on the card for A: the window opens and takes
    // the focus, and the panel goes.
    void viewFromB() {
        ASSERT_TRUE(b->openPanel());
        ASSERT_TRUE(b->desktop->find("", "View and control A")) << b->describe();
        auto view = b->button("View");
        ASSERT_TRUE(view) << b->describe();
        b->click(*view);
        ASSERT_TRUE(wait([&] { return !windowOnB().empty(); })) << transcripts();
        ASSERT_TRUE(wait([&] { return b->desktop->shown("", "View and control A").empty(); }))
            << b->describe();
    }
    // A's whole screen as B's window shows it, once the window took the
    // picture's shape.
    std::optional<ShownScreen> pictureOnB(int widthOfA, int heightOfA) const {
        auto box = b->desktop->windowBox(windowOnB());
        if (!box || box->width <= 0) return std::nullopt;
        ShownScreen p;
        p.scale = std::min(double(box->width) / widthOfA, double(box->height) / heightOfA);
        p.x = box->x + (box->width - widthOfA * p.scale) / 2;
        p.y = box->y + (box->height - heightOfA * p.scale) / 2;
        return p;
    }
};

TEST_F(RemoteDesktopEndToEnd, BWatchesAndDrivesAUntilEitherEndsIt) {
    Defaults::atPath(a->program->settingsFile())->set("allowsRemoteInput", JSONValue(true));
    ASSERT_NO_FATAL_FAILURE(startBoth());
    ReaderClient readerA(displayOf(*a));
    ASSERT_TRUE(readerA.open());
    const int w = readerA.width(), h = readerA.height();
    readerA.addPatch(0, 0, w / 2, h / 2, kRed);
    readerA.addPatch(w / 2, 0, w - w / 2, h / 2, kGreen);
    readerA.addPatch(w / 2, h / 2, w - w / 2, h - h / 2, kWhite);
    readerA.addPatch(0, h / 2, w / 2, h - h / 2, kBlue);
    std::vector<size_t> bits;
    for (int i = 0; i < kBits; ++i)
        bits.push_back(readerA.addPatch(kPatchX + i * kPatchStep, kPatchY, kPatch, kPatch, 0));

    ASSERT_NO_FATAL_FAILURE(viewFromB());
    const std::string window = windowOnB();

    // B's screen shows A's quadrants where they lie on A.
    const fs::path shot = folder.path() / "b.xwd";
    struct Probe {
        double x, y;
        uint32_t rgb;
    } const quadrants[] = {
        {0.25, 0.25, kRed}, {0.75, 0.25, kGreen}, {0.75, 0.75, kWhite}, {0.25, 0.75, kBlue}};
    std::optional<ShownScreen> picture;
    test::Screenshot screen;
    std::string seen;
    ASSERT_TRUE(wait([&] {
        picture = pictureOnB(w, h);
        if (!picture) return false;
        b->desktop->screenshot(shot);
        screen = test::readScreenshot(shot);
        if (screen.width == 0) return false;
        seen.clear();
        bool all = true;
        for (const auto& q : quadrants) {
            const uint32_t got = screen.at(picture->toX(q.x * w), picture->toY(q.y * h));
            char text[16];
            std::snprintf(text, sizeof text, "%06x ", got);
            seen += text;
            all = all && distance(got, q.rgb) < 90;
        }
        return all;
    })) << seen
        << transcripts();

    // A click on a mark of A's screen, where B's screen shows it, lands on
    // the mark's very pixel. The window shows A shrunk: each of A's pixels
    // is drawn on a square smaller than B's pixels, and a pixel of B's
    // screen shows the one drawn at its centre. Marks are put where that
    // centre lies in the first half of the mark's square, where the screen
    // pixel's corner, the pointer's position, lies on the pixel before.
    ASSERT_LT(picture->scale, 1.0);
    struct Mark {
        int onA[2];
        // The screen pixel of B expected to show it, and the one found.
        int predicted[2];
        int shown[2];
    };
    std::vector<Mark> marks;
    for (auto [nx, ny] :
         {std::pair{1000 * w / 1280, 600 * h / 800}, {300 * w / 1280, 700 * h / 800}}) {
        Mark mark;
        const int near[2] = {nx, ny};
        const double origin[2] = {picture->x, picture->y};
        for (int axis : {0, 1}) {
            mark.onA[axis] = -1;
            for (int k = near[axis]; k < near[axis] + 64 && mark.onA[axis] < 0; ++k) {
                const double start = origin[axis] + k * picture->scale;
                const int pixel = int(std::ceil(start - 0.5));
                const double inside = (pixel + 0.5 - start) / picture->scale;
                if (inside >= 0.2 && inside < 0.5) mark.onA[axis] = k, mark.predicted[axis] = pixel;
            }
            ASSERT_GE(mark.onA[axis], 0) << "no pixel near " << near[axis];
        }
        // A white cross one pixel wide on a black square.
        const int mx = mark.onA[0], my = mark.onA[1];
        readerA.addPatch(mx - 20, my - 20, 41, 41, 0);
        readerA.addPatch(mx, my - 20, 1, 41, kWhite);
        readerA.addPatch(mx - 20, my, 41, 1, kWhite);
        marks.push_back(mark);
    }
    // Where B's screen shows each cross: the brightest column along its
    // upright above the crossing, the brightest row along its bar left of it.
    auto brightness = [](uint32_t rgb) {
        return int(rgb >> 16 & 0xFF) + int(rgb >> 8 & 0xFF) + int(rgb & 0xFF);
    };
    auto markOnB = [&](const Mark& mark, int axis) {
        const int along =
            axis == 0 ? picture->toY(mark.onA[1] - 16) : picture->toX(mark.onA[0] - 16);
        std::vector<int> sums;
        for (int at = mark.predicted[axis] - 3; at <= mark.predicted[axis] + 3; ++at) {
            int sum = 0;
            for (int i = 0; i < 8; ++i)
                sum += brightness(axis == 0 ? screen.at(at, along + i) : screen.at(along + i, at));
            sums.push_back(sum);
        }
        const auto best = std::max_element(sums.begin(), sums.end());
        // Shown once it is a bright line on the black square: a flat area
        // (the quadrant before the cross arrives) has no line to find.
        bool line = *best >= 8 * 3 * 110;
        for (auto other = sums.begin(); other != sums.end(); ++other)
            line = line && (other == best || *other * 2 <= *best);
        return line ? mark.predicted[axis] - 3 + int(best - sums.begin()) : -1;
    };
    std::string found;
    ASSERT_TRUE(wait([&] {
        b->desktop->screenshot(shot);
        screen = test::readScreenshot(shot);
        if (screen.width == 0) return false;
        found.clear();
        bool all = true;
        for (auto& mark : marks) {
            const int x = markOnB(mark, 0), y = markOnB(mark, 1);
            found += std::to_string(x) + "," + std::to_string(y) + " (predicted " +
                     std::to_string(mark.predicted[0]) + "," + std::to_string(mark.predicted[1]) +
                     ") ";
            all = all && x >= 0 && y >= 0;
            mark.shown[0] = x, mark.shown[1] = y;
        }
        return all;
    })) << found
        << transcripts();
    for (const auto& mark : marks) {
        readerA.take();
        b->desktop->click(mark.shown[0], mark.shown[1]);
        ASSERT_TRUE(wait([&] { return readerA.saw("release 1"); }))
            << testing::PrintToString(readerA.read());
        auto events = readerA.take();
        auto press = std::find(events.begin(), events.end(), "press 1");
        ASSERT_NE(press, events.end()) << testing::PrintToString(events);
        auto motion = std::find_if(std::make_reverse_iterator(press), events.rend(),
                                   [](const std::string& e) { return e.rfind("motion ", 0) == 0; });
        ASSERT_NE(motion, events.rend()) << testing::PrintToString(events);
        EXPECT_EQ(*motion,
                  "motion " + std::to_string(mark.onA[0]) + "," + std::to_string(mark.onA[1]))
            << "clicked at " << mark.shown[0] << "," << mark.shown[1]
            << " on B's screen; the picture at " << picture->x << "," << picture->y << ", scale "
            << picture->scale;
    }

    // Keys typed in B's window reach A's focused program.
    onB("windowactivate --sync " + window);
    onB("type --delay 50 hi");
    ASSERT_TRUE(wait([&] { return readerA.saw("key i up"); }))
        << testing::PrintToString(readerA.read());
    auto events = readerA.take();
    for (auto line : {"key h down", "key h up", "key i down"})
        EXPECT_NE(std::find(events.begin(), events.end(), line), events.end())
            << line << " in " << testing::PrintToString(events);

    // The running figures: A's counter steps every 5 ms; each new value on
    // B's screen is a new picture, and its delay since A showed it is how
    // long a change took to cross. Printed, not judged: the machine may be
    // loaded.
    ScreenProbe probeB(displayOf(*b));
    ASSERT_TRUE(probeB.open());
    // Where the quadrants were found, the picture still is.
    std::vector<int> xs;
    for (int i = 0; i < kBits; ++i)
        xs.push_back(picture->toX(kPatchX + i * kPatchStep + kPatch / 2));
    const int rowY = picture->toY(kPatchY + kPatch / 2);
    std::vector<Clock::time_point> shownAt(1 << kBits);
    std::vector<double> delays;
    int arrivals = 0, last = -1;
    uint32_t step = 0;
    Clock::time_point firstArrival, lastArrival, nextDrain;
    const auto start = Clock::now(), end = start + 6s, counted = start + 1s;
    for (auto now = start; now < end; now = Clock::now()) {
        if (now >= start + step * kStep) {
            const uint32_t value = gray(step % (1u << kBits));
            for (int i = 0; i < kBits; ++i)
                readerA.setPatch(bits[size_t(i)], (value >> i & 1) ? kWhite : 0);
            readerA.sync();
            shownAt[value] = Clock::now();
            ++step;
        }
        int value = 0;
        const auto pixels = probeB.row(xs, rowY);
        ASSERT_EQ(pixels.size(), size_t(kBits));
        for (int i = 0; i < kBits && value >= 0; ++i) {
            if (distance(pixels[size_t(i)], kWhite) < 150)
                value |= 1 << i;
            else if (distance(pixels[size_t(i)], 0) >= 150)
                value = -1;  // not a bit's colour: a patch's edge or something over it
        }
        const auto seenAt = Clock::now();
        if (value >= 0 && value != last) {
            last = value;
            if (seenAt >= counted && shownAt[size_t(value)] >= counted - 500ms) {
                if (arrivals++ == 0) firstArrival = seenAt;
                lastArrival = seenAt;
                delays.push_back(
                    std::chrono::duration<double, std::milli>(seenAt - shownAt[size_t(value)])
                        .count());
            }
        }
        if (seenAt >= nextDrain) {
            a->program->drain(0ms);
            b->program->drain(0ms);
            nextDrain = seenAt + 100ms;
        }
    }
    ASSERT_GE(arrivals, 3) << "B's picture stood still while A's screen changed; the row read "
                           << testing::PrintToString(probeB.row(xs, rowY)) << " at "
                           << testing::PrintToString(xs) << ", " << rowY << "\n"
                           << b->describe() << transcripts();
    std::sort(delays.begin(), delays.end());
    const double seconds = std::chrono::duration<double>(lastArrival - firstArrival).count();
    std::printf(
        "[ figures  ] %d pictures in %.2f s on B's screen: %.1f a second; a change on A to B's "
        "screen: median %.0f ms, 90th percentile %.0f ms, longest %.0f ms\n",
        arrivals, seconds, (arrivals - 1) / seconds, delays[delays.size() / 2],
        delays[delays.size() * 9 / 10], delays.back());
    RecordProperty("fps", std::to_string((arrivals - 1) / seconds));
    RecordProperty("latency_median_ms", std::to_string(delays[delays.size() / 2]));

    // A's card says who watches, and its "Stop" ends it on B. The reader
    // steps back so that the panel takes A's clicks.
    readerA.lower();
    ASSERT_TRUE(a->openPanel());
    ASSERT_TRUE(a->desktop->find("", "B is watching")) << a->describe();
    auto stop = a->button("Stop");
    ASSERT_TRUE(stop) << a->describe();
    a->click(*stop);
    EXPECT_TRUE(b->desktop->find("", "Screen sharing stopped")) << b->describe();
    EXPECT_TRUE(a->desktop->find("", "View and control B")) << a->describe();

    // "Try again" watches A again; closing B's window ends it.
    ASSERT_TRUE(b->clickOnceOpen("Try again", "A's screen"))
        << "the window's guard never opened with the button showing\n"
        << b->describe() << transcripts();
    ASSERT_TRUE(a->desktop->find("", "B is watching")) << a->describe() << transcripts();
    ASSERT_TRUE(b->desktop->closeWindow(window));
    ASSERT_TRUE(wait([&] { return windowOnB().empty(); }));
    EXPECT_TRUE(a->desktop->find("", "View and control B")) << a->describe() << transcripts();
}

TEST_F(RemoteDesktopEndToEnd, AComputerThatDoesNotAllowItIsNotWatched) {
    ASSERT_NO_FATAL_FAILURE(startBoth());
    ASSERT_NO_FATAL_FAILURE(viewFromB());
    EXPECT_TRUE(b->desktop->find("", "Screen sharing stopped")) << b->describe() << transcripts();
    ASSERT_TRUE(a->openPanel());
    EXPECT_TRUE(a->desktop->find("", "View and control B")) << a->describe();
    EXPECT_TRUE(a->desktop->shown("", "B is watching").empty());
}

// The start request asks for this computer's main screen's long side in
// pixels, within 1280 and 3840: the viewer on a desktop of that size, the
// computer it views the bench's script playing a desktop computer, which
// reads the request as it arrives.
struct ViewerScreen {
    const char* screen;
    int64_t maxSize;
};

void PrintTo(const ViewerScreen& viewer, std::ostream* out) {
    *out << viewer.screen;
}

class RemoteDesktopStartRequest : public testing::TestWithParam<ViewerScreen> {
  protected:
    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
};

TEST_P(RemoteDesktopStartRequest, AsksForThisComputersScreenSize) {
    PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
    test::XfceDesktop::Options look;
    look.screen = GetParam().screen;
    DesktopComputer viewer(folder.path() / "viewer", "viewer", namespaces.name(0), look);
    ASSERT_EQ(viewer.desktop->error(), "");

    test::PhonePeer::Options studio;
    studio.netns = namespaces.name(1);
    studio.folder = folder.path() / "studio";
    studio.id = "benchstudio000000000000000000054";
    studio.name = "Studio";
    studio.type = "desktop";
    studio.incoming = {"pontil.screen.request", "pontil.input"};
    studio.outgoing = {"pontil.screen", "pontil.heartbeat"};
    ASSERT_NO_FATAL_FAILURE(test::seedTrust(*viewer.program, studio));
    test::PhonePeer peer(studio, {viewer.program.get()});
    ASSERT_NO_FATAL_FAILURE(test::startPaired(*viewer.program, peer));

    // The desktop's launcher hands the URL to the running program: its one
    // device is a computer, so its screen is asked for.
    const size_t before = peer.events().size();
    test::ChildProcess later({"env", viewer.desktop->bus().setting(), "QT_QPA_PLATFORM=offscreen",
                              "HOME=" + (viewer.folder / "later").string(), PONTIL_PROGRAM,
                              "pontil://mirror"});
    auto status = later.waitForExit();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    auto request = peer.waitForPacket("pontil.screen.request", before);
    ASSERT_TRUE(request) << viewer.program->transcript() << peer.transcript();
    // Compared as text, which a failure shows.
    EXPECT_EQ(JSONValue(test::PhonePeer::object(*request, "body")).encoded(),
              JSONValue(JSONObject{{"action", JSONValue("start")},
                                   {"maxSize", JSONValue(GetParam().maxSize)},
                                   {"bitrate", JSONValue(int64_t(20000000))}})
                  .encoded())
        << "on a screen of " << GetParam().screen;
}

INSTANTIATE_TEST_SUITE_P(Screens, RemoteDesktopStartRequest,
                         testing::Values(ViewerScreen{"2560x1440x24", 2560},
                                         ViewerScreen{"1024x768x24", 1280}),
                         [](const auto& info) {
                             return info.param.maxSize > 1920 ? std::string("Wider")
                                                              : std::string("Narrower");
                         });

// A device's screen share on the desktop of a program whose user types
// into a window of their own. A share nobody asked for (the device began it
// there) shows its window without taking the keyboard: the typing window
// keeps every letter typed while the stream starts and after its window
// showed, and the device is sent no key or click. A share the user asked
// for (Mirror or View screen, through the program's address) comes with
// the keyboard, and the typing reaches the device.
struct ShareCase {
    const char* name;
    // "phone": H.264 into the mirror window; "desktop": JPEG into the
    // remote desktop window.
    std::string type;
    bool asked;
    friend void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }
};

class ScreenShareOnTheDesktop : public testing::TestWithParam<ShareCase> {
  protected:
    // The program on a desktop of its own, the device paired and sharing
    // `seconds` of red once told to, and the window the user types into,
    // with the keyboard. `serial` keeps the device's id apart per case.
    void start(const char* seconds, const char* serial) {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
        if (std::system("command -v ffmpeg >/dev/null") != 0)
            PONTIL_SKIP() << "ffmpeg is not installed";
        phone = GetParam().type == "phone";
        computer =
            std::make_unique<DesktopComputer>(folder.path() / "alpha", "alpha", namespaces.name(0));
        ASSERT_EQ(computer->desktop->error(), "");
        display = &computer->desktop->display();

        // What the device shares.
        const fs::path media = folder.path() / (phone ? "screen.h264" : "screen.jpg");
        std::vector<std::string> make{
            "ffmpeg", "-nostdin", "-loglevel", "error",
            "-f",     "lavfi",    "-i",        "color=c=red:s=360x800:r=30"};
        if (phone)
            make.insert(make.end(),
                        {"-t", seconds, "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                         "ultrafast", "-bf", "0", "-x264-params", "aud=1", "-f", "h264"});
        else
            make.insert(make.end(), {"-frames:v", "1"});
        make.push_back(media.string());
        test::ChildProcess ffmpeg(make);
        auto made = ffmpeg.waitForExit();
        ASSERT_TRUE(made && WIFEXITED(*made) && WEXITSTATUS(*made) == 0) << ffmpeg.transcript();

        test::PhonePeer::Options device;
        device.netns = namespaces.name(1);
        device.folder = folder.path() / "device";
        device.id =
            std::string(phone ? "benchphone0000000000000000000" : "benchstudio000000000000000000") +
            serial;
        device.name = "Studio";
        device.type = GetParam().type;
        input = phone ? "pontil.screen.input" : "pontil.input";
        device.incoming = {"pontil.screen.request", input};
        device.outgoing = {"pontil.screen", "pontil.heartbeat"};
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*computer->program, device));
        peer = std::make_unique<test::PhonePeer>(device, std::vector{computer->program.get()});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(*computer->program, *peer));
        JSONObject screen{{"width", JSONValue(int64_t(360))}, {"height", JSONValue(int64_t(800))}};
        screen[phone ? "video" : "jpeg"] = JSONValue(media.string());
        ASSERT_TRUE(peer->command("screen", screen));

        writer = std::make_unique<ReaderClient>(
            display->name(),
            ReaderClient::Managed{
                .title = "typing here", .x = 40, .y = 80, .width = 400, .height = 200});
        ASSERT_TRUE(writer->open());
        typing = test::hexWindow(std::to_string(writer->window()));
        output(display->env() + " xdotool windowactivate --sync " + typing);
        ASSERT_EQ(activeId(), typing);
    }
    // xfwm4 writes a second id after the active window's.
    std::string activeId() const {
        const std::string line = display->activeWindow();
        return line.substr(0, line.find(','));
    }
    std::string shareWindow() const {
        // The apostrophe as any character: the shell quotes the pattern.
        const std::string title = phone ? "Phone screen" : "Studio.s screen";
        auto found =
            output(display->env() + " xdotool search --onlyvisible --name '^" + title + "$'");
        found = found.substr(0, found.find('\n'));
        return found.empty() ? found : test::hexWindow(found);
    }
    // The user's input the device was sent, from its `from`th event on.
    std::vector<JSONObject> inputs(size_t from) const {
        std::vector<JSONObject> sent;
        for (size_t i = from; i < peer->events().size(); ++i)
            if (test::PhonePeer::text(peer->events()[i], "event") == "packet" &&
                test::PhonePeer::text(test::PhonePeer::object(peer->events()[i], "packet"),
                                      "type") == input)
                sent.push_back(test::PhonePeer::object(peer->events()[i], "packet"));
        return sent;
    }
    // A share nobody asked for, started while the user types, its window
    // (`window`) shown and seen: its guard has opened.
    void seenUnasked(const char* serial, std::string& window) {
        ASSERT_NO_FATAL_FAILURE(start("20", serial));
        if (IsSkipped()) return;
        ASSERT_TRUE(peer->command("screen-share"));
        ASSERT_TRUE(peer->waitUntil([&] { return !(window = shareWindow()).empty(); }, 60s))
            << computer->program->transcript();
        ASSERT_TRUE(test::takesKeyboard(display->env(), window))
            << "the window's guard never opened";
    }
    void type(const std::string& text) const {
        output(display->env() + " xdotool type --delay 40 '" + text + "'");
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    bool phone = false;
    std::string input;
    std::unique_ptr<DesktopComputer> computer;
    const test::XvfbDisplay* display = nullptr;
    std::unique_ptr<test::PhonePeer> peer;
    std::unique_ptr<ReaderClient> writer;
    std::string typing;
};

TEST_P(ScreenShareOnTheDesktop, OnlyAShareTheUserAskedForTakesTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(start("1", "101"));
    if (IsSkipped()) return;
    const size_t from = peer->events().size();

    if (GetParam().asked) {
        test::ChildProcess later(
            {"env", computer->desktop->bus().setting(), "QT_QPA_PLATFORM=offscreen",
             "HOME=" + (computer->folder / "later").string(), PONTIL_PROGRAM, "pontil://mirror"});
        auto status = later.waitForExit();
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        ASSERT_TRUE(peer->waitUntil([&] { return !shareWindow().empty(); }, 60s))
            << computer->program->transcript();
        ASSERT_TRUE(peer->waitUntil([&] { return activeId() == shareWindow(); }, 30s))
            << "the keyboard is with " << activeId() << ", the window " << shareWindow();
        // Once the device's stream is live, what the user types is the
        // device's.
        EXPECT_TRUE(peer->waitUntil(
            [&] {
                type("h");
                return !inputs(from).empty();
            },
            60s))
            << "the device was sent none of the keys typed";
        EXPECT_EQ(writer->typed(), "") << "the typing window took keys";
        return;
    }

    // The device starts sharing while the user types: the window shows,
    // and the typing goes on where it was.
    writer->take();
    ASSERT_TRUE(peer->command("screen-share"));
    const std::string line = "is hunter2 and more words here. ";
    type(line);
    ASSERT_TRUE(peer->waitUntil([&] { return !shareWindow().empty(); }, 60s))
        << computer->program->transcript();
    const std::string more = "the window showed. ";
    type(more);
    std::string seen;
    peer->waitUntil([&] { return (seen += writer->typed()).size() >= line.size() + more.size(); },
                    30s);
    EXPECT_EQ(seen, line + more) << "what the typing window took";
    EXPECT_EQ(activeId(), typing) << "the share's window took the keyboard";
    // Every key went to the typing window, so none is on its way.
    EXPECT_EQ(inputs(from).size(), 0u) << "the device was sent the user's keys";
}

// A device's window that comes up unasked under the pointer: the user's
// click in its middle as it appears was aimed at what was there before. The
// program is held stopped from the moment the window maps until the click
// is made, so the click always comes before the window's guard opens,
// however slow the machine. It reaches no device, gives the window no
// keyboard, and the letters typed next land in the typing window. Once the
// window has been seen, a click turns to it (itself unsent), and the next
// letters are the device's. The program reads the first click only once
// the window's guard time is up by its own clock.
TEST_P(ScreenShareOnTheDesktop, AClickAsTheUnaskedWindowAppearsReachesNoDevice) {
    if (GetParam().asked) GTEST_SKIP() << "only a share nobody asked for comes up unasked";
    // Red long enough to click on.
    ASSERT_NO_FATAL_FAILURE(start("20", "102"));
    if (IsSkipped()) return;
    auto clickMiddle = [&](const std::string& window) {
        output(display->env() + " xdotool mousemove --window " + window + " 180 300 click 1");
    };
    auto hints = [&](const std::string& window) {
        return output(display->env() + " xprop -id " + window + " WM_HINTS WM_PROTOCOLS");
    };
    test::StoppedAtMap held(*computer->program, phone ? "Phone screen" : "Studio's screen");
    const std::string why =
        held.run({.bringUp = [&] { return peer->command("screen-share"); },
                  .mapped = [&] { return shareWindow(); },
                  // Its guard says nothing; the time the program was held
                  // says it cannot have opened.
                  .opened = [](const std::string&, size_t) { return false; },
                  .act =
                      [&](const std::string& window) {
                          writer->take();
                          clickMiddle(window);
                      },
                  // Closed once seen, which ends the share.
                  .end =
                      [&](const std::string& window) {
                          test::takesKeyboard(display->env(), window);
                          output(display->env() + " xdotool windowactivate --sync " + window +
                                 " key alt+F4");
                          peer->waitUntil([&] { return shareWindow().empty(); }, 30s);
                      }},
                 // Read only once the guard's time is up by the program's
                 // clock, as a busy program reads it: the click still gives
                 // the window nothing.
                 5, std::chrono::milliseconds(1500));
    ASSERT_EQ(why, "") << computer->program->transcript();
    const std::string window = held.window();
    const size_t from = peer->events().size();
    // What the window manager made of the click, the window's guard still
    // closed.
    const std::string atClick = held.caught() + "; after the click: active " + activeId() +
                                ", the window " + window + "\n" + hints(window);
    const std::string line = "and the line goes on. ";
    type(line);
    std::string got;
    peer->waitUntil([&] { return (got += writer->typed()).size() >= line.size(); }, 30s);
    EXPECT_EQ(got, line) << "what the typing window took; " << atClick;
    EXPECT_EQ(activeId(), typing) << "the click gave the device's window the keyboard; " << atClick;

    // Seen: a click turns to it, and what is typed next is the device's.
    // The window takes the keyboard once its guard has opened: the user has
    // seen it by then.
    ASSERT_TRUE(test::takesKeyboard(display->env(), window)) << "the window's guard never opened";
    EXPECT_EQ(inputs(from).size(), 0u) << "the device was sent the click or the keys; " << atClick;
    const size_t clicked = peer->events().size();
    clickMiddle(window);
    ASSERT_TRUE(peer->waitUntil([&] { return activeId() == window; }, 30s))
        << "the keyboard is with " << activeId() << ", the window " << window;
    EXPECT_TRUE(peer->waitUntil(
        [&] {
            type("h");
            return !inputs(clicked).empty();
        },
        60s))
        << "the device was sent none of the keys typed";
    EXPECT_EQ(writer->typed(), "") << "the typing window took keys";
    // The click that turned to it reached the device no more than the one
    // before: the hand was not the device's yet.
    std::vector<std::string> actions;
    for (const auto& packet : inputs(clicked))
        actions.push_back(test::PhonePeer::text(test::PhonePeer::object(packet, "body"), "action"));
    EXPECT_TRUE(std::all_of(actions.begin(), actions.end(),
                            [](const std::string& a) { return a == "text" || a == "key"; }))
        << "the device was sent " << testing::PrintToString(actions);
}

// An unasked window the user turns to from the keyboard alone, once it has
// been seen: Alt+Tab reaches it, which gives the device nothing; the window
// names the key that gives the device the hand (read as a screen reader
// reads it), and Return gives it, itself unsent. What is typed next is the
// device's.
TEST_P(ScreenShareOnTheDesktop, AnUnaskedWindowTakesTheHandFromTheKeyboard) {
    if (GetParam().asked) GTEST_SKIP() << "only a share nobody asked for comes up unasked";
    std::string window;
    ASSERT_NO_FATAL_FAILURE(seenUnasked("103", window));
    if (IsSkipped()) return;
    const std::string hint =
        std::string("Press Return or click to control ") + (phone ? "the phone" : "the computer");
    EXPECT_TRUE(computer->desktop->find("", hint)) << computer->describe();

    const size_t from = peer->events().size();
    // The pointer lies aside: xfwm4's switcher picks the window whose icon
    // lies under it.
    output(display->env() + " xdotool mousemove 1 799");
    computer->desktop->key("alt+Tab");
    ASSERT_TRUE(peer->waitUntil([&] { return activeId() == window; }, 30s))
        << "the keyboard is with " << activeId() << ", the window " << window;
    computer->desktop->key("Return");
    EXPECT_TRUE(peer->waitUntil(
        [&] {
            type("h");
            return !inputs(from).empty();
        },
        60s))
        << "the device was sent none of the keys typed after Return";
    EXPECT_EQ(writer->typed(), "") << "the typing window took keys";
    for (const auto& packet : inputs(from)) {
        const std::string body =
            JSONValue(test::PhonePeer::object(packet, "body")).encoded().value_or("");
        EXPECT_EQ(body.find("nter"), std::string::npos) << "the device was sent Return: " << body;
    }
    EXPECT_TRUE(peer->waitUntil([&] { return computer->desktop->shown("", hint).empty(); }, 30s))
        << "the hint stayed";
}

// A screen reader's press on the bar's Home button of an unasked phone
// window, once it has been seen, acts as a click there does: the phone is
// given the hand and goes home.
TEST_P(ScreenShareOnTheDesktop, AScreenReadersPressOnTheBarActsOnceSeen) {
    if (GetParam().asked || GetParam().type != "phone")
        GTEST_SKIP() << "only the phone's unasked window has a bar and holds it";
    std::string window;
    ASSERT_NO_FATAL_FAILURE(seenUnasked("104", window));
    if (IsSkipped()) return;
    const size_t from = peer->events().size();
    ASSERT_EQ(computer->desktop->press("Home"), "pressed") << computer->describe();
    EXPECT_TRUE(peer->waitUntil(
        [&] {
            for (const auto& packet : inputs(from))
                if (test::PhonePeer::text(test::PhonePeer::object(packet, "body"), "key") == "home")
                    return true;
            return false;
        },
        60s))
        << "the phone was not sent Home";
    EXPECT_EQ(activeId(), typing) << "the press took the keyboard";
}

INSTANTIATE_TEST_SUITE_P(Shares, ScreenShareOnTheDesktop,
                         testing::Values(ShareCase{"PhoneUnasked", "phone", false},
                                         ShareCase{"ComputerUnasked", "desktop", false},
                                         ShareCase{"PhoneAsked", "phone", true},
                                         ShareCase{"ComputerAsked", "desktop", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace remote_desktop_end_to_end_tests
}  // namespace pontil
