// The phone's screen end to end: a real `pontil` on an Xfce desktop of its
// own, with a sound server of its own, and the bench phone, paired by seeded
// trust, answering the program's start request with a live stream of
// ffmpeg-made H.264 (top half red, bottom half blue) and a 440 Hz / 880 Hz
// tone. xdotool plays the person at the mirror window.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "PontilKit/base/Defaults.h"
#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/PulseAudio.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::DesktopComputer;
using test::output;
using test::PhonePeer;
using test::PontilProcess;

constexpr char kPhoneId[] = "benchphone0000000000000000000054";

bool red(uint32_t rgb) {
    return (rgb >> 16 & 0xFF) > 180 && (rgb >> 8 & 0xFF) < 80 && (rgb & 0xFF) < 80;
}
bool blue(uint32_t rgb) {
    return (rgb >> 16 & 0xFF) < 80 && (rgb >> 8 & 0xFF) < 80 && (rgb & 0xFF) > 180;
}

class MirrorEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
        for (const char* tool : {"ffmpeg", "pulseaudio", "parec", "pactl"})
            if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
                PONTIL_SKIP() << tool << " is not installed";
        ASSERT_NO_FATAL_FAILURE(makeVideo());
        sound = std::make_unique<test::PulseAudioServer>();
        ASSERT_TRUE(sound->running()) << "the test's sound server did not start";

        test::XfceDesktop::Options look;
        look.screen = screenSize;
        computer = std::make_unique<DesktopComputer>(folder.path() / "alpha", "alpha",
                                                     namespaces.name(0), look);
        ASSERT_EQ(computer->desktop->error(), "");
        // The program plays into the test's sound server.
        auto options = computer->program->options();
        options.environment.push_back("PULSE_SERVER=" + sound->address());
        computer->program = std::make_unique<PontilProcess>(options);

        PhonePeer::Options phoneOptions;
        phoneOptions.netns = namespaces.name(1);
        phoneOptions.folder = folder.path() / "phone";
        phoneOptions.id = kPhoneId;
        phoneOptions.name = "Bench Phone";
        phoneOptions.incoming = {"pontil.screen.request", "pontil.screen.input"};
        phoneOptions.outgoing = {"pontil.screen", "pontil.heartbeat"};
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*computer->program, phoneOptions));
        computer->program->start();
        ASSERT_TRUE(test::waitUntil({computer->program.get()}, [&] {
            return computer->program->logged("Link up on TCP port");
        })) << computer->program->transcript();
        phone = std::make_unique<PhonePeer>(phoneOptions,
                                            std::vector<PontilProcess*>{computer->program.get()});
        ASSERT_TRUE(phone->start()) << phone->transcript();
        bool paired = false;
        for (int attempt = 0; attempt < 9 && !paired; ++attempt) {
            ASSERT_TRUE(phone->command("announce"));
            paired = phone
                         ->waitFor(
                             "pair",
                             [](const auto& e) { return PhonePeer::text(e, "state") == "paired"; },
                             0, 10s)
                         .has_value();
        }
        ASSERT_TRUE(paired) << computer->program->transcript() << phone->transcript();
        ASSERT_TRUE(phone->command("screen", {{"video", JSONValue(video.string())},
                                              {"width", JSONValue(int64_t(360))},
                                              {"height", JSONValue(int64_t(800))},
                                              {"fps", JSONValue(int64_t(30))},
                                              {"audio", JSONValue(true)}}));
    }

    // Two seconds of 360 x 800 (a phone's 9:20), red above blue, as a phone's
    // encoder makes it: no B-frames, a delimiter before each picture.
    void makeVideo() {
        video = folder.path() / "screen.h264";
        ChildProcess ffmpeg({"ffmpeg",
                             "-nostdin",
                             "-loglevel",
                             "error",
                             "-filter_complex",
                             "color=c=red:s=360x400:r=30[t];color=c=blue:s=360x400:r=30[b];"
                             "[t][b]vstack,format=yuv420p",
                             "-t",
                             "2",
                             "-c:v",
                             "libx264",
                             "-preset",
                             "ultrafast",
                             "-bf",
                             "0",
                             "-g",
                             "30",
                             "-x264-params",
                             "aud=1",
                             "-f",
                             "h264",
                             video.string()});
        auto status = ffmpeg.waitForExit();
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << ffmpeg.transcript();
    }

    bool wait(const std::function<bool()>& condition) { return phone->waitUntil(condition, 90s); }

    // The URL handed to the running program, as the desktop's launcher does.
    bool open(const std::string& url) const {
        ChildProcess later({"env", computer->desktop->bus().setting(), "QT_QPA_PLATFORM=offscreen",
                            "HOME=" + (computer->folder / "later").string(), PONTIL_PROGRAM, url});
        auto status = later.waitForExit();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }
    std::string xdotool(const std::string& command) const {
        return output(computer->desktop->display().env() + " xdotool " + command);
    }
    // The mirror window (decimal id), empty while none shows.
    std::string mirrorWindow() const {
        auto found = xdotool("search --onlyvisible --name '^Phone screen$'");
        return found.substr(0, found.find('\n'));
    }
    // The "pontil.screen.input" bodies the phone got after event `from`.
    std::vector<JSONObject> inputs(size_t from) const {
        std::vector<JSONObject> found;
        const auto& events = phone->events();
        for (size_t i = from; i < events.size(); ++i) {
            auto packet = PhonePeer::object(events[i], "packet");
            if (PhonePeer::text(events[i], "event") == "packet" &&
                PhonePeer::text(packet, "type") == "pontil.screen.input")
                found.push_back(PhonePeer::object(packet, "body"));
        }
        return found;
    }
    std::optional<JSONObject> input(size_t from, const std::string& action) {
        std::optional<JSONObject> found;
        wait([&] {
            for (const auto& body : inputs(from))
                if (PhonePeer::text(body, "action") == action) return (found = body).has_value();
            return false;
        });
        return found;
    }
    static double number(const JSONObject& body, const std::string& key) {
        auto it = body.find(key);
        if (it == body.end()) return NAN;
        if (auto d = it->second.doubleValue()) return *d;
        return NAN;
    }
    // Records the sink until each channel carries its tone.
    bool hearsTones() {
        sound->startRecording();
        bool heard = wait([&] {
            auto samples = sound->recording();
            return samples.size() >= 48000 &&
                   test::PulseAudioServer::toneLevel(samples, 0, 440) > 0.05 &&
                   test::PulseAudioServer::toneLevel(samples, 1, 880) > 0.05;
        });
        sound->takeRecording();
        return heard;
    }
    // Records the sink until a whole second of it is silent.
    bool hearsSilence() {
        sound->startRecording();
        bool silent = wait([&] {
            auto samples = sound->recording();
            if (samples.size() < 96000) return false;
            samples.erase(samples.begin(), samples.end() - 96000);
            return test::PulseAudioServer::loudness(samples) < 0.001;
        });
        sound->takeRecording();
        return silent;
    }
    std::optional<JSONValue> stored(const std::string& key) const {
        return Defaults::atPath(computer->program->settingsFile())->value(key);
    }

    // The sound button of the window's bar mutes the phone: the choice is
    // kept.
    void mute() {
        // Once the window, shaped to the video, has been seen: found where
        // it is then, as the window may change its shape before.
        ASSERT_TRUE(computer->clickOnceOpen("Mute the phone's sound", "Phone screen"))
            << "the window's guard never opened with the button showing\n"
            << computer->describe() << computer->program->transcript();
        ASSERT_TRUE(wait([&] { return stored("mirrorMuted") == JSONValue(true); }))
            << computer->program->transcript();
        EXPECT_TRUE(computer->button("Play the phone's sound")) << computer->describe();
    }
    // Asks for the primary device's screen; the start request reaches the
    // phone.
    void startMirroring() {
        const size_t before = phone->events().size();
        ASSERT_TRUE(open("pontil://mirror"));
        auto request = phone->waitForPacket("pontil.screen.request", before);
        ASSERT_TRUE(request) << computer->program->transcript();
        EXPECT_EQ(JSONValue(PhonePeer::object(*request, "body")),
                  JSONValue(JSONObject{{"action", JSONValue("start")},
                                       {"maxSize", JSONValue(int64_t(2560))},
                                       {"bitrate", JSONValue(int64_t(20000000))},
                                       {"audio", JSONValue(true)}}));
    }
    // The mirror window and its box once `fitted` holds of the box.
    std::pair<std::string, std::optional<test::ScreenBox>> fittedWindow(
        const std::function<bool(const test::ScreenBox&)>& fitted) {
        std::string window;
        std::optional<test::ScreenBox> box;
        wait([&] {
            window = mirrorWindow();
            box = window.empty() ? std::nullopt : computer->desktop->windowBox(window);
            return box && fitted(*box);
        });
        return {window, box};
    }

    // A screen tall enough for the window's 820 points beside the panel.
    std::string screenSize = "1280x1024x24";
    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    fs::path video;
    std::unique_ptr<test::PulseAudioServer> sound;
    std::unique_ptr<DesktopComputer> computer;
    std::unique_ptr<PhonePeer> phone;
};

