#pragma once
// A whole desktop of the test's own, as a person meets it: Xvfb, a private
// session bus, xfwm4 managing the windows and an xfce4-panel along the top
// whose tray hosts StatusNotifierItems (it owns the bus's
// org.kde.StatusNotifierWatcher). Its configuration lies in the test's
// folder, so nothing is read from or written to the machine's own. On top:
// what a screen reader sees (tests/scripts/accessible_tree.py), the pointer
// and keys played by xdotool, and screenshots.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/AccessibleTree.h"
#include "tests/support/SessionBus.h"
#include "tests/support/X11Session.h"

namespace pontil::test {

// A box on the screen.
struct ScreenBox {
    int x = 0, y = 0, width = 0, height = 0;
};

class XfceDesktop {
  public:
    struct Options {
        std::string screen = "1280x800x24";
        // The panel's height; its tray's icons follow it.
        int panelSize = 40;
        // The panel's own dark look, as Xfce ships it, or the light one.
        bool darkPanel = false;
        // The size the tray draws its icons at; 0 leaves the tray's own.
        int trayIconSize = 0;
        // xfwm4 composites the screen (transparent pixels show what lies
        // beneath, windows cast shadows), as it does by default; off, as
        // most tests run it, transparent pixels show black.
        bool compositor = false;
    };

    // The first program a desktop test needs that is missing, or empty.
    static std::string missing() {
        for (const char* command : {"Xvfb", "dbus-daemon", "gdbus", "xdotool", "xprop", "xwininfo",
                                    "xwd", "xfwm4", "xfce4-panel"})
            if (!installed(command)) return command;
        return {};
    }

