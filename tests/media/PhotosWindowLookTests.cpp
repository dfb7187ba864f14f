#include <gtest/gtest.h>

#include "Pontil/media/PhotoViewerLook.h"
#include "Pontil/media/PhotosWindowLook.h"

namespace pontil {
namespace {

constexpr const char* kPhone = "phone-1";
using Ids = std::set<int64_t>;
using Files = std::map<int64_t, std::filesystem::path>;

PhonePhoto item(int64_t id, std::string mime = "image/jpeg") {
    PhonePhoto p;
    p.id = id;
    p.name = "IMG_" + std::to_string(id) + ".jpg";
    p.date = 1'700'000'000'000 - id * 1000;
    p.mimeType = std::move(mime);
    return p;
}

// A store bound to a phone and holding `count` photos, with its sends kept.
struct WindowBench {
    explicit WindowBench(int count = 0, bool more = true)
        : store(nullptr, std::make_shared<PhotoCalendar>("en_US", "UTC")) {
        store.send = [this](const NetworkPacket& packet) {
            sent.push_back(packet);
            return true;
        };
        store.attach(kPhone);
        std::vector<PhonePhoto> page;
        for (int i = 1; i <= count; ++i) page.push_back(item(i));
        if (count) store.ingest({page, more}, kPhone);
        sent.clear();
    }
    size_t requests() const {
        size_t n = 0;
        for (const auto& p : sent) n += Photos::request(p).has_value();
        return n;
    }
    PhotosStore store;
    std::vector<NetworkPacket> sent;
};

TEST(PhotosWindowColumns, StayBetweenTheSizeAndItsWidestAtEveryWidth) {
    for (double size : {88.0, 132.0, 220.0}) {
        for (double width = size; width <= 1600; width += 7) {
            auto columns = PhotosWindowLook::columns(width, size);
            SCOPED_TRACE(testing::Message() << "size " << size << " width " << width);
            EXPECT_GE(columns.width, size);
            EXPECT_LE(columns.width, size * 1.4 + 1e-9);
            EXPECT_LE(columns.count * columns.width + (columns.count - 1) * 4, width + 1e-9);
        }
    }
    // An 860-point window, less its 24 points of padding, holds eight
    // columns of 88 and three of 220.
    EXPECT_EQ(PhotosWindowLook::columns(836, 88).count, 9);
    EXPECT_EQ(PhotosWindowLook::columns(812, 88).count, 8);
    EXPECT_EQ(PhotosWindowLook::columns(812, 220).count, 3);
    // Narrower than one column: one column of the least size.
    EXPECT_EQ(PhotosWindowLook::columns(50, 88), (PhotosWindowLook::Columns{1, 88}));
}

// Tiles are placed by their place in the list, so a repeated id and a month
// split in two stay apart.
TEST(PhotosWindowRows, SplitEachMonthRunIntoRowsOfTheColumnCount) {
    PhotosStore::Month a{"2024-3", "March 2024", {item(1), item(2), item(3)}, 0};
    PhotosStore::Month b{"2024-2", "February 2024", {item(4)}, 3};
    PhotosStore::Month c{"2024-3", "March 2024", {item(4), item(6)}, 4};
    using Row = PhotosWindowLook::Row;
    EXPECT_EQ(PhotosWindowLook::rows({a, b, c}, 2),
              (std::vector<Row>{{0, {0, 1}}, {0, {2}}, {1, {3}}, {2, {4, 5}}}));
    EXPECT_TRUE(PhotosWindowLook::rows({}, 4).empty());
}

// The arrows over a month of three beside a month of four (rows 0 1 2 |
// 3 4 5 6), then a row of one (7): across runs on through the rows, down
// keeps the column or takes a shorter row's last tile, the edges stop.
TEST(PhotosWindowArrows, MoveAcrossRowsAndKeepTheColumnDown) {
    using Row = PhotosWindowLook::Row;
    using Spot = PhotosWindowLook::Spot;
    const std::vector<Row> rows{{0, {0, 1, 2}}, {1, {3, 4, 5, 6}}, {1, {7}}};
    struct Case {
        std::optional<size_t> from;
        int across, down;
        std::optional<Spot> to;
    } cases[] = {
        {std::nullopt, 1, 0, Spot{0, 0}},  // nothing reached yet: the first tile
        {std::nullopt, 0, -1, Spot{0, 0}},
        {42, 0, 1, Spot{0, 0}},  // a place no longer shown
        {0, 1, 0, Spot{0, 1}},
        {2, 1, 0, Spot{1, 3}},   // on into the next row
        {3, -1, 0, Spot{0, 2}},  // back to the end of the row above
        {0, -1, 0, std::nullopt},
        {7, 1, 0, std::nullopt},
        {1, 0, 1, Spot{1, 4}},
        {6, 0, -1, Spot{0, 2}},  // the shorter row's last tile
        {5, 0, 1, Spot{2, 7}},
        {1, 0, -1, std::nullopt},
        {7, 0, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << (c.from ? int(*c.from) : -1) << " by "
                                        << c.across << "," << c.down);
        auto to = PhotosWindowLook::beside(rows, c.from, c.across, c.down);
        ASSERT_EQ(to.has_value(), c.to.has_value());
        if (to) {
            EXPECT_EQ(to->row, c.to->row);
            EXPECT_EQ(to->place, c.to->place);
        }
    }
    EXPECT_FALSE(PhotosWindowLook::beside({}, std::nullopt, 1, 0));
}

TEST(PhotosWindowSelection, ClicksFollowTheSelectionRules) {
    using Set = std::set<int64_t>;
    struct Case {
        const char* name;
        Set before;
        int64_t id;
        bool adding;
        Set after;
    } cases[] = {
        {"the_only_selected_tile_deselects", {3}, 3, false, {}},
        {"another_tile_becomes_the_only_one", {3, 4}, 5, false, {5}},
        {"a_selected_one_of_several_becomes_the_only_one", {3, 4}, 3, false, {3}},
        {"ctrl_or_shift_adds", {3}, 5, true, {3, 5}},
        {"ctrl_or_shift_removes_without_touching_others", {3, 5}, 3, true, {5}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotosWindowLook::toggle(c.before, c.id, c.adding), c.after) << c.name;
}

TEST(PhotosWindowTexts, EmptyStatesAndSubtitle) {
    WindowBench none;
    none.store.detach(kPhone);
    EXPECT_EQ(PhotosWindowLook::emptyText(none.store), "Connect your phone to see its photos");
    EXPECT_EQ(PhotosWindowLook::emptyIcon(none.store), Lucide::unplug);

    WindowBench waiting;
    waiting.store.loadMore();
    EXPECT_EQ(PhotosWindowLook::emptyText(waiting.store), "Loading your photos…");
    EXPECT_EQ(PhotosWindowLook::emptyIcon(waiting.store), Lucide::images);
    EXPECT_EQ(PhotosWindowLook::subtitle(waiting.store), "");

    WindowBench nothing;
    nothing.store.ingest({{}, false}, kPhone);
    EXPECT_EQ(PhotosWindowLook::emptyText(nothing.store),
              "No photos yet. Allow photo access in Pontil on your phone.");

    WindowBench some(40, true), all(40, false);
    EXPECT_EQ(PhotosWindowLook::subtitle(some.store), "40+ items");
    EXPECT_EQ(PhotosWindowLook::subtitle(all.store), "40 items");
    some.store.selection = Ids{1, 2, 3};
    EXPECT_EQ(PhotosWindowLook::subtitle(some.store), "3 selected");
}

TEST(PhotosWindowToolbar, EnablingFollowsSelectionPhoneAndViewer) {
    WindowBench b(3, false);
    EXPECT_FALSE(PhotosWindowLook::canView(b.store));
    EXPECT_FALSE(PhotosWindowLook::canDownload(b.store));
    EXPECT_TRUE(PhotosWindowLook::canRefresh(b.store));

    b.store.selection = Ids{1, 2};
    EXPECT_FALSE(PhotosWindowLook::canView(b.store));
    PhotosWindowLook::view(b.store);  // Space with two selected
    EXPECT_FALSE(*b.store.viewing);
    EXPECT_TRUE(PhotosWindowLook::canDownload(b.store));

    b.store.selection = Ids{2};
    EXPECT_TRUE(PhotosWindowLook::canView(b.store));
    PhotosWindowLook::view(b.store);
    EXPECT_EQ(*b.store.viewing, 2);
    EXPECT_FALSE(PhotosWindowLook::canView(b.store));  // already viewed

    b.store.detach(kPhone);
    EXPECT_FALSE(PhotosWindowLook::canRefresh(b.store));
    EXPECT_FALSE(PhotosWindowLook::canDownload(b.store));
}

TEST(PhotosWindowTiles, BadgesIconsAndTooltip) {
    // A tile both selected and downloading shows the download badge.
    EXPECT_EQ(PhotosWindowLook::badge(true, true), Lucide::arrowDownToLine);
    EXPECT_EQ(PhotosWindowLook::badge(false, true), Lucide::arrowDownToLine);
    EXPECT_EQ(PhotosWindowLook::badge(true, false), Lucide::check);
    EXPECT_FALSE(PhotosWindowLook::badge(false, false));
    EXPECT_EQ(PhotosWindowLook::placeholderIcon(item(1, "video/mp4")), Lucide::video);
    EXPECT_EQ(PhotosWindowLook::placeholderIcon(item(1)), Lucide::image);
    PhotoCalendar utc("en_US", "UTC");
    PhonePhoto p = item(0);
    p.date = 1'700'000'000'000;
    EXPECT_EQ(PhotosWindowLook::tileTip(p, utc), "IMG_0.jpg\nNov 14, 2023, 10:13\u202fPM");
}

TEST(PhotosWindowPaging, RequestsComeFromTheWindowOnlyWhenNeeded) {
    WindowBench held(40, true);
    PhotosWindowLook::shown(held.store);
    EXPECT_EQ(held.requests(), 0u) << "opening with photos held";
    PhotosWindowLook::tileShown(held.store, 38);
    EXPECT_EQ(held.requests(), 0u);
    PhotosWindowLook::tileShown(held.store, 39);
    EXPECT_EQ(held.requests(), 1u) << "the last tile";

    WindowBench empty;
    PhotosWindowLook::shown(empty.store);
    EXPECT_EQ(empty.requests(), 1u);

    WindowBench refreshed(40, false);
    refreshed.store.selection = Ids{4};
    PhotosWindowLook::refresh(refreshed.store);
    EXPECT_TRUE(refreshed.store.photos->empty());
    EXPECT_EQ(PhotosWindowLook::emptyText(refreshed.store), "Loading your photos…");
    ASSERT_EQ(refreshed.sent.size(), 1u);
    EXPECT_FALSE(Photos::request(refreshed.sent[0])->before);
}

using Preview = PhotoViewerLook::Preview;

TEST(PhotoViewerPreview, StatesAndNotices) {
    WindowBench b(3, false);
    b.store.ingest({{item(4, "video/mp4")}, false}, kPhone);
    const auto photo = item(1), video = item(4, "video/mp4");
    struct Case {
        const char* name;
        std::function<void(PhotosStore&)> arrange;
        PhonePhoto shown;
        Preview state;
        std::string notice;
        double blur;
    } cases[] = {
        {"waiting_photo", [](PhotosStore&) {}, photo, Preview::waiting, "Loading photo…", 6},
        {"waiting_video", [](PhotosStore&) {}, video, Preview::waiting, "Loading video…", 6},
        {"failed_photo", [](PhotosStore& s) { s.failedPreviews = Ids{1}; }, photo, Preview::failed,
         "Couldn't get this photo from your phone", 0},
        {"failed_video", [](PhotosStore& s) { s.failedPreviews = Ids{4}; }, video, Preview::failed,
         "Couldn't get this video from your phone", 0},
        {"ready_image",
         [](PhotosStore& s) {
             s.previews = Files{{1, "/p/1.jpg"}};
         },
         photo, Preview::image, "", 0},
        {"ready_video",
         [](PhotosStore& s) {
             s.previews = Files{{4, "/p/4.mp4"}};
         },
         video, Preview::video, "", 0},
    };
    for (const auto& c : cases) {
        b.store.previews = Files{};
        b.store.failedPreviews = Ids{};
        c.arrange(b.store);
        auto state = PhotoViewerLook::preview(b.store, c.shown);
        EXPECT_EQ(state, c.state) << c.name;
        EXPECT_EQ(PhotoViewerLook::notice(state, c.shown), c.notice) << c.name;
        EXPECT_EQ(PhotoViewerLook::thumbnailBlur(state), c.blur) << c.name;
    }
}

TEST(PhotoViewerSteps, StopAtTheEndsAndSkipWaitingForAStoredPreview) {
    WindowBench b(3, false);
    b.store.open(1);
    EXPECT_FALSE(PhotoViewerLook::canStep(b.store, -1));
    PhotoViewerLook::step(b.store, -1);
    EXPECT_EQ(*b.store.viewing, 1);

    // Opening 1 fetched 2 ahead; it arrives before the step.
    b.store.ingestPreview(2, "/p/2.jpg", kPhone);
    b.sent.clear();
    PhotoViewerLook::step(b.store, 1);
    EXPECT_EQ(*b.store.viewing, 2);
    EXPECT_EQ(PhotoViewerLook::preview(b.store, item(2)), Preview::image);
    ASSERT_EQ(b.sent.size(), 1u);  // only 3, ahead, is asked for
    EXPECT_EQ(Photos::download(b.sent[0])->id, 3);

    PhotoViewerLook::step(b.store, 1);
    EXPECT_FALSE(PhotoViewerLook::canStep(b.store, 1));
    PhotoViewerLook::step(b.store, 1);
    EXPECT_EQ(*b.store.viewing, 3);
    PhotoViewerLook::close(b.store);
    EXPECT_FALSE(*b.store.viewing);
    EXPECT_FALSE(PhotoViewerLook::canStep(b.store, 1));
}

TEST(PhotoViewerSteps, ALastPhotoStepsOnOnceTheNextPageArrives) {
    WindowBench b(6, true);
    b.store.open(6);  // among the last five: asks for the next page
    EXPECT_FALSE(PhotoViewerLook::canStep(b.store, 1));
    b.store.ingest({{item(7)}, false}, kPhone);
    EXPECT_TRUE(PhotoViewerLook::canStep(b.store, 1));
}

TEST(PhotoViewerDownload, DisabledWhileRunningOrWithoutAPhone) {
    WindowBench b(2, false);
    const auto photo = item(1);
    EXPECT_TRUE(PhotoViewerLook::canDownload(b.store, photo));
    PhotoViewerLook::download(b.store, photo);
    PhotoViewerLook::download(b.store, photo);
    EXPECT_EQ(b.sent.size(), 1u) << "a second click cannot ask twice";
    EXPECT_TRUE(PhotoViewerLook::downloadRunning(b.store, photo));
    EXPECT_FALSE(PhotoViewerLook::canDownload(b.store, photo));
    b.store.detach(kPhone);
    EXPECT_FALSE(PhotoViewerLook::canDownload(b.store, item(2)));
}

TEST(PhotoViewerRetry, AskesAgainOrFailsAgainWithoutAPhone) {
    WindowBench b(1, false);
    b.store.fetchPreview(1);
    b.store.ingestPreview(1, std::nullopt, kPhone);
    b.sent.clear();
    PhotoViewerLook::retry(b.store, item(1));
    EXPECT_EQ(PhotoViewerLook::preview(b.store, item(1)), Preview::waiting);
    EXPECT_EQ(b.sent.size(), 1u);

    b.store.ingestPreview(1, std::nullopt, kPhone);
    b.store.send = nullptr;
    PhotoViewerLook::retry(b.store, item(1));
    EXPECT_EQ(PhotoViewerLook::preview(b.store, item(1)), Preview::failed);
}

TEST(PhotoViewerDate, ShowsTheLongDateInTheZone) {
    PhonePhoto p = item(0);
    p.date = 1'700'000'000'000;
    EXPECT_EQ(PhotoViewerLook::dateText(p, PhotoCalendar("en_US", "UTC")),
              "November 14, 2023 at 10:13\u202fPM");
    EXPECT_EQ(PhotoViewerLook::dateText(p, PhotoCalendar("en_US", "Asia/Tokyo")),
              "November 15, 2023 at 7:13\u202fAM");
}

TEST(PhotoViewerZoom, PinchDragAndDoubleClick) {
    struct Step {
        const char* what;
        std::function<void(ZoomPan&)> run;
        double zoom, x, y;
    };
    const std::vector<Step> steps = {
        {"drag at 1.0 does not move", [](ZoomPan& z) { z.dragChanged(30, 40); }, 1.0, 0, 0},
        {"pinch below 1 stays at 1", [](ZoomPan& z) { z.pinchChanged(0.5); }, 1.0, 0, 0},
        {"pinch to 3", [](ZoomPan& z) { z.pinchChanged(3); }, 3.0, 0, 0},
        {"pinch ends", [](ZoomPan& z) { z.pinchEnded(); }, 3.0, 0, 0},
        {"drag moves when zoomed", [](ZoomPan& z) { z.dragChanged(30, 40); }, 3.0, 30, 40},
        {"drag ends", [](ZoomPan& z) { z.dragEnded(); }, 3.0, 30, 40},
        {"a second drag adds", [](ZoomPan& z) { z.dragChanged(-10, 5); }, 3.0, 20, 45},
        {"pinch beyond 6 stays at 6", [](ZoomPan& z) { z.pinchChanged(4); }, 6.0, 20, 45},
        {"double click at 6 returns and centres", [](ZoomPan& z) { z.doubleClick(); }, 1.0, 0, 0},
        {"double click at 1 zooms to 2.5", [](ZoomPan& z) { z.doubleClick(); }, 2.5, 0, 0},
        {"pinch down to 1 ...", [](ZoomPan& z) { z.pinchChanged(0.1); }, 1.0, 0, 0},
        {"... recentres when it ends there",
         [](ZoomPan& z) {
             z.x = 12;
             z.pinchEnded();
         },
         1.0, 0, 0},
    };
    ZoomPan zoom;
    for (const auto& step : steps) {
        step.run(zoom);
        EXPECT_DOUBLE_EQ(zoom.zoom, step.zoom) << step.what;
        EXPECT_DOUBLE_EQ(zoom.x, step.x) << step.what;
        EXPECT_DOUBLE_EQ(zoom.y, step.y) << step.what;
    }
    ZoomPan slight;
    slight.pinchChanged(1.2);
    slight.pinchEnded();
    slight.doubleClick();
    EXPECT_DOUBLE_EQ(slight.zoom, 1.0);
}

}  // namespace
}  // namespace pontil
