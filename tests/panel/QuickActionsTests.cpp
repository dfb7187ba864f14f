// The quick-action tiles by device, their subtitles, and what each does.
#include <gtest/gtest.h>

#include "Pontil/panel/QuickActionsPresenter.h"
#include "Pontil/ui/RelativeTime.h"
#include "tests/panel/RecordingPanelModel.h"

namespace pontil {
namespace {

using Actions = QuickActionsPresenter;
using std::chrono::seconds;

PanelDevice make(DeviceType type, PhoneFeatures features = PhoneFeatures::all(),
                 bool canRing = false) {
    PanelDevice d;
    d.id = "dev";
    d.name = "Device";
    d.type = type;
    d.pairState = PairState::paired;
    d.features = std::move(features);
    d.canRing = canRing;
    return d;
}

std::vector<std::string> titles(const std::vector<Actions::Tile>& tiles) {
    std::vector<std::string> out;
    for (const auto& t : tiles) out.push_back(t.title);
    return out;
}

TEST(QuickActionsTiles, SetsByTypeFeaturesRingAndSharing) {
    using F = PhoneFeature;
    using Titles = std::vector<std::string>;
    struct Case {
        const char* name;
        PanelDevice device;
        bool sharesFiles;
        Titles titles;
    } cases[] = {
        {"tv whatever its features",
         make(DeviceType::tv, PhoneFeatures::of({F::clipboard}), true),
         true,
         {"Remote", "Send file", "Open link"}},
        {"laptop with clipboard only",
         make(DeviceType::laptop, PhoneFeatures::of({F::clipboard})),
         true,
         {"Play sound", "Send file", "Clipboard"}},
        {"desktop without a list",
         make(DeviceType::desktop),
         false,
         {"Play sound", "Send file", "Clipboard", "Notifications"}},
        {"phone without a list",
         make(DeviceType::phone),
         false,
         {"Send file", "Clipboard", "Notifications", "Messages", "Call", "Mirror", "Photos"}},
        {"ringing phone that shares files",
         make(DeviceType::phone, PhoneFeatures::all(), true),
         true,
         {"Ring phone", "Send file", "Clipboard", "Notifications", "Messages", "Call", "Mirror",
          "Photos", "Files"}},
        {"tablet without messages",
         make(DeviceType::tablet, PhoneFeatures::of({F::photos, F::mirroring})),
         false,
         {"Send file", "Mirror", "Photos"}},
        {"phone with an empty list",
         make(DeviceType::phone, PhoneFeatures::of({}), true),
         false,
         {"Ring phone", "Send file"}},
    };
    for (const Case& c : cases) {
        Actions::Context context;
        context.sharesFiles = c.sharesFiles;
        EXPECT_EQ(titles(Actions::tiles(c.device, context)), c.titles) << c.name;
    }
}

TEST(QuickActionsTiles, IconsAndHighlight) {
    Actions::Context context;
    context.sharesFiles = true;
    const auto tiles = Actions::tiles(make(DeviceType::phone, PhoneFeatures::all(), true), context);
    std::vector<Lucide::Value> icons;
    for (const auto& t : tiles) icons.push_back(t.icon);
    EXPECT_EQ(icons,
              (std::vector<Lucide::Value>{Lucide::volume2, Lucide::fileUp, Lucide::clipboard,
                                          Lucide::bellRing, Lucide::messageSquare, Lucide::phone,
                                          Lucide::cast, Lucide::images, Lucide::folderOpen}));
    EXPECT_EQ(tiles.back().subtitle, "In Files");

    context.mirrorsNotifications = false;
    for (const auto& t : Actions::tiles(make(DeviceType::laptop), context)) {
        // Only the notifications tile follows the mirroring setting.
        EXPECT_EQ(t.isOn, t.action != Actions::Action::notifications) << t.title;
        if (t.action == Actions::Action::notifications) {
            EXPECT_EQ(t.icon, Lucide::bellOff);
        }
    }
    const auto tv = Actions::tiles(make(DeviceType::tv), context);
    EXPECT_EQ(tv[0].icon, Lucide::gamepad2);
    EXPECT_EQ(tv[2].icon, Lucide::link);
    EXPECT_EQ(tv[2].subtitle, "From your clipboard");
}

TEST(QuickActionsSubtitles, UnreadClipboardAndNotifications) {
    EXPECT_EQ(Actions::unreadText(0), "Your texts");
    EXPECT_EQ(Actions::unreadText(1), "1 unread");

    const RelativeTime::Date now{std::chrono::hours(24 * 365 * 50)};
    EXPECT_EQ(Actions::clipboardText(std::nullopt, now), "Send it now");
    EXPECT_EQ(Actions::clipboardText(now - seconds(44), now), "Synced just now");
    const std::string later = Actions::clipboardText(now - seconds(45), now);
    EXPECT_EQ(later, "Synced " + RelativeTime::text(now - seconds(45), now));
    EXPECT_NE(later, "Synced just now");

    EXPECT_EQ(Actions::notificationsText(false, 12), "Paused");
    EXPECT_EQ(Actions::notificationsText(true, 0), "On");
    EXPECT_EQ(Actions::notificationsText(true, 12), "12 today");

    // The tiles carry them.
    Actions::Context context;
    context.unreadCount = 3;
    context.notificationsToday = 12;
    context.now = now;
    context.clipboardSyncedAt = now - seconds(10);
    std::vector<std::string> subtitles;
    for (const auto& t : Actions::tiles(make(DeviceType::phone), context))
        subtitles.push_back(t.subtitle);
    EXPECT_EQ(subtitles, (std::vector<std::string>{"", "Synced just now", "12 today", "3 unread",
                                                   "", "", ""}));
}

TEST(QuickActionsRun, EachTileCallsItsMemberWithTheDeviceId) {
    using A = Actions::Action;
    using Calls = std::vector<std::string>;
    struct Case {
        A action;
        Calls calls;
    } cases[] = {
        {A::playSound, {"ring dev"}},
        {A::ringPhone, {"ring dev"}},
        {A::sendFile, {"chooseFiles dev"}},
        {A::clipboard, {"sendClipboard dev"}},
        {A::notifications, {"mirrorsNotifications off"}},
        {A::messages, {"openWindow messages"}},
        {A::call, {"openWindow messages", "showsDialer true"}},
        {A::mirror, {"mirror dev"}},
        {A::photos, {"openWindow photos"}},
        {A::files, {"openPhoneDrive dev"}},
        {A::remote, {"showRemote dev"}},
        {A::openLink, {"sendText https://example.org/a to dev"}},
    };
    for (const Case& c : cases) {
        test::RecordingPanelModel model;
        model.pasteboard = "https://example.org/a";
        Actions::run(c.action, model, "dev");
        EXPECT_EQ(model.calls, c.calls) << int(c.action);
    }
}

TEST(QuickActionsRun, NotificationsTwiceReturnsAndStoresEachTimeOpenLinkNeedsText) {
    test::RecordingPanelModel model;
    Actions::run(Actions::Action::notifications, model, "dev");
    Actions::run(Actions::Action::notifications, model, "dev");
    EXPECT_TRUE(model.mirrors);
    EXPECT_EQ(model.calls,
              (std::vector<std::string>{"mirrorsNotifications off", "mirrorsNotifications on"}));

    model.calls.clear();
    model.pasteboard.reset();
    Actions::run(Actions::Action::openLink, model, "dev");
    EXPECT_TRUE(model.calls.empty());
}

}  // namespace
}  // namespace pontil