    // Everything lies in `folder`, which is made if missing.
    explicit XfceDesktop(const std::filesystem::path& folder) : XfceDesktop(folder, Options()) {}
    // `keyRepeat`: how the X server repeats a held key, if not its own way.
    XfceDesktop(const std::filesystem::path& folder, Options options,
                std::optional<KeyRepeat> keyRepeat = std::nullopt)
        : folder_(folder), display_(options.screen, keyRepeat) {
        namespace fs = std::filesystem;
        if (!display_.started()) {
            error_ = "Xvfb did not start: " + display_.transcript();
            return;
        }
        for (const char* sub : {"bus", "config", "cache", "run"})
            fs::create_directories(folder_ / sub);
        fs::permissions(folder_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        writePanelConfiguration(options);

        bus_ = std::make_unique<SessionBus>(folder_ / "bus");
        if (bus_->address().empty()) {
            error_ = "the session bus did not start: " + bus_->transcript();
            return;
        }
        // Services the bus starts on demand (xfconfd, the accessibility
        // bus) read this desktop's folders and know its display.
        std::ostringstream call;
        call << bus_->setting() << " gdbus call --session -d org.freedesktop.DBus"
             << " -o /org/freedesktop/DBus"
             << " -m org.freedesktop.DBus.UpdateActivationEnvironment \"{";
        bool first = true;
        for (const auto& setting : sessionSettings()) {
            auto eq = setting.find('=');
            call << (first ? "" : ", ") << "'" << setting.substr(0, eq) << "': '"
                 << setting.substr(eq + 1) << "'";
            first = false;
        }
        call << "}\"";
        if (auto answer = output(call.str()); answer != "()\n") {
            error_ = "the bus's activation environment: " + answer;
            return;
        }

        std::string failures;
        windowManager_ = startUntilReady(
            command({"xfwm4", options.compositor ? "--compositor=on" : "--compositor=off"}),
            [&] { return output(env() + " xprop -root _NET_SUPPORTING_WM_CHECK"); },
            [](const std::string& s) { return has(s, "window id"); }, "xfwm4", failures);
        if (!windowManager_) {
            error_ = "xfwm4 did not take the screen: " + failures;
            return;
        }
        // The compositor comes up after the window manager took the screen.
        if (const std::string wanted = options.compositor ? "composited" : "plain";
            waitFor([&] { return compositing(); },
                    [&](const std::string& s) { return s == wanted + "\n"; }) != wanted + "\n") {
            error_ = "xfwm4's compositor is not " + std::string(options.compositor ? "on" : "off") +
                     ": " + compositing() + windowManager_->child().transcript();
            return;
        }
        panel_ = std::make_unique<Service>(command({"xfce4-panel"}));
        // Up once its tray hosts items and its window shows.
        auto hosted = waitFor(
            [&] {
                return output(env() +
                              " gdbus call --session -d org.kde.StatusNotifierWatcher"
                              " -o /StatusNotifierWatcher -m org.freedesktop.DBus.Properties.Get"
                              " org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered") +
                       (panelWindow().empty() ? "" : "shown");
            },
            [](const std::string& s) { return has(s, "<true>") && has(s, "shown"); });
        if (!has(hosted, "<true>") || !has(hosted, "shown"))
            error_ = "xfce4-panel's tray did not come up: " + hosted + "\n" +
                     panel_->child().transcript();
    }

    // Xfce's notification server, which an Xfce session starts beside the
    // panel.
    static constexpr const char* kNotificationServer =
        "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd";

    // Starts the notification server on this desktop and waits until it,
    // and not a copy the bus would start on demand, owns
    // org.freedesktop.Notifications. Its bubbles stay `seconds` unless a
    // sender asks otherwise, long enough to be read on a loaded machine.
    // Empty once it serves; else what failed.
    std::string startNotificationServer(int seconds = 300) {
        // Still bubbles that neither fade nor slide, and no log of them
        // kept in the desktop's folder.
        xfconfChannel("xfce4-notifyd")
            << "  <property name=\"expire-timeout\" type=\"int\" value=\"" << seconds
            << "\"/>\n"
               "  <property name=\"do-fadeout\" type=\"bool\" value=\"false\"/>\n"
               "  <property name=\"do-slideout\" type=\"bool\" value=\"false\"/>\n"
               "  <property name=\"notification-log\" type=\"bool\" value=\"false\"/>\n"
               "</channel>\n";
        notifications_ = std::make_unique<Service>(command({kNotificationServer}));
        const std::string pid = std::to_string(notifications_->child().pid());
        // Asked of the bus itself, so no call starts a second server.
        auto owner = waitFor(
            [&] {
                return output(env() +
                              " gdbus call --session -d org.freedesktop.DBus"
                              " -o /org/freedesktop/DBus"
                              " -m org.freedesktop.DBus.GetConnectionUnixProcessID"
                              " org.freedesktop.Notifications");
            },
            [&](const std::string& s) { return has(s, ("(uint32 " + pid + ",)").c_str()); });
        if (!has(owner, ("(uint32 " + pid + ",)").c_str()))
            return "xfce4-notifyd did not take org.freedesktop.Notifications: " + owner + "\n" +
                   notifications_->child().transcript();
        return {};
    }

    // The boxes of the notification server's bubbles now on the screen.
    std::vector<ScreenBox> bubbles() const {
        std::vector<ScreenBox> boxes;
        for (const auto& id :
             windowIds(output(env() + " xdotool search --onlyvisible --class xfce4-notifyd")))
            if (auto box = windowBox(id); box && box->width > 1 && box->height > 1)
                boxes.push_back(*box);
        return boxes;
    }

    XfceDesktop(const XfceDesktop&) = delete;
    XfceDesktop& operator=(const XfceDesktop&) = delete;

    // Empty when the whole desktop is up; else what failed.
    const std::string& error() const { return error_; }
    const XvfbDisplay& display() const { return display_; }
    const SessionBus& bus() const { return *bus_; }

    // DISPLAY and the session bus, for a program that runs on this desktop
    // (PontilProcess::Options::environment, after QT_QPA_PLATFORM=xcb).
    std::vector<std::string> programSettings() const {
        return {display_.setting(), bus_->setting()};
    }
    // The prefix that runs a shell command on this desktop.
    std::string env() const { return display_.env() + " " + bus_->setting(); }

    // "composited" while a compositing manager draws the screen, else
    // "plain" (tests/scripts/compositing_manager.py), with its line's end.
    std::string compositing() const {
        return output(display_.env() + " " + std::string(PONTIL_TEST_SCRIPTS) +
                      "/compositing_manager.py");
    }

    // The panel's own window (xdotool's decimal id), empty while none shows.
    std::string panelWindow() const {
        auto ids = windowIds(output(env() + " xdotool search --onlyvisible --class xfce4-panel"));
        return ids.empty() ? std::string() : ids.front();
    }

    // Where a window (xdotool's decimal id) lies on the screen, borders
    // left out; nothing once it is gone.
    std::optional<ScreenBox> windowBox(const std::string& id) const {
        std::string info = output(display_.env() + " xwininfo -id " + id);
        std::smatch x, y, w, h;
        if (!std::regex_search(info, x, std::regex("Absolute upper-left X: +(-?[0-9]+)")) ||
            !std::regex_search(info, y, std::regex("Absolute upper-left Y: +(-?[0-9]+)")) ||
            !std::regex_search(info, w, std::regex("Width: ([0-9]+)")) ||
            !std::regex_search(info, h, std::regex("Height: ([0-9]+)")))
            return std::nullopt;
        return ScreenBox{std::stoi(x[1]), std::stoi(y[1]), std::stoi(w[1]), std::stoi(h[1])};
    }

    // Closes a window (xdotool's id) as a person does, with Alt+F4 on it,
    // pressed again while it still shows: under load a press can come before
    // the window has the keyboard. Whether it went.
    bool closeWindow(const std::string& id) const {
        for (int press = 0; press < 4; ++press) {
            output(env() + " xdotool windowactivate --sync " + id + " key --clearmodifiers alt+F4");
            const std::string state =
                waitFor([&] { return output(display_.env() + " xwininfo -id " + id); },
                        [](const std::string& s) { return !has(s, "IsViewable"); },
                        std::chrono::seconds(15));
            if (!has(state, "IsViewable")) return true;
        }
        return false;
    }

    // The bus names of the items the tray hosts, as the watcher lists them
    // (":1.42/StatusNotifierItem").
    std::vector<std::string> trayItems() const {
        std::string answer =
            output(env() +
                   " gdbus call --session -d org.kde.StatusNotifierWatcher"
                   " -o /StatusNotifierWatcher -m org.freedesktop.DBus.Properties.Get"
                   " org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems");
        std::vector<std::string> items;
        std::regex quoted("'([^']+)'");
        for (auto it = std::sregex_iterator(answer.begin(), answer.end(), quoted);
             it != std::sregex_iterator(); ++it)
            items.push_back((*it)[1]);
        return items;
    }

    // What a screen reader sees of the programs on this desktop
    // (tests/support/AccessibleTree.h).
    std::vector<AccessibleElement> elements() const { return readAccessibleTree(bus_->setting()); }
    // The elements with the keyboard's focus, as a screen reader announces
    // them: one in each program's focused window.
    std::vector<AccessibleElement> focused() const {
        return readAccessibleTree(bus_->setting(), true);
    }
    // One line per element, for failure messages.
    std::string describe() const { return test::describe(elements()); }
    // The showing elements with this role and name, as the screen is now;
    // `role` empty takes any role.
    std::vector<AccessibleElement> shown(const std::string& role, const std::string& name) const {
        std::vector<AccessibleElement> found;
        for (const auto& e : elements())
            if ((role.empty() || e.role == role) && e.name == name && e.shows()) found.push_back(e);
        return found;
    }
    // A showing element with this role and name, waited for; `role` empty
    // takes any role.
    std::optional<AccessibleElement> find(const std::string& role, const std::string& name) const {
        std::optional<AccessibleElement> found;
        waitFor(
            [&] {
                auto list = shown(role, name);
                found = list.empty() ? std::nullopt : std::optional(list.front());
                return std::string(found ? "found" : "");
            },
            [](const std::string& s) { return !s.empty(); });
        return found;
    }

    // A screen reader's press on the showing push button named `name`
    // (its accessible action, no pointer): "pressed", or why not.
    std::string press(const std::string& name) const {
        return pressAccessible(bus_->setting(), name);
    }

    // A person's click in the middle of the element, or at a point.
    std::string click(const AccessibleElement& e, int button = 1) const {
        return click(e.x + e.width / 2, e.y + e.height / 2, button);
    }
    std::string click(int x, int y, int button = 1) const {
        return output(display_.env() + " xdotool mousemove --sync " + std::to_string(x) + " " +
                      std::to_string(y) + " click " + std::to_string(button));
    }
    std::string key(const std::string& keys) const {
        return output(display_.env() + " xdotool key " + keys);
    }

    // The whole screen as an X window dump; see readScreenshot.
    std::string screenshot(const std::filesystem::path& file) const {
        return output(display_.env() + " xwd -root -silent -out " + file.string());
    }

  private:
    // The settings every program of this desktop runs with.
    std::vector<std::string> sessionSettings() const {
        return {display_.setting(), "HOME=" + folder_.string(),
                "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                "XDG_CACHE_HOME=" + (folder_ / "cache").string(),
                "XDG_RUNTIME_DIR=" + (folder_ / "run").string()};
    }
    std::vector<std::string> command(const std::vector<std::string>& program) const {
        std::vector<std::string> argv = {"env", bus_->setting()};
        for (const auto& setting : sessionSettings()) argv.push_back(setting);
        argv.insert(argv.end(), program.begin(), program.end());
        return argv;
    }

    // A settings channel's file where xfconfd reads it, begun; the caller
    // writes its properties and the closing tag.
    std::ofstream xfconfChannel(const std::string& name) const {
        auto channels = folder_ / "config/xfce4/xfconf/xfce-perchannel-xml";
        std::filesystem::create_directories(channels);
        std::ofstream out(channels / (name + ".xml"));
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"" << name
            << "\" version=\"1.0\">\n";
        return out;
    }

    // One panel along the top: a spacer, then the tray. Written where
    // xfconfd reads it, so the panel asks no first-start question.
    void writePanelConfiguration(const Options& options) const {
        xfconfChannel("xfce4-panel")
            << "  <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
               "  <property name=\"panels\" type=\"array\">\n"
               "    <value type=\"int\" value=\"1\"/>\n"
               "    <property name=\"dark-mode\" type=\"bool\" value=\""
            << (options.darkPanel ? "true" : "false")
            << "\"/>\n"
               "    <property name=\"panel-1\" type=\"empty\">\n"
               "      <property name=\"position\" type=\"string\" value=\"p=6;x=0;y=0\"/>\n"
               "      <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
               "      <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
               "      <property name=\"size\" type=\"uint\" value=\""
            << options.panelSize
            << "\"/>\n"
               "      <property name=\"plugin-ids\" type=\"array\">\n"
               "        <value type=\"int\" value=\"1\"/>\n"
               "        <value type=\"int\" value=\"2\"/>\n"
               "      </property>\n"
               "    </property>\n"
               "  </property>\n"
               "  <property name=\"plugins\" type=\"empty\">\n"
               "    <property name=\"plugin-1\" type=\"string\" value=\"separator\">\n"
               "      <property name=\"expand\" type=\"bool\" value=\"true\"/>\n"
               "      <property name=\"style\" type=\"uint\" value=\"0\"/>\n"
               "    </property>\n"
               "    <property name=\"plugin-2\" type=\"string\" value=\"systray\">\n"
            << (options.trayIconSize > 0
                    ? "      <property name=\"icon-size\" type=\"uint\" value=\"" +
                          std::to_string(options.trayIconSize) + "\"/>\n"
                    : std::string())
            << "    </property>\n"
               "  </property>\n"
               "</channel>\n";
    }

    std::filesystem::path folder_;
    // Declared in starting order: they stop the other way round.
    XvfbDisplay display_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<Service> windowManager_;
    std::unique_ptr<Service> panel_;
    std::unique_ptr<Service> notifications_;
    std::string error_;
};

// A screen dump xwd wrote of a 24-bit TrueColor screen (three or four bytes
// a pixel) as rows of 0xRRGGBB; empty if it is not one.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline Screenshot readScreenshot(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](size_t index) -> uint32_t {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + index * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    Screenshot shot;
    if (data.size() < 100) return shot;
    const uint32_t headerSize = word(0), width = word(4), height = word(5), depth = word(3),
                   bytesPerPixel = word(11) / 8, bytesPerLine = word(12), byteOrder = word(7),
                   colours = word(19);
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (depth != 24 || width == 0 || (bytesPerPixel != 3 && bytesPerPixel != 4) ||
        bytesPerLine < width * bytesPerPixel || data.size() < start + size_t(bytesPerLine) * height)
        return shot;
    shot.width = int(width);
    shot.height = int(height);
    shot.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + start +
                            y * bytesPerLine + x * bytesPerPixel;
            // LSBFirst (0) keeps blue first, as x86 servers write.
            const unsigned char* rgb = p + (bytesPerPixel == 4 ? 1 : 0);
            shot.pixels[size_t(y) * width + x] =
                byteOrder == 0 ? uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]
                               : uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        }
    return shot;
}

