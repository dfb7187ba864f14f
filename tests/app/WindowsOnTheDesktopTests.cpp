// The call panel and the find alert on a whole Xfce desktop, with xfwm4's
// compositor off and on, beside the bench phone paired by seeded trust:
// what the screen shows of them, read from screenshots' pixels over a
// desktop of one known colour (and the call panel's own pixels, xwd -id),
// the call panel left in place by a click on its background, and both
// made in the program's one QML engine.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/StoppedAtMap.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestOutput.h"
// Xlib's macros: last.
#include "tests/support/ReaderClient.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using test::PhonePeer;
using test::ScreenBox;

// The desktop's colour behind every window.
constexpr uint32_t kDesktop = 0x2E8B57;

bool near(uint32_t a, uint32_t b) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24) return false;
    return true;
}

std::string hex(uint32_t pixel) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", pixel);
    return text;
}

struct Compositor {
    const char* name;
    bool on;
};
void PrintTo(const Compositor& c, std::ostream* out) {
    *out << c.name;
}

// The paired bench phone beside the program on a desktop whose compositor
// is as the case says, with one colour behind every window.
class WindowsOnTheDesktop : public testing::TestWithParam<Compositor> {
  protected:
    void SetUp() override {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
        desk = std::make_unique<test::DesktopComputer>(
            folder.path() / "alpha", "alpha", namespaces.name(0),
            test::XfceDesktop::Options{.screen = "1280x800x24", .compositor = GetParam().on});
        ASSERT_EQ(desk->desktop->error(), "");
        // A window of the desktop's one colour under every other.
        const std::string display = desk->desktop->display().setting().substr(8);
        backdrop = std::make_unique<test::ReaderClient>(display);
        ASSERT_TRUE(backdrop->open());
        backdrop->addPatch(0, 0, backdrop->width(), backdrop->height(), kDesktop);
        backdrop->lower();

        options =
            test::benchPhone(namespaces.name(1), folder.path(), "benchphone0000000000000000000073");
        options.incoming = {"pontil.call.request", "kdeconnect.findmyphone.request"};
        options.outgoing = {"kdeconnect.telephony", "kdeconnect.findmyphone.request"};
        auto& alpha = *desk->program;
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(alpha, options));
        phone = std::make_unique<PhonePeer>(options, std::vector<test::PontilProcess*>{&alpha});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(alpha, *phone));
    }

    std::string transcripts() const {
        return windowSeen + "alpha:\n" + desk->program->transcript() + "phone:\n" +
               phone->transcript();
    }
    // The program's one visible window with this exact title: its id
    // (decimal) and box, waited for; empty when none showed, and
    // `windowSeen` says what the last look found.
    std::pair<std::string, std::optional<ScreenBox>> window(const std::string& title) {
        std::string id;
        std::optional<ScreenBox> box;
        phone->waitUntil([&] {
            const std::string found = test::output(
                desk->desktop->env() + " xdotool search --onlyvisible --name '^" + title + "$'");
            windowSeen =
                "the last look for a window '" + title + "': xdotool found [" + found + "]\n";
            const auto ids = test::windowIds(found);
            if (ids.empty()) return false;
            id = ids.front();
            box = desk->desktop->windowBox(id);
            windowSeen += "xwininfo -id " + id + ":\n" +
                          test::output(desk->desktop->env() + " xwininfo -id " + id);
            return box && box->width > 1;
        });
        return {id, box};
    }
    std::string windowSeen;
    // The id of the program's mapped window with this exact title, as it is
    // now; empty when none is.
    std::string visible(const std::string& title) const {
        const auto ids = test::windowIds(test::output(
            desk->desktop->env() + " xdotool search --onlyvisible --name '^" + title + "$'"));
        return ids.empty() ? std::string() : test::hexWindow(ids.front());
    }
    // The screen's pixels now.
    test::Screenshot screen(const std::string& name) {
        const fs::path file = test::testOutputFolder() / (name + "-" + GetParam().name + ".xwd");
        desk->desktop->screenshot(file);
        return test::readScreenshot(file);
    }
    // A box's centre and its four corners, `in` pixels inside it, once the
    // centre is drawn (neither black nor the desktop) and the picture holds
    // still; the last reading otherwise.
    std::vector<uint32_t> drawn(const ScreenBox& b, int in, const std::string& name) {
        std::vector<uint32_t> seen, last;
        phone->waitUntil([&] {
            const auto shot = screen(name);
            if (shot.width == 0) return false;
            const int right = b.x + b.width - 1 - in, bottom = b.y + b.height - 1 - in;
            last = std::exchange(seen, {shot.at(b.x + b.width / 2, b.y + b.height / 2),
                                        shot.at(b.x + in, b.y + in), shot.at(right, b.y + in),
                                        shot.at(b.x + in, bottom), shot.at(right, bottom)});
            return seen[0] != 0 && !near(seen[0], kDesktop) && seen == last;
        });
        return seen;
    }

    // The active window ("0x200003"); xfwm4 writes a second word after it.
    std::string activeId() const {
        const std::string line = desk->desktop->display().activeWindow();
        return line.substr(0, line.find(','));
    }
    bool active(const std::string& id) {
        return phone->waitUntil([&] { return activeId() == id; });
    }
    // The window the user types into, opened and given the keyboard; its
    // id in `id`.
    void typeInto(test::ReaderClient& writer, std::string& id) {
        ASSERT_TRUE(writer.open());
        id = test::hexWindow(std::to_string(writer.window()));
        test::output(desk->desktop->display().env() + " xdotool windowactivate --sync " + id);
        ASSERT_TRUE(active(id)) << activeId();
    }
    // What a screen reader names as focused ('Decline').
    std::string focus() const {
        std::string line;
        for (const auto& e : desk->desktop->focused()) line += "'" + e.name + "'";
        return line;
    }
    // Each press waits for the focus to move, so no press is lost to a slow
    // program.
    bool focusOn(const std::string& name) {
        return phone->waitUntil([&] { return focus() == "'" + name + "'"; });
    }
    // Alt+Tab from the window `from`, activated first; whether the keyboard
    // went to `to`. The pointer lies aside: xfwm4's switcher picks the
    // window whose icon lies under it.
    bool switchTo(const std::string& from, const std::string& to) {
        const auto& display = desk->desktop->display();
        test::output(display.env() + " xdotool mousemove 1 799");
        test::output(display.env() + " xdotool windowactivate --sync " + from);
        if (!active(from)) return false;
        desk->desktop->key("alt+Tab");
        return active(to);
    }

    test::NetworkNamespaces namespaces{2};
    test::TempFolder folder;
    PhonePeer::Options options;
    std::unique_ptr<test::DesktopComputer> desk;
    std::unique_ptr<test::ReaderClient> backdrop;
    std::unique_ptr<PhonePeer> phone;
};

