// The TV remote window of a real pontil on an Xfce desktop of the test's
// own, driving a TV played by the bench peer (typed "tv", trust seeded) in
// a namespace beside it: the panel's "Remote" opens it, a click on the pad
// captures the pointer (another client cannot grab it and the cursor is
// blank), xdotool's hand moves, clicks and types, and every way out lets
// the pointer go.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DesktopComputer;
using test::output;
using test::PhonePeer;

constexpr char kTvId[] = "benchtv0000000000000000000000053";

class TvRemoteWindowX11 : public testing::Test {
  protected:
    void SetUp() override {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
        alpha =
            std::make_unique<DesktopComputer>(folder.path() / "alpha", "alpha", namespaces.name(0));
        ASSERT_EQ(alpha->desktop->error(), "");

        PhonePeer::Options tv;
        tv.netns = namespaces.name(1);
        tv.folder = folder.path() / "tv";
        tv.id = kTvId;
        tv.name = "Den TV";
        tv.type = "tv";
        tv.incoming = {"pontil.remote", "kdeconnect.ping", "kdeconnect.mpris.request"};
        tv.outgoing = {"kdeconnect.ping", "kdeconnect.mpris", "pontil.heartbeat"};
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*alpha->program, tv));
        alpha->program->start();
        ASSERT_TRUE(wait([&] { return alpha->program->logged("Link up on TCP port"); }))
            << alpha->program->transcript();
        peer = std::make_unique<PhonePeer>(tv,
                                           std::vector<test::PontilProcess*>{alpha->program.get()});
        ASSERT_TRUE(peer->start()) << peer->transcript();
        bool paired = false;
        for (int attempt = 0; attempt < 9 && !paired; ++attempt) {
            ASSERT_TRUE(peer->command("announce"));
            paired = peer->waitFor(
                             "pair",
                             [](const auto& e) { return PhonePeer::text(e, "state") == "paired"; },
                             0, 10s)
                         .has_value();
        }
        ASSERT_TRUE(paired) << alpha->program->transcript() << peer->transcript();

        ASSERT_TRUE(alpha->openPanel());
        ASSERT_TRUE(alpha->clickOnceOpen("Remote", "Pontil for tiles"))
            << alpha->describe() << alpha->program->transcript();
        ASSERT_TRUE(wait([&] {
            auto ids = test::windowIds(output(
                alpha->desktop->env() + " xdotool search --onlyvisible --name 'Den TV remote'"));
            if (!ids.empty()) window = ids.front();
            return !window.empty();
        })) << alpha->describe();
        ASSERT_TRUE(wait([&] {
            auto box = alpha->desktop->windowBox(window);
            if (box) {
                // The pad's middle: 20 in from the top, 190 high, no card above it.
                left = box->x;
                top = box->y;
                padX = box->x + box->width / 2;
                padY = box->y + 20 + 95;
            }
            return box.has_value() && box->width == 360;
        })) << alpha->describe();
    }

    bool wait(const std::function<bool()>& condition) {
        return test::waitUntil({alpha->program.get()}, condition, 90s);
    }
    // What another client sees: "grab=free|taken cursor=blank|shown".
    std::string pointer() const {
        return output(alpha->desktop->display().env() + " /usr/bin/python3 " +
                      std::string(PONTIL_TEST_SCRIPTS) + "/x11_pointer_state.py");
    }
    bool pointerIs(const std::string& state) {
        std::string last;
        bool ok = peer->waitUntil(
            [&] {
                last = pointer();
                return last.find(state) != std::string::npos;
            },
            60s);
        if (!ok) ADD_FAILURE() << "pointer: " << last;
        return ok;
    }
    void capture() {
        alpha->desktop->click(padX, padY);
        ASSERT_TRUE(pointerIs("grab=taken cursor=blank")) << alpha->program->transcript();
    }
    // The remote commands the TV got after event `from`.
    std::vector<JSONObject> commands(size_t from) {
        std::vector<JSONObject> out;
        for (size_t i = from; i < peer->events().size(); ++i) {
            const auto& e = peer->events()[i];
            if (PhonePeer::text(e, "event") != "packet") continue;
            auto packet = PhonePeer::object(e, "packet");
            if (PhonePeer::text(packet, "type") == "pontil.remote")
                out.push_back(PhonePeer::object(packet, "body"));
        }
        return out;
    }
    // Waits for a remote command of `action` after `from`; its body.
    std::optional<JSONObject> waitForCommand(const std::string& action, size_t from,
                                             const std::string& key = "") {
        std::optional<JSONObject> found;
        peer->waitUntil(
            [&] {
                for (const auto& body : commands(from))
                    if (PhonePeer::text(body, "action") == action &&
                        (key.empty() || PhonePeer::text(body, "key") == key ||
                         PhonePeer::text(body, "text") == key)) {
                        found = body;
                        return true;
                    }
                return false;
            },
            60s);
        return found;
    }
    std::string xdotool(const std::string& args) {
        return output(alpha->desktop->display().env() + " xdotool " + args);
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    std::unique_ptr<DesktopComputer> alpha;
    std::unique_ptr<PhonePeer> peer;
    std::string window;
    int left = 0, top = 0, padX = 0, padY = 0;
};