// A window as the screen shows it: xwininfo's answer for it, and a
// screenshot of the whole screen read at the window's centre and at its four
// corners, `inset` pixels in (centre, top left, top right, bottom left,
// bottom right). A test waiting for the window repeats the reading and, when
// it gives up, prints the last one.
struct WindowOnScreen {
    std::string id;
    std::string info;     // xwininfo's answer
    bool mapped = false;  // "IsViewable"
    bool placed = false;  // the answer gave its place and size
    int left = 0, top = 0, width = 0, height = 0;
    int screenWidth = 0, screenHeight = 0;  // 0: no screenshot read
    std::vector<uint32_t> pixels;           // empty when the window is off the screenshot

    bool noneBlack() const {
        return pixels.size() == 5 && std::find(pixels.begin(), pixels.end(), 0u) == pixels.end();
    }
    std::string describe() const {
        std::ostringstream out;
        out << "window " << id << ": " << (mapped ? "mapped" : "not mapped (not IsViewable)");
        if (placed)
            out << ", " << width << "x" << height << " at " << left << "," << top;
        else
            out << ", no place or size in xwininfo's answer";
        if (screenWidth == 0)
            out << "; no screenshot read";
        else
            out << "; screen " << screenWidth << "x" << screenHeight;
        out << "; pixels read (centre, top left, top right, bottom left, bottom right):";
        if (pixels.empty()) out << " none";
        for (uint32_t pixel : pixels) {
            char hex[16];
            std::snprintf(hex, sizeof hex, " #%06x", unsigned(pixel));
            out << hex;
        }
        out << "\nxwininfo's last answer:\n" << info;
        return out.str();
    }
};