// A 32-bit window's own pixels as xwd writes them (-id), each 0xAARRGGBB;
// empty if it is not one.
struct WindowImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t alphaAt(int x, int y) const { return pixels[size_t(y) * size_t(width) + x] >> 24; }
};
WindowImage readWindowImage(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    auto word = [&](size_t index) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + index * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    WindowImage image;
    if (data.size() < 100 || word(3) != 32 || word(11) != 32 || word(7) != 0) return image;
    const size_t start = size_t(word(0)) + size_t(word(19)) * 12, line = word(12);
    const int width = int(word(4)), height = int(word(5));
    if (data.size() < start + line * size_t(height)) return image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto* p =
                reinterpret_cast<const unsigned char*>(data.data()) + start + y * line + x * 4;
            image.pixels.push_back(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 |
                                   uint32_t(p[1]) << 8 | p[0]);
        }
    return image;
}

// The call panel's rounded card. Without a compositor the card fills the
// panel, square and opaque, with no black anywhere on the screen. With
// one the panel's corners are clear in its own pixels, for the compositor
// to show the desktop through.
TEST_P(WindowsOnTheDesktop, TheCallPanelsCornersAreClearOnlyWhereTheScreenComposites) {
    ASSERT_TRUE(phone->send(
        "kdeconnect.telephony",
        {{"event", "ringing"}, {"phoneNumber", "+1 555 0100"}, {"contactName", "Ann"}}));
    const auto [id, box] = window("Call");
    ASSERT_TRUE(box) << transcripts();
    const auto pixels = drawn(*box, 1, "call-panel");
    ASSERT_EQ(pixels.size(), 5u) << "the panel was never drawn";
    EXPECT_NE(pixels[0], 0u) << "black in the middle";
    if (!GetParam().on) {
        for (size_t corner = 1; corner < pixels.size(); ++corner) {
            SCOPED_TRACE("corner " + std::to_string(corner) + ": " + hex(pixels[corner]));
            EXPECT_NE(pixels[corner], 0u) << "black";
            EXPECT_FALSE(near(pixels[corner], kDesktop)) << "not opaque";
        }
        return;
    }
    const fs::path file = test::testOutputFolder() / "call-panel-window-On.xwd";
    test::output(desk->desktop->env() + " xwd -silent -id " + id + " -out " + file.string());
    const auto image = readWindowImage(file);
    ASSERT_EQ(image.width, box->width) << "not a window with alpha";
    const int right = image.width - 2, bottom = image.height - 2;
    EXPECT_EQ(image.alphaAt(image.width / 2, image.height / 2), 0xFFu);
    for (auto [x, y] : {std::pair{1, 1}, {right, 1}, {1, bottom}, {right, bottom}})
        EXPECT_EQ(image.alphaAt(x, y), 0u) << "corner " << x << "," << y << " is not clear";
}

