// The call panel of a running pontil on a real X server with openbox, seen
// with xprop and xwininfo as a taskbar or pager sees it, while the bench
// phone, paired by seeded trust, reports the call: the panel floats at the
// top right without taking the keyboard from the program the user types
// into, listed for Alt+Tab; a click on Decline reaches the phone and the
// keyboard goes back once the panel has; and a talking call's time runs. Screenshots are kept
// beside the test's output.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/TestOutput.h"
#include "tests/support/X11Session.h"
#include "tests/support/XfceDesktop.h"

namespace pontil {
namespace call_panel_x11_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::has;
using test::installed;
using test::output;
using test::PhonePeer;
using test::PontilProcess;

constexpr char kPhoneId[] = "benchphone0000000000000000000048";

class CallPanelX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* command :
             {"Xvfb", "openbox", "xprop", "xwininfo", "xmessage", "xdotool", "xwd"})
            if (!installed(command)) PONTIL_SKIP() << command << " is not installed";
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        server = std::make_unique<test::XvfbDisplay>();
        ASSERT_TRUE(server->started()) << server->transcript();
        display = server->env();

        // The program the user types into, focused before the call comes.
        typist = std::make_unique<test::TypingWindow>(*server, "typing here");
        typing = typist->id();
        ASSERT_FALSE(typing.empty()) << typist->transcript();
        manager = std::make_unique<test::WindowManager>(*server);
        ASSERT_TRUE(manager->started()) << manager->failures();
        focused = test::waitFor(
            [&] {
                std::string id = server->activeWindow();
                if (id.empty()) output(display + " xdotool windowactivate " + typing);
                return id;
            },
            [&](const std::string& id) { return id == typing; });
        ASSERT_EQ(focused, typing) << "the window manager focused another window";

        PhonePeer::Options phoneOptions;
        phoneOptions.netns = namespaces.name(1);
        phoneOptions.folder = folder.path() / "phone";
        phoneOptions.id = kPhoneId;
        phoneOptions.incoming = {"pontil.call.request"};
        phoneOptions.outgoing = {"kdeconnect.telephony"};
        PontilProcess::Options o;
        // The program says when an input guard opens or closes.
        o.environment = {"QT_QPA_PLATFORM=xcb", server->setting(),
                         "QT_LOGGING_RULES=pontil.inputguard.debug=true"};
        o.program = PONTIL_PROGRAM;
        o.netns = namespaces.name(0);
        o.hostName = "alpha";
        o.home = folder.path() / "alpha";
        alpha = std::make_unique<PontilProcess>(o);
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*alpha, phoneOptions));
        phone = std::make_unique<PhonePeer>(phoneOptions, std::vector<PontilProcess*>{alpha.get()});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(*alpha, *phone));
        shots = test::testOutputFolder();
    }

    bool telephony(const std::string& event) {
        return phone->send(
            "kdeconnect.telephony",
            {{"event", event}, {"phoneNumber", "+1 555 0100"}, {"contactName", "Ann"}});
    }
    // The mapped call panel's window id, waiting for it; empty when none.
    std::string panelWindow() {
        std::string id;
        phone->waitUntil(
            [&] {
                std::string list = output(display + " xdotool search --onlyvisible --name '^Call'");
                if (list.empty() || list[0] < '0' || list[0] > '9') return false;
                id = test::hexWindow(list.substr(0, list.find('\n')));
                return true;
            },
            60s);
        return id;
    }
    // Whether the panel's buttons take clicks now: the program's last word
    // on the call panel's input guard was that it opened.
    bool guardOpen() const {
        const auto& lines = alpha->lines();
        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
            if (has(*line, "pontil.inputguard: ") && has(*line, " in Call"))
                return has(*line, "pontil.inputguard: open in ");
        return false;
    }
    // The phone's pontil.call.request packets after the first `from` events.
    size_t callRequests(size_t from) const {
        size_t n = 0;
        const auto& events = phone->events();
        for (size_t i = from; i < events.size(); ++i)
            if (PhonePeer::text(PhonePeer::object(events[i], "packet"), "type") ==
                "pontil.call.request")
                ++n;
        return n;
    }
    std::string shot(const std::string& id, const std::string& name) {
        auto file = shots / (name + ".xwd");
        output(display + " xwd -silent -id " + id + " -out " + file.string());
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The panel as the screen shows it, from a screenshot of the whole
    // screen: its centre and its four corner pixels, waiting until all five
    // are drawn; the last reading when they never were. Without a compositor
    // a part the program has not painted yet shows black, and on a loaded
    // machine a screenshot can fall between the panel's mapping and its
    // first whole frame; a corner left transparent stays black for good.
    test::WindowOnScreen onScreen(const std::string& id) {
        test::WindowOnScreen seen;
        phone->waitUntil(
            [&] {
                seen = test::windowOnScreen(display, id, shots / "screen.xwd", 0);
                return seen.noneBlack();
            },
            60s);
        return seen;
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    std::unique_ptr<test::XvfbDisplay> server;
    std::string display, typing, focused;
    std::unique_ptr<test::TypingWindow> typist;
    std::unique_ptr<test::WindowManager> manager;
    std::unique_ptr<PontilProcess> alpha;
    std::unique_ptr<PhonePeer> phone;
    fs::path shots;
};

TEST_F(CallPanelX11, RingingFloatsThePanelWithoutTheFocusAndDeclineReachesThePhone) {
    ASSERT_TRUE(telephony("ringing"));
    const std::string id = panelWindow();
    ASSERT_FALSE(id.empty()) << alpha->transcript();

    const bool stickyState =
        has(output(display + " xprop -root _NET_SUPPORTED"), "_NET_WM_STATE_STICKY");
    const std::string state = test::waitFor(
        [&] { return output(display + " xprop -id " + id + " _NET_WM_STATE _NET_WM_DESKTOP"); },
        [&](const std::string& s) {
            return has(s, "_NET_WM_STATE_ABOVE") && has(s, "4294967295") &&
                   (!stickyState || has(s, "_NET_WM_STATE_STICKY"));
        });
    EXPECT_TRUE(has(state, "_NET_WM_STATE_ABOVE")) << state;
    // Listed, so Alt+Tab reaches it.
    EXPECT_FALSE(has(state, "_NET_WM_STATE_SKIP")) << state;
    EXPECT_TRUE(has(state, "_NET_WM_DESKTOP(CARDINAL) = 4294967295")) << state;
    // The top right of the 800 x 600 screen, which openbox leaves whole.
    const std::string place = output(display + " xwininfo -id " + id);
    EXPECT_TRUE(has(place, "Absolute upper-left X:  404")) << place;
    EXPECT_TRUE(has(place, "Absolute upper-left Y:  12")) << place;
    EXPECT_TRUE(has(place, "Width: 380")) << place;
    EXPECT_TRUE(has(place, "Height: 112")) << place;
    // It takes the keyboard once the user has had time to see it.
    EXPECT_TRUE(test::takesKeyboard(display, id));
    std::this_thread::sleep_for(500ms);  // past the fade-in, for the picture
    shot(id, "ringing");
    EXPECT_EQ(server->activeWindow(), focused);

    // The user reads the panel before clicking: its buttons take no click
    // until it has been whole on screen for the guard's time, counted by the
    // program's own clock, which a loaded machine can hold back.
    ASSERT_TRUE(onScreen(id).noneBlack()) << "the panel was never drawn";
    ASSERT_TRUE(phone->waitUntil([&] { return guardOpen(); }, 60s))
        << "the panel's guard never opened\n"
        << alpha->transcript();

    // One click on Decline, the left of the two buttons at the card's right
    // end, is one answer.
    const size_t from = phone->events().size();
    output(display + " xdotool mousemove --window " + id + " 290 56 click 1");
    auto decline = phone->waitForPacket("pontil.call.request", from, 60s);
    ASSERT_TRUE(decline) << alpha->transcript() << phone->transcript();
    EXPECT_EQ(PhonePeer::text(PhonePeer::object(*decline, "body"), "action"), "decline");
    const std::string gone =
        test::waitFor([&] { return output(display + " xwininfo -id " + id); },
                      [](const std::string& s) { return !has(s, "IsViewable"); });
    EXPECT_FALSE(has(gone, "IsViewable")) << gone;
    phone->drain(100ms);
    EXPECT_EQ(callRequests(from), 1u) << phone->transcript();
    // The click gave the panel the keyboard; the window manager hands it
    // back once the panel has gone.
    EXPECT_EQ(test::waitFor([&] { return server->activeWindow(); },
                            [&](const std::string& s) { return s == focused; }),
              focused);
}

// openbox composites nothing: transparent corners would show black, so the
// card fills the panel, square, from its first showing.
TEST_F(CallPanelX11, WithoutACompositorThePanelIsOpaqueToItsCorners) {
    ASSERT_TRUE(telephony("ringing"));
    const std::string id = panelWindow();
    ASSERT_FALSE(id.empty()) << alpha->transcript();
    const auto seen = onScreen(id);
    ASSERT_EQ(seen.pixels.size(), 5u) << "the panel never showed; " << seen.describe();
    EXPECT_TRUE(seen.noneBlack()) << "black on the screen; " << seen.describe();
}

TEST_F(CallPanelX11, TalkingShowsARunningTime) {
    ASSERT_TRUE(telephony("talking"));
    const std::string id = panelWindow();
    ASSERT_FALSE(id.empty()) << alpha->transcript();
    std::this_thread::sleep_for(500ms);  // past the fade-in
    // The card changes only as the seconds go by.
    const std::string first = shot(id, "talking");
    std::string later;
    bool runs = phone->waitUntil(
        [&] {
            later = shot(id, "talking-later");
            return later.size() > 1000 && later != first;
        },
        20s);
    EXPECT_TRUE(runs) << "the talking line stood still";
    EXPECT_EQ(server->activeWindow(), focused);
}

}  // namespace
}  // namespace call_panel_x11_tests
}  // namespace pontil