TEST_F(MirrorEndToEnd, ThePhonesScreenShowsPlaysAndTakesTheHand) {
    ASSERT_NO_FATAL_FAILURE(startMirroring());

    // The window takes the video's shape, its height kept: 360 x 800 in 820.
    auto [window, box] = fittedWindow(
        [](const test::ScreenBox& box) { return box.width == 369 && box.height == 820; });
    ASSERT_TRUE(box && box->width == 369 && box->height == 820)
        << (box ? std::to_string(box->width) + " x " + std::to_string(box->height) : "no window")
        << "\n"
        << computer->program->transcript();

    // The picture: red above, blue below.
    const fs::path shot = folder.path() / "mirror.xwd";
    test::Screenshot screen;
    ASSERT_TRUE(wait([&] {
        computer->desktop->screenshot(shot);
        screen = test::readScreenshot(shot);
        if (screen.width == 0) return false;
        const int x = box->x + box->width / 2;
        return red(screen.at(x, box->y + box->height / 4)) &&
               blue(screen.at(x, box->y + box->height * 3 / 4));
    })) << std::hex
        << screen.at(box->x + box->width / 2, box->y + box->height / 4);

    // The phone's sound, each tone on its own side.
    EXPECT_TRUE(hearsTones()) << "left 440 Hz, right 880 Hz expected";

    // Muted, the sink falls silent.
    ASSERT_NO_FATAL_FAILURE(mute());
    EXPECT_TRUE(hearsSilence()) << "muted, the sink still hears the phone";

    // The picture's middle, where its red turns blue (the window's bar
    // below it is not the picture).
    const int centreX = box->x + box->width / 2;
    int top = box->y, middle = -1;
    while (top < box->y + box->height && !red(screen.at(centreX, top))) ++top;
    for (int y = top; y < box->y + box->height && middle < 0; ++y)
        if (blue(screen.at(centreX, y))) middle = y;
    ASSERT_GT(middle, top);
    const double pictureHeight = 2.0 * (middle - top);

    // The hand: a click at the picture's centre is a tap there.
    xdotool("windowactivate --sync " + window);
    size_t from = phone->events().size();
    computer->desktop->click(centreX, middle);
    auto tap = input(from, "tap");
    ASSERT_TRUE(tap) << testing::PrintToString(inputs(from).size());
    EXPECT_NEAR(number(*tap, "x"), 0.5, 1.0 / box->width);
    EXPECT_NEAR(number(*tap, "y"), 0.5, 1.5 / pictureHeight);

    // A drag upwards is a swipe upwards.
    from = phone->events().size();
    const int x = centreX;
    xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(box->y + 600) +
            " mousedown 1 mousemove --sync " + std::to_string(x) + " " +
            std::to_string(box->y + 400) + " mousemove --sync " + std::to_string(x) + " " +
            std::to_string(box->y + 200) + " mouseup 1");
    auto swipe = input(from, "swipe");
    ASSERT_TRUE(swipe);
    EXPECT_GT(number(*swipe, "y"), number(*swipe, "toY"));

    // Typing is text; Escape is "back".
    from = phone->events().size();
    xdotool("type --delay 50 hi");
    ASSERT_TRUE(wait([&] {
        std::string typed;
        for (const auto& body : inputs(from))
            if (PhonePeer::text(body, "action") == "text") typed += PhonePeer::text(body, "text");
        return typed == "hi";
    })) << inputs(from).size();
    from = phone->events().size();
    xdotool("key Escape");
    auto back = input(from, "key");
    ASSERT_TRUE(back);
    EXPECT_EQ(PhonePeer::text(*back, "key"), "back");

    // The phone ends its stream: the window says so.
    ASSERT_TRUE(phone->command("screen-end"));
    EXPECT_TRUE(computer->desktop->find("", "Mirroring stopped")) << computer->describe();

    // Closing the window asks the phone to stop.
    from = phone->events().size();
    ASSERT_TRUE(computer->desktop->closeWindow(window));
    auto stop = phone->waitForPacket("pontil.screen.request", from);
    ASSERT_TRUE(stop) << computer->program->transcript();
    EXPECT_EQ(JSONValue(PhonePeer::object(*stop, "body")),
              JSONValue(JSONObject{{"action", JSONValue("stop")}}));
}

// The desktop's usual 1280 x 800 screen has no room for 820 points under
// its panel: the window shrinks into the free area, keeping the video's
// shape, so its bar stays within reach.
class MirrorEndToEndShortScreen : public MirrorEndToEnd {
  protected:
    MirrorEndToEndShortScreen() { screenSize = "1280x800x24"; }
};

TEST_F(MirrorEndToEndShortScreen, TheWindowAndItsBarStayOnTheScreen) {
    ASSERT_NO_FATAL_FAILURE(startMirroring());
    auto shaped = [](const test::ScreenBox& box) {
        return box.y + box.height <= 800 && box.height > 0 &&
               std::abs(box.width - std::lround(360.0 * box.height / 800)) <= 1;
    };
    auto [window, box] = fittedWindow(shaped);
    ASSERT_TRUE(box && shaped(*box))
        << (box ? std::to_string(box->x) + ", " + std::to_string(box->y) + ", " +
                      std::to_string(box->width) + " x " + std::to_string(box->height)
                : "no window");
    ASSERT_NO_FATAL_FAILURE(mute());
}

}  // namespace
}  // namespace pontil