// The find alert shows its content when it first shows, without being
// moved or covered.
TEST_P(WindowsOnTheDesktop, TheFindAlertPaintsAtItsFirstShowing) {
    ASSERT_TRUE(phone->send("kdeconnect.findmyphone.request", {}));
    const auto [id, box] = window("Pontil");
    ASSERT_TRUE(box) << transcripts();
    const auto pixels = drawn(*box, 2, "find-alert");
    ASSERT_EQ(pixels.size(), 5u) << "the alert was never drawn";
    for (uint32_t pixel : pixels) {
        EXPECT_NE(pixel, 0u) << "black on the screen";
        EXPECT_FALSE(near(pixel, kDesktop)) << "the desktop shows through";
    }
}

// The call panel and the keyboard, beside a window the user types into:
// the panel comes up without taking the keyboard from it, and a screen
// reader finds who calls. Alt+Tab to it gives the answer button (not
// Decline, which comes first) the keyboard, as a screen reader hears. A click on the panel's
// background (press and release both reaching the window manager before the program reads the
// press, as on a loaded machine) turns the keyboard to the panel: Tab walks its buttons and Return
// presses one. A click elsewhere leaves the panel where it is. Alt+Tab from the typing window
// reaches the panel again; closed with Alt+F4, it comes back when the call is answered with the
// keyboard on the talking row's first button, and Space hangs up: the keyboard is back where the
// user types.
TEST_P(WindowsOnTheDesktop, TheCallPanelTakesTheKeyboardOnlyWhenTheUserTurnsToIt) {
    const auto& display = desk->desktop->display();
    test::TypingWindow typist(display, "typing here");
    const std::string typing = typist.id();
    ASSERT_FALSE(typing.empty()) << typist.transcript();
    test::output(display.env() + " xdotool windowactivate --sync " + typing);
    ASSERT_TRUE(active(typing)) << activeId();

    ASSERT_TRUE(phone->send(
        "kdeconnect.telephony",
        {{"event", "ringing"}, {"phoneNumber", "+1 555 0100"}, {"contactName", "Ann"}}));
    const auto [id, placed] = window("Call");
    ASSERT_TRUE(placed) << transcripts();
    ASSERT_EQ(drawn(*placed, 1, "call-panel-before").size(), 5u);
    // The user reads the panel before turning to it: its buttons take no
    // key until it has been whole on screen for the guard's time, counted
    // by the program's own clock.
    ASSERT_TRUE(phone->waitUntil([&] { return desk->guardOpen("Call"); }))
        << "the panel's guard never opened\n"
        << transcripts();
    EXPECT_EQ(activeId(), typing) << "the panel took the keyboard as it came up";
    EXPECT_TRUE(desk->desktop->find("", "Ann")) << desk->describe();
    EXPECT_TRUE(desk->desktop->find("", "+1 555 0100 \u00B7 " + options.name)) << desk->describe();

    auto tabTo = [&](const std::string& keys, const std::string& name) {
        desk->desktop->key(keys);
        return focusOn(name);
    };
    const std::string panel = test::hexWindow(id);
    const std::string answerButton = "Answer on " + options.name;
    ASSERT_TRUE(test::takesKeyboard(display.env(), panel));
    ASSERT_TRUE(switchTo(typing, panel)) << "Alt+Tab left the keyboard with " << activeId();
    // On the answer, not on Decline: a Return right after Alt+Tab ends no
    // call.
    ASSERT_TRUE(focusOn(answerButton)) << focus() << desk->describe();
    test::output(display.env() + " xdotool windowactivate --sync " + typing);
    ASSERT_TRUE(active(typing)) << activeId();

    backdrop->take();
    // Qt stamps the time of a press it read on a window of its own that it
    // names on the panel.
    std::smatch timeWindow;
    const std::string named =
        test::output(display.env() + " xprop -id " + id + " _NET_WM_USER_TIME_WINDOW");
    ASSERT_TRUE(std::regex_search(named, timeWindow, std::regex("0x[0-9a-f]+"))) << named;
    auto userTime = [&, window = timeWindow.str()] {
        return test::output(display.env() + " xprop -id " + window + " _NET_WM_USER_TIME");
    };
    const std::string before = userTime();
    // Above the name, left of the buttons: the card's background.
    ASSERT_EQ(::kill(desk->program->pid(), SIGSTOP), 0);
    desk->desktop->click(placed->x + 120, placed->y + 10);
    ASSERT_EQ(::kill(desk->program->pid(), SIGCONT), 0);
    EXPECT_TRUE(phone->waitUntil([&] { return userTime() != before; })) << before;
    ASSERT_TRUE(active(panel)) << "the click left the keyboard with " << activeId();

    ASSERT_TRUE(focusOn(answerButton)) << focus() << desk->describe();
    ASSERT_TRUE(tabTo("shift+Tab", "Decline")) << focus() << desk->describe();
    ASSERT_TRUE(tabTo("Tab", answerButton)) << focus() << desk->describe();
    size_t from = phone->events().size();
    desk->desktop->key("Return");
    auto answer = phone->waitForPacket("pontil.call.request", from);
    ASSERT_TRUE(answer) << transcripts();
    EXPECT_EQ(PhonePeer::text(PhonePeer::object(*answer, "body"), "action"), "answer");

    desk->desktop->click(placed->x - 300, placed->y + 400);
    // The click elsewhere reached the window under it, not a move's end.
    EXPECT_TRUE(phone->waitUntil([&] { return backdrop->saw("release 1"); }))
        << "the click elsewhere never reached the desktop's window";
    const auto now = desk->desktop->windowBox(id);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->x, placed->x);
    EXPECT_EQ(now->y, placed->y);

    auto viewable = [&] {
        return test::has(test::output(display.env() + " xwininfo -id " + id), "IsViewable");
    };
    ASSERT_TRUE(switchTo(typing, panel)) << "Alt+Tab left the keyboard with " << activeId();
    // Closed by the user, the panel comes back with the call's next news,
    // where it was and without the keyboard.
    desk->desktop->key("alt+F4");
    ASSERT_TRUE(phone->waitUntil([&] { return !viewable(); })) << "Alt+F4 left the panel";
    EXPECT_TRUE(active(typing)) << "the keyboard went to " << activeId();
    ASSERT_TRUE(phone->send("kdeconnect.telephony",
                            {{"event", "talking"}, {"phoneNumber", "+1 555 0100"}}));
    ASSERT_TRUE(phone->waitUntil(viewable)) << "the talking call showed no panel";
    const auto back = desk->desktop->windowBox(id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, placed->x);
    EXPECT_EQ(back->y, placed->y);
    EXPECT_EQ(activeId(), typing) << "the panel took the keyboard as it came back";
    // The user reads the talking row too.
    ASSERT_EQ(drawn(*back, 1, "call-panel-talking").size(), 5u);
    ASSERT_TRUE(phone->waitUntil([&] { return desk->guardOpen("Call"); }))
        << "the panel's guard never opened again\n"
        << transcripts();
    ASSERT_TRUE(test::takesKeyboard(display.env(), panel));

    ASSERT_TRUE(switchTo(typing, panel)) << "Alt+Tab left the keyboard with " << activeId();
    ASSERT_TRUE(focusOn("Mute")) << focus() << desk->describe();
    ASSERT_TRUE(tabTo("Tab", "Hang up")) << focus() << desk->describe();
    from = phone->events().size();
    desk->desktop->key("space");
    auto hangUp = phone->waitForPacket("pontil.call.request", from);
    ASSERT_TRUE(hangUp) << transcripts();
    EXPECT_EQ(PhonePeer::text(PhonePeer::object(*hangUp, "body"), "action"), "hangUp");
    EXPECT_TRUE(phone->waitUntil([&] { return !viewable(); })) << "the panel stayed";
    EXPECT_TRUE(active(typing)) << "the keyboard went to " << activeId();
}