// One reading of window `id` on the display `displayEnv` names ("DISPLAY=:5"),
// its screenshot written to `shot`.
inline WindowOnScreen windowOnScreen(const std::string& displayEnv, const std::string& id,
                                     const std::filesystem::path& shot, int inset) {
    WindowOnScreen seen;
    seen.id = id;
    seen.info = output(displayEnv + " xwininfo -id " + id);
    seen.mapped = seen.info.find("IsViewable") != std::string::npos;
    std::smatch x, y, w, h;
    const std::string& info = seen.info;
    seen.placed = std::regex_search(info, x, std::regex("Absolute upper-left X: +(-?[0-9]+)")) &&
                  std::regex_search(info, y, std::regex("Absolute upper-left Y: +(-?[0-9]+)")) &&
                  std::regex_search(info, w, std::regex("Width: ([0-9]+)")) &&
                  std::regex_search(info, h, std::regex("Height: ([0-9]+)"));
    if (!seen.placed) return seen;
    seen.left = std::stoi(x[1]), seen.top = std::stoi(y[1]);
    seen.width = std::stoi(w[1]), seen.height = std::stoi(h[1]);
    output(displayEnv + " xwd -root -silent -out " + shot.string());
    const auto screen = readScreenshot(shot);
    seen.screenWidth = screen.width, seen.screenHeight = screen.height;
    const int left = seen.left + inset, top = seen.top + inset;
    const int right = seen.left + seen.width - 1 - inset,
              bottom = seen.top + seen.height - 1 - inset;
    if (screen.width == 0 || left < 0 || top < 0 || right >= screen.width ||
        bottom >= screen.height || right < left || bottom < top)
        return seen;
    seen.pixels = {screen.at((left + right) / 2, (top + bottom) / 2), screen.at(left, top),
                   screen.at(right, top), screen.at(left, bottom), screen.at(right, bottom)};
    return seen;
}

// Where the tray shows its one item: what differs from the panel's own
// colour in the panel's right half, on a screenshot written to `shot`;
// nothing while the panel or the item is not drawn.
inline std::optional<ScreenBox> trayItemBox(const XfceDesktop& desktop,
                                            const std::filesystem::path& shot) {
    const auto panel = desktop.windowBox(desktop.panelWindow());
    if (!panel || desktop.screenshot(shot) != "") return std::nullopt;
    const auto screen = readScreenshot(shot);
    if (screen.width < panel->x + panel->width || screen.height < panel->y + panel->height)
        return std::nullopt;
    const uint32_t background = screen.at(panel->x + 4, panel->y + panel->height / 2);
    auto differs = [](uint32_t a, uint32_t b) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24) return true;
        return false;
    };
    int left = screen.width, right = -1, top = screen.height, bottom = -1;
    for (int y = panel->y + 1; y < panel->y + panel->height - 1; ++y)
        for (int x = panel->x + panel->width / 2; x < panel->x + panel->width; ++x)
            if (differs(screen.at(x, y), background)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) return std::nullopt;
    return ScreenBox{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace pontil::test
