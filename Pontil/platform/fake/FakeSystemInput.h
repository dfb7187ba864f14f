#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Pontil/platform/SystemInput.h"

namespace pontil {

// A desktop of given monitors whose input is played by the test (`play`)
// and whose calls are written down in `calls`, one line each:
// "move 6,539.5 f0", "down 1 c1 f0", "up 1 c1 f0", "key 38 down f1",
// "keysym 1008ff13 down", "type 61", "grab", "ungrab", "warp 10,20",
// "replay key 9 down", "watch", "unwatch".
class FakeSystemInput final : public SystemInput {
  public:
    bool available() const override { return allowed; }
    std::vector<Rect> monitors() override { return displays; }
    Rect screen() override { return root; }
    std::optional<Point> pointer() override { return at; }
    bool watch() override {
        if (!allowed || !watchable) return false;
        watching = true;
        calls.push_back("watch");
        return true;
    }
    void unwatch() override {
        watching = false;
        calls.push_back("unwatch");
    }
    bool grab() override {
        if (!grabbable) return false;
        grabbed = true;
        calls.push_back("grab");
        return true;
    }
    void ungrab() override {
        grabbed = false;
        calls.push_back("ungrab");
    }
    void warp(Point to) override {
        at = to;
        calls.push_back("warp " + number(to.x) + "," + number(to.y));
    }
    void replay(const Event& e) override { calls.push_back("replay " + describe(e)); }
    void postMotion(Point to, uint32_t flags) override {
        at = to;
        calls.push_back("move " + number(to.x) + "," + number(to.y) + " f" + number(flags));
    }
    void postButton(int button, bool down, long clicks, uint32_t flags) override {
        calls.push_back(std::string(down ? "down " : "up ") + number(button) + " c" +
                        number(double(clicks)) + " f" + number(flags));
    }
    void postKey(int code, bool down, uint32_t flags) override {
        calls.push_back("key " + number(code) + (down ? " down" : " up") + " f" + number(flags));
    }
    void postKeysym(uint32_t keysym, bool down) override {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", keysym);
        calls.push_back(std::string("keysym ") + hex + (down ? " down" : " up"));
    }
    void type(char32_t character) override {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", unsigned(character));
        calls.push_back(std::string("type ") + hex);
    }
    std::chrono::milliseconds doubleClickInterval() const override { return interval; }

    // Plays one event as the window system reports it.
    void play(const Event& e) {
        if (e.kind == Event::Kind::motion) at = e.at;
        if (watching && onEvent) onEvent(e);
    }
    // The display goes away.
    void lose() {
        watching = grabbed = false;
        if (onLost) onLost();
    }

    static std::string describe(const Event& e) {
        switch (e.kind) {
            case Event::Kind::motion:
                return "motion " + number(e.dx) + "," + number(e.dy);
            case Event::Kind::press:
                return "button " + number(e.code) + " down";
            case Event::Kind::release:
                return "button " + number(e.code) + " up";
            case Event::Kind::keyPress:
                return "key " + number(e.code) + " down";
            case Event::Kind::keyRelease:
                return "key " + number(e.code) + " up";
        }
        return {};
    }
    // 6 -> "6", 539.5 -> "539.5".
    static std::string number(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }

    std::vector<Rect> displays{{0, 0, 1920, 1080}};
    Rect root{0, 0, 1920, 1080};
    std::optional<Point> at = Point{100, 100};
    bool allowed = true;
    bool watchable = true;
    bool grabbable = true;
    bool watching = false;
    bool grabbed = false;
    std::chrono::milliseconds interval{400};
    std::vector<std::string> calls;
};

}  // namespace pontil