// The user turned to the call panel once and went back to the window they
// type in; the phone then repeats its ringing, as phones do, and later says
// the call was answered there. Neither takes the keyboard: the typing
// window stays active, takes every letter typed, and the phone hears no
// answer of the user's (a space on Answer, on Mute).
TEST_P(WindowsOnTheDesktop, ACallsLaterNewsLeavesTheKeyboardWhereTheUserTypes) {
    const auto& display = desk->desktop->display();
    test::ReaderClient writer(
        display.name(), {.title = "typing here", .x = 40, .y = 80, .width = 400, .height = 200});
    std::string typing;
    ASSERT_NO_FATAL_FAILURE(typeInto(writer, typing));

    auto ring = [&](const std::string& event, const std::string& name) {
        return phone->send(
            "kdeconnect.telephony",
            {{"event", event}, {"phoneNumber", "+1 555 0100"}, {"contactName", name}});
    };
    ASSERT_TRUE(ring("ringing", "Ann"));
    const auto [id, placed] = window("Call");
    ASSERT_TRUE(placed) << transcripts();
    ASSERT_EQ(drawn(*placed, 1, "call-panel-turned-to").size(), 5u);
    const std::string panel = test::hexWindow(id);
    // It takes no keyboard before the user has had time to see it.
    ASSERT_TRUE(test::takesKeyboard(display.env(), panel));
    ASSERT_TRUE(switchTo(typing, panel)) << "Alt+Tab left the keyboard with " << activeId();
    ASSERT_TRUE(focusOn("Answer on " + options.name)) << focus() << desk->describe();
    test::output(display.env() + " xdotool windowactivate --sync " + typing);
    ASSERT_TRUE(active(typing)) << activeId();
    writer.take();
    const size_t from = phone->events().size();

    // Each piece of news is known to have reached the card before the user
    // types on: the name it shows, the talking row's button.
    struct News {
        const char* event;
        const char* name;
        const char* shown;
        std::string text;
    };
    for (const News& news : {News{"ringing", "Ann Lee", "Ann Lee", "hi there"},
                             News{"talking", "Ann", "Mute", "after answer. "}}) {
        SCOPED_TRACE(news.event);
        ASSERT_TRUE(ring(news.event, news.name));
        ASSERT_TRUE(desk->desktop->find("", news.shown)) << desk->describe();
        EXPECT_EQ(activeId(), typing) << "the call's news took the keyboard";
        test::output(display.env() + " xdotool type --delay 60 '" + news.text + "'");
        std::string seen;
        phone->waitUntil([&] { return (seen += writer.typed()).size() >= news.text.size(); },
                         std::chrono::seconds(30));
        EXPECT_EQ(seen, news.text) << "what the typing window took";
        EXPECT_EQ(activeId(), typing) << "the call's news took the keyboard";
    }
    // Anything the phone was sent would have come by now: the link is
    // ordered and each key went where it went before the check above.
    std::vector<std::string> actions;
    for (size_t i = from; i < phone->events().size(); ++i) {
        const auto packet = PhonePeer::object(phone->events()[i], "packet");
        if (PhonePeer::text(packet, "type") == "pontil.call.request")
            actions.push_back(PhonePeer::text(PhonePeer::object(packet, "body"), "action"));
    }
    EXPECT_TRUE(actions.empty()) << "the phone was sent " << testing::PrintToString(actions);
}

