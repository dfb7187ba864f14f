#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/XfceDesktop.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using test::PontilProcess;

// One picture of the status item as the tray gets it: ARGB, one word a pixel.
struct TrayPixmap {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// The item's IconPixmap as gdbus prints it: "[(16, 16, [byte 0xff, 0x00,
// ...]), ...]", each pixel four bytes A, R, G, B in network order.
std::vector<TrayPixmap> parsePixmaps(const std::string& text) {
    // Read by hand: std::regex recurses per character and overflows the
    // stack on the long byte lists.
    std::vector<TrayPixmap> list;
    size_t at = 0;
    while ((at = text.find('(', at)) != std::string::npos) {
        TrayPixmap pixmap;
        char* end = nullptr;
        pixmap.width = int(std::strtol(text.c_str() + at + 1, &end, 10));
        if (end == text.c_str() + at + 1 || std::strncmp(end, ", ", 2) != 0) {
            ++at;
            continue;
        }
        const char* next = end + 2;
        pixmap.height = int(std::strtol(next, &end, 10));
        const size_t open = text.find('[', size_t(end - text.c_str()));
        const size_t close = text.find(']', open);
        if (open == std::string::npos || close == std::string::npos) break;
        std::vector<uint8_t> bytes;
        for (size_t hex = text.find("0x", open); hex < close; hex = text.find("0x", hex + 2))
            bytes.push_back(uint8_t(std::strtoul(text.c_str() + hex + 2, nullptr, 16)));
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            pixmap.argb.push_back(uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 |
                                  uint32_t(bytes[i + 2]) << 8 | bytes[i + 3]);
        list.push_back(std::move(pixmap));
        at = close;
    }
    return list;
}

double luminance(uint32_t rgb) {
    auto channel = [](uint32_t v) {
        double c = double(v & 0xFF) / 255;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

// The contrast ratio of two colours, 1 to 21.
double contrast(uint32_t a, uint32_t b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The median contrast with `panel` of the pixels the picture covers (alpha
// at least half), each laid over the panel as the tray draws it.
double medianContrast(const TrayPixmap& pixmap, uint32_t panel) {
    std::vector<double> ratios;
    for (uint32_t pixel : pixmap.argb) {
        const uint32_t alpha = pixel >> 24;
        if (alpha < 128) continue;
        uint32_t over = 0;
        for (int shift : {16, 8, 0}) {
            const uint32_t c = (pixel >> shift) & 0xFF, p = (panel >> shift) & 0xFF;
            over |= ((c * alpha + p * (255 - alpha)) / 255) << shift;
        }
        ratios.push_back(contrast(over, panel));
    }
    if (ratios.empty()) return 0;
    std::nth_element(ratios.begin(), ratios.begin() + long(ratios.size() / 2), ratios.end());
    return ratios[ratios.size() / 2];
}

struct Look {
    const char* name;
    bool dark;
};

// The program on an Xfce desktop, its status item in xfce4-panel's tray,
// on the panel's light look and on its dark one.
class DesktopSessionTray : public testing::TestWithParam<Look> {
  protected:
    void SetUp() override {
        if (auto tool = test::XfceDesktop::missing(); !tool.empty())
            PONTIL_SKIP() << tool << " is not installed";
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create a network namespace (root and iproute2 needed): "
                          << namespaces.error();
    }

    // The desktop, then the program on it. Use with ASSERT_NO_FATAL_FAILURE.
    void start(test::XfceDesktop::Options look) {
        desktop = std::make_unique<test::XfceDesktop>(folder.path() / "desktop", look);
        ASSERT_EQ(desktop->error(), "");
        PontilProcess::Options options;
        options.program = PONTIL_PROGRAM;
        options.netns = namespaces.name(0);
        options.hostName = "tray";
        options.home = folder.path() / "home";
        options.environment = {"QT_QPA_PLATFORM=xcb"};
        for (const auto& setting : desktop->programSettings())
            options.environment.push_back(setting);
        program = std::make_unique<PontilProcess>(options);
        program->start();
    }

    // The program's item as the tray's watcher lists it ("NAME/PATH" or
    // "NAME"), waited for.
    std::string item() {
        std::string found;
        test::waitUntil({program.get()}, [&] {
            auto items = desktop->trayItems();
            if (!items.empty()) found = items.front();
            return !found.empty();
        });
        return found;
    }

    // A property of the item, as gdbus prints it.
    std::string property(const std::string& registered, const std::string& name) {
        auto slash = registered.find('/');
        std::string service = registered.substr(0, slash);
        std::string path =
            slash == std::string::npos ? "/StatusNotifierItem" : registered.substr(slash);
        return test::output(desktop->env() + " gdbus call --session -d " + service + " -o " + path +
                            " -m org.freedesktop.DBus.Properties.Get" +
                            " org.kde.StatusNotifierItem " + name);
    }

    test::NetworkNamespaces namespaces{1};
    test::TempFolder folder;
    std::unique_ptr<test::XfceDesktop> desktop;
    std::unique_ptr<PontilProcess> program;
};

// The tray gets the icon under its name and at every size it may ask for;
// the sizes a 22 and a 48 px panel ask for stand 3:1 apart from the
// panel's own colour; and on the screen the tray shows it at the size it
// was set to draw icons at.
TEST_P(DesktopSessionTray, TheItemShowsAtTheTraysSizeAndStandsOutFromThePanel) {
    constexpr int kTraySize = 32;
    ASSERT_NO_FATAL_FAILURE(start({.screen = "1280x800x24",
                                   .panelSize = 40,
                                   .darkPanel = GetParam().dark,
                                   .trayIconSize = kTraySize}));
    const std::string registered = item();
    ASSERT_FALSE(registered.empty()) << program->transcript();
    EXPECT_FALSE(program->logged("No system tray here")) << program->transcript();

    EXPECT_TRUE(test::has(property(registered, "IconName"), "'com.varnholt.pontil-status'"))
        << property(registered, "IconName");
    const auto pixmaps = parsePixmaps(property(registered, "IconPixmap"));
    std::vector<int> sizes;
    for (const auto& p : pixmaps) {
        EXPECT_EQ(p.width, p.height);
        EXPECT_EQ(p.argb.size(), size_t(p.width) * size_t(p.height));
        sizes.push_back(p.width);
    }
    for (int wanted : {16, 22, 24, 32, 48, 64})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), wanted), sizes.end()) << wanted;

    // The tray's strip of the panel: everything in it that is not the
    // panel's colour is the item (the only one), once it is drawn.
    const fs::path shot = folder.path() / (std::string("tray-") + GetParam().name + ".xwd");
    test::ScreenBox icon{};
    test::waitUntil({program.get()}, [&] {
        const auto found = test::trayItemBox(*desktop, shot);
        if (found) icon = *found;
        return found && std::abs(icon.width - kTraySize) <= 1 &&
               std::abs(icon.height - kTraySize) <= 1;
    });
    // The panel's own colour, beside the item on the same screenshot.
    const auto panel = desktop->windowBox(desktop->panelWindow());
    ASSERT_TRUE(panel);
    const auto screen = test::readScreenshot(shot);
    ASSERT_GT(screen.width, panel->x + 4);
    const uint32_t background = screen.at(panel->x + 4, panel->y + panel->height / 2);
    EXPECT_NEAR(icon.width, kTraySize, 1) << "icon at " << icon.x << "," << icon.y;
    EXPECT_NEAR(icon.height, kTraySize, 1);
    EXPECT_GT(contrast(background, GetParam().dark ? 0xFFFFFF : 0x000000),
              contrast(background, GetParam().dark ? 0x000000 : 0xFFFFFF))
        << std::hex << background << " is not a " << GetParam().name << " panel";

    for (int size : {22, 48}) {
        auto found = std::find_if(pixmaps.begin(), pixmaps.end(),
                                  [&](const TrayPixmap& p) { return p.width == size; });
        ASSERT_NE(found, pixmaps.end()) << size;
        EXPECT_GE(medianContrast(*found, background), 3.0)
            << size << " px on " << std::hex << background;
    }
}

INSTANTIATE_TEST_SUITE_P(Panel, DesktopSessionTray,
                         testing::Values(Look{"light", false}, Look{"dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pontil