TEST_F(TvRemoteWindowX11, CapturedPadSendsSummedMovesClicksKeysAndText) {
    ASSERT_TRUE(pointerIs("grab=free cursor=shown"));
    ASSERT_NO_FATAL_FAILURE(capture());

    size_t from = peer->events().size();
    // In one burst, faster than the program can answer a move.
    std::string burst;
    for (int i = 0; i < 10; ++i) burst += " mousemove_relative -- 3 2";
    xdotool(burst);
    ASSERT_TRUE(peer->waitUntil(
        [&] {
            double dx = 0, dy = 0;
            for (const auto& body : commands(from))
                if (PhonePeer::text(body, "action") == "move") {
                    dx += body.at("dx").doubleValue().value_or(0);
                    dy += body.at("dy").doubleValue().value_or(0);
                }
            return std::lround(dx) == 30 && std::lround(dy) == 20;
        },
        60s))
        << peer->transcript();
    size_t moves = 0;
    for (const auto& body : commands(from)) moves += PhonePeer::text(body, "action") == "move";
    EXPECT_LE(moves, 10u);

    // A long way down, past the pad's lower edge (95 below its middle): the
    // pointer is put back on the pad and the TV still gets the way, give or
    // take a step made just while the pointer was going back.
    from = peer->events().size();
    for (int i = 0; i < 8; ++i) xdotool("mousemove_relative -- 0 20");
    double down = 0;
    EXPECT_TRUE(peer->waitUntil(
        [&] {
            down = 0;
            for (const auto& body : commands(from))
                if (PhonePeer::text(body, "action") == "move")
                    down += body.at("dy").doubleValue().value_or(0);
            return down >= 140;
        },
        60s))
        << peer->transcript();
    EXPECT_LE(down, 160);
    int pointerX = 0, pointerY = 0;
    ASSERT_EQ(std::sscanf(xdotool("getmouselocation").c_str(), "x:%d y:%d", &pointerX, &pointerY),
              2);
    EXPECT_LT(std::abs(pointerY - padY), 95) << "the pointer left the pad";
    EXPECT_LT(std::abs(pointerX - padX), 160) << "the pointer left the pad";

    from = peer->events().size();
    xdotool("type a");
    EXPECT_TRUE(waitForCommand("text", from, "a")) << peer->transcript();
    // Keys the TV has no use for send nothing: the next thing it gets is the "b".
    from = peer->events().size();
    xdotool("key super+a F5 Home Tab b");
    ASSERT_TRUE(waitForCommand("text", from, "b")) << peer->transcript();
    EXPECT_EQ(commands(from).size(), 1u) << peer->transcript();
    // AltGr under a layout set on this display: German AltGr-E is the euro sign.
    output(alpha->desktop->display().env() + " setxkbmap de");
    from = peer->events().size();
    xdotool("key ISO_Level3_Shift+e");
    EXPECT_TRUE(waitForCommand("text", from, "\u20ac")) << peer->transcript();
    xdotool("key Up");
    EXPECT_TRUE(waitForCommand("key", from, "up"));
    xdotool("key Escape");
    EXPECT_TRUE(waitForCommand("key", from, "back"));
    EXPECT_TRUE(pointerIs("grab=taken")) << "Escape keeps the capture";
    xdotool("click 1");
    EXPECT_TRUE(waitForCommand("click", from));

    // Ctrl lets go.
    xdotool("key ctrl");
    EXPECT_TRUE(pointerIs("grab=free cursor=shown"));

    // The D-pad's "OK", clicked free: the row of the D-pad (164) and the
    // side keys (90 wide, 22 apart) centred under the pad.
    from = peer->events().size();
    alpha->desktop->click(left + 20 + (320 - 276) / 2 + 82, top + 20 + 190 + 16 + 82);
    EXPECT_TRUE(waitForCommand("key", from, "select")) << peer->transcript();
}

TEST_F(TvRemoteWindowX11, EveryWayOutLetsThePointerGo) {
    ASSERT_NO_FATAL_FAILURE(capture());
    // Focus moved to another window.
    auto panel = alpha->desktop->panelWindow();
    ASSERT_FALSE(panel.empty());
    xdotool("windowactivate " + panel);
    EXPECT_TRUE(pointerIs("grab=free cursor=shown")) << "focus moved";

    xdotool("windowactivate --sync " + window);
    ASSERT_NO_FATAL_FAILURE(capture());
    xdotool("windowclose " + window);
    EXPECT_TRUE(pointerIs("grab=free cursor=shown")) << "closed";
}

TEST_F(TvRemoteWindowX11, TheTvLeavingLetsThePointerGo) {
    ASSERT_NO_FATAL_FAILURE(capture());
    peer.reset();
    EXPECT_TRUE(wait([&] { return pointer().find("grab=free cursor=shown") != std::string::npos; }))
        << pointer() << alpha->program->transcript();
    EXPECT_TRUE(alpha->desktop->find("", "Your TV isn't connected")) << alpha->describe();
}

}  // namespace
}  // namespace pontil