// The program is busy as the user clicks the call panel's background and
// turns back, with no time of their own, to the window they type in (held
// stopped across both, so it reads the click only afterwards). The window
// manager gave the panel the keyboard on the click itself; the click read
// late asks for nothing: the typing window keeps the keyboard, however
// briefly, and every letter, and the phone is sent nothing.
TEST_P(WindowsOnTheDesktop, AClickReadLateLeavesTheKeyboardWhereTheUserTurned) {
    const auto& display = desk->desktop->display();
    test::ReaderClient writer(
        display.name(), {.title = "typing here", .x = 40, .y = 80, .width = 400, .height = 200});
    ASSERT_TRUE(writer.open());
    const std::string typing = test::hexWindow(std::to_string(writer.window()));
    test::FocusWatch watch(display.name(), writer.window());
    ASSERT_TRUE(watch.open());
    test::output(display.env() + " xdotool windowactivate --sync " + typing);
    ASSERT_TRUE(active(typing)) << activeId();

    ASSERT_TRUE(phone->send(
        "kdeconnect.telephony",
        {{"event", "ringing"}, {"phoneNumber", "+1 555 0100"}, {"contactName", "Ann"}}));
    const auto [id, placed] = window("Call");
    ASSERT_TRUE(placed) << transcripts();
    ASSERT_EQ(drawn(*placed, 1, "call-panel-late-click").size(), 5u);
    const std::string panel = test::hexWindow(id);
    ASSERT_TRUE(test::takesKeyboard(display.env(), panel));
    const size_t from = phone->events().size();

    ASSERT_EQ(::kill(desk->program->pid(), SIGSTOP), 0);
    // Above the name, left of the buttons: the card's background.
    desk->desktop->click(placed->x + 120, placed->y + 10);
    const bool clickFocused = active(panel);
    test::output(display.env() + " xdotool windowactivate --sync " + typing);
    const bool turnedBack = active(typing);
    watch.take();
    writer.take();
    ASSERT_EQ(::kill(desk->program->pid(), SIGCONT), 0);
    ASSERT_TRUE(clickFocused) << "the click left the keyboard with " << activeId();
    ASSERT_TRUE(turnedBack) << activeId();

    const std::string text = "hi there";
    test::output(display.env() + " xdotool type --delay 60 '" + text + "'");
    const auto lines = watch.take(std::stoul(id));
    std::string seen;
    phone->waitUntil([&] { return (seen += writer.typed()).size() >= text.size(); },
                     std::chrono::seconds(30));
    EXPECT_EQ(seen, text) << "what the typing window took";
    EXPECT_FALSE(watch.lost(lines)) << "the keyboard was taken from the typing window " << typing
                                    << ", or asked away from it (call panel " << panel
                                    << "): " << testing::PrintToString(lines);
    EXPECT_EQ(activeId(), typing);
    // Anything the click had sent would have come by now: the program
    // answered a ping after it.
    for (size_t i = from; i < phone->events().size(); ++i) {
        const auto packet = PhonePeer::object(phone->events()[i], "packet");
        EXPECT_NE(PhonePeer::text(packet, "type"), "pontil.call.request")
            << PhonePeer::text(PhonePeer::object(packet, "body"), "action");
    }
}

// A click made as the call panel appears, on its background or on Decline,
// was aimed at what was there before, and the line the user goes on typing
// (with a space and Return, which would press a focused button) is theirs:
// the program is held stopped from the moment the panel maps until the
// click is made, so the click always comes before the panel's guard
// opens, however slow the machine. The call is not answered, every letter
// lands in the typing window, which keeps the keyboard. Clicked once the
// guard opened, Decline answers at once.
TEST_P(WindowsOnTheDesktop, AClickAsTheCallPanelAppearsAnswersNothing) {
    const auto& display = desk->desktop->display();
    test::ReaderClient writer(
        display.name(), {.title = "typing here", .x = 40, .y = 80, .width = 400, .height = 200});
    std::string typing;
    ASSERT_NO_FATAL_FAILURE(typeInto(writer, typing));

    auto ring = [&](bool cancel) {
        JSONObject body{
            {"event", "ringing"}, {"phoneNumber", "+1 555 0100"}, {"contactName", "Ann"}};
        if (cancel) body["isCancel"] = JSONValue(true);
        return phone->send("kdeconnect.telephony", body);
    };
    auto shown = [&] { return visible("Call"); };
    auto hangUp = [&] {
        ring(true);
        return phone->waitUntil([&] { return shown().empty(); });
    };
    auto answers = [&](size_t from) {
        std::vector<std::string> actions;
        for (size_t i = from; i < phone->events().size(); ++i) {
            const auto packet = PhonePeer::object(phone->events()[i], "packet");
            if (PhonePeer::text(packet, "type") == "pontil.call.request")
                actions.push_back(PhonePeer::text(PhonePeer::object(packet, "body"), "action"));
        }
        return actions;
    };
    // Points in the 380 x 112 panel.
    struct Case {
        const char* name;
        int x, y;
        // The program, held stopped, reads the click this much later.
        std::chrono::milliseconds late;
    } cases[] = {
        {"the card's background, above the name", 120, 10, {}},
        {"Decline", 290, 56, {}},
        // Read only once the guard's time is up by the program's clock.
        {"the card's background, read late", 120, 10, std::chrono::milliseconds(1500)},
        {"Decline, read late", 290, 56, std::chrono::milliseconds(1500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::StoppedAtMap held(*desk->program, "Call");
        ASSERT_EQ(held.run({.bringUp = [&] { return ring(false); },
                            .mapped = shown,
                            .opened = nullptr,
                            .act =
                                [&](const std::string& panel) {
                                    test::output(display.env() + " xdotool mousemove --window " +
                                                 panel + " " + std::to_string(c.x) + " " +
                                                 std::to_string(c.y) + " click 1");
                                },
                            .end = [&](const std::string&) { hangUp(); }},
                           5, c.late),
                  "")
            << transcripts();
        const size_t from = phone->events().size();
        // What the window manager made of the click, the panel's guard
        // still closed.
        const std::string panel = held.window();
        const std::string atClick =
            held.caught() + "; after the click: active " + activeId() + ", the panel " + panel +
            "\n" + test::output(display.env() + " xprop -id " + panel + " WM_HINTS WM_PROTOCOLS");
        writer.take();
        const std::string text = "and then the line goes on here ";
        test::output(display.env() + " xdotool type --delay 60 '" + text + "'");
        test::output(display.env() + " xdotool key Return");
        std::string seen;
        phone->waitUntil([&] { return (seen += writer.typed()).size() > text.size(); },
                         std::chrono::seconds(30));
        EXPECT_EQ(seen, text + "\n") << "what the typing window took; " << atClick;
        EXPECT_EQ(activeId(), typing) << "the click gave the panel the keyboard; " << atClick;
        // The phone is sent an answer before the panel goes: still there
        // once its guard opened, nothing was answered.
        phone->waitUntil([&] { return desk->guardOpen("Call") || shown().empty(); });
        EXPECT_TRUE(answers(from).empty())
            << "the phone was sent " << testing::PrintToString(answers(from)) << "; " << atClick;
        ASSERT_FALSE(shown().empty()) << "the click or the keys answered the call";
        ASSERT_TRUE(desk->guardOpen("Call")) << "the panel's guard never opened\n" << transcripts();
        ASSERT_TRUE(hangUp()) << transcripts();
    }

    // Aimed at Decline once the panel could be read: one answer.
    const size_t from = phone->events().size();
    ASSERT_TRUE(ring(false));
    const auto [id, placed] = window("Call");
    ASSERT_TRUE(placed) << transcripts();
    ASSERT_TRUE(phone->waitUntil([&] { return desk->guardOpen("Call"); })) << transcripts();
    test::output(display.env() + " xdotool mousemove --window " + test::hexWindow(id) +
                 " 290 56 click 1");
    EXPECT_TRUE(phone->waitUntil([&] { return !answers(from).empty(); })) << transcripts();
    EXPECT_EQ(answers(from), std::vector<std::string>{"decline"});
}

// A click on "Found it" made as the find alert appears was aimed at what
// was there before: held stopped from the moment the alert maps until the
// click is made, the program reads it before the alert's guard opens, and
// the alert stays. Clicked there again once the guard opened, the button
// answers.
TEST_P(WindowsOnTheDesktop, AClickAsTheFindAlertAppearsAnswersNothing) {
    auto shown = [&] { return visible("Pontil"); };
    int x = 0, y = 0;
    // The button sits at the alert's bottom right, 20 in from its edges.
    auto place = [&](const std::string& alert) {
        if (const auto box = desk->desktop->windowBox(alert)) {
            x = box->x + box->width - 20 - 24;
            y = box->y + box->height - 20 - 12;
        }
    };
    // Without waiting for the pointer to get there: it may be there
    // already, from the last try.
    auto clickFoundIt = [&] {
        test::output(desk->desktop->env() + " xdotool mousemove " + std::to_string(x) + " " +
                     std::to_string(y) + " click 1");
    };
    test::StoppedAtMap held(*desk->program, "Pontil");
    ASSERT_EQ(
        held.run({.bringUp = [&] { return phone->send("kdeconnect.findmyphone.request", {}); },
                  .mapped = shown,
                  .opened = nullptr,
                  .act =
                      [&](const std::string& alert) {
                          place(alert);
                          clickFoundIt();
                      },
                  // Found it, once the alert could be read, where it is
                  // then; not by a screen reader's look, which would wait
                  // on a program just let go.
                  .end =
                      [&](const std::string& alert) {
                          phone->waitUntil([&] { return desk->guardOpen("Pontil"); });
                          place(alert);
                          clickFoundIt();
                          phone->waitUntil([&] { return shown().empty(); });
                      }}),
        "")
        << transcripts();
    ASSERT_GT(x, 0) << "the alert had no place on the screen";
    phone->waitUntil([&] { return desk->guardOpen("Pontil") || shown().empty(); });
    ASSERT_FALSE(shown().empty()) << "the click answered the alert; " << held.caught();
    ASSERT_TRUE(desk->guardOpen("Pontil")) << "the alert's guard never opened\n" << transcripts();

    // The same place clicked again answers: the first click was on the
    // button.
    clickFoundIt();
    EXPECT_TRUE(phone->waitUntil([&] { return shown().empty(); }))
        << "a click once the alert was seen did not answer it";
}

// Every QML engine runs a loader thread for as long as it lives: an idle
// program has the one of its one engine at most, and the windows a phone
// opens add none.
TEST_P(WindowsOnTheDesktop, TheWindowsShareTheProgramsOneQmlEngine) {
    auto& program = *desk->program;
    const size_t idle = program.threadsNamed("QQmlThread");
    EXPECT_LE(idle, 1u) << "QML loader threads before any window opened";
    ASSERT_TRUE(phone->send(
        "kdeconnect.telephony",
        {{"event", "ringing"}, {"phoneNumber", "+1 555 0100"}, {"contactName", "Ann"}}));
    ASSERT_TRUE(window("Call").second) << transcripts();
    ASSERT_TRUE(phone->send("kdeconnect.findmyphone.request", {}));
    ASSERT_TRUE(window("Pontil").second) << transcripts();
    EXPECT_EQ(program.threadsNamed("QQmlThread"), idle)
        << "QML loader threads once the call panel and the find alert show";
}

INSTANTIATE_TEST_SUITE_P(Compositors, WindowsOnTheDesktop,
                         testing::Values(Compositor{"Off", false}, Compositor{"On", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pontil
