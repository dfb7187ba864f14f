#include <gtest/gtest.h>

#include <cstdlib>

#include "Pontil/media/PhotosStore.h"
#include "Pontil/platform/fake/FakeImageReader.h"

namespace pontil {
namespace photos_store_tests {
namespace {

constexpr const char* kPhone = "phone-1";

PhonePhoto photo(int64_t id, int64_t date = 1'700'000'000'000, std::string mime = "image/jpeg") {
    PhonePhoto p;
    p.id = id;
    p.name = "IMG_" + std::to_string(id) + ".jpg";
    p.date = date;
    p.mimeType = std::move(mime);
    return p;
}

// Photos 1..count, newest first, one second apart.
std::vector<PhonePhoto> photosUpTo(int count) {
    std::vector<PhonePhoto> all;
    for (int i = 1; i <= count; ++i) all.push_back(photo(i, 1'700'000'000'000 - i * 1000));
    return all;
}

// What the store sent, in a short form: "request", "request before=N",
// "preview N", "download N".
std::string described(const NetworkPacket& packet) {
    if (auto r = Photos::request(packet))
        return r->count != 40 ? "bad count"
               : r->before    ? "request before=" + std::to_string(*r->before)
                              : "request";
    if (auto d = Photos::download(packet))
        return (d->preview ? "preview " : "download ") + std::to_string(d->id);
    return packet.type;
}

// A store bound to a phone, whose sends are recorded and answered with
// `sends`; thumbnails checked by the PNG-signature reader.
struct StoreBench {
    StoreBench() : store(std::make_shared<FakeImageReader>(), utc()) {
        store.send = [this](const NetworkPacket& packet) {
            sent.push_back(described(packet));
            return sends;
        };
    }
    static std::shared_ptr<const PhotoCalendar> utc() {
        return std::make_shared<PhotoCalendar>("en_US", "UTC");
    }
    void page(std::vector<PhonePhoto> photos, bool more, const std::string& from = kPhone) {
        store.ingest(Photos::Page{std::move(photos), more}, from);
    }
    std::vector<int64_t> ids() const {
        std::vector<int64_t> out;
        for (const auto& p : *store.photos) out.push_back(p.id);
        return out;
    }

    PhotosStore store;
    std::vector<std::string> sent;
    bool sends = true;
};

struct StoreCase {
    const char* name;
    std::function<void(StoreBench&)> run;
    std::vector<std::string> sent;
    std::function<void(const StoreBench&)> check = nullptr;
};
void PrintTo(const StoreCase& c, std::ostream* out) {
    *out << c.name;
}
class PhotosStorePaging : public ::testing::TestWithParam<StoreCase> {};

TEST_P(PhotosStorePaging, SendsWhatTheLibraryNeeds) {
    StoreBench bench;
    GetParam().run(bench);
    EXPECT_EQ(bench.sent, GetParam().sent);
    if (GetParam().check) GetParam().check(bench);
}

const StoreCase kStoreCases[] = {
    {"first_request_has_no_before",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.store.loadMore();
     },
     {"request"},
     [](const StoreBench& b) { EXPECT_TRUE(*b.store.loading); }},
    {"next_request_continues_before_the_last_date",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.store.loadMore();
         b.page({photo(1, 1'800'000'000'000), photo(2, 1'700'000'000'000)}, true);
         b.store.loadMore();
     },
     {"request", "request before=1700000000000"}},
    {"a_page_of_known_photos_ends_paging",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.store.loadMore();
         b.page({photo(1), photo(2)}, true);
         b.store.loadMore();
         b.page({photo(2), photo(1)}, true);
         b.store.loadMore();
     },
     {"request", "request before=1700000000000"},
     [](const StoreBench& b) {
         EXPECT_FALSE(*b.store.more);
         EXPECT_FALSE(*b.store.loading);
         EXPECT_EQ(b.ids(), (std::vector<int64_t>{1, 2}));
     }},
    {"a_repeated_id_inside_one_page_is_kept_twice",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.page({photo(1), photo(4), photo(4)}, true);
     },
     {},
     [](const StoreBench& b) {
         EXPECT_EQ(b.ids(), (std::vector<int64_t>{1, 4, 4}));
     }},
    {"no_request_while_one_is_outstanding",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.store.loadMore();
         b.store.loadMore();
     },
     {"request"}},
    {"no_request_once_the_phone_has_no_more",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.page({photo(1)}, false);
         b.store.loadMore();
     },
     {}},
    {"no_request_without_a_phone", [](StoreBench& b) { b.store.loadMore(); }, {}},
    {"an_unsent_request_leaves_loading_off_to_try_again",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.sends = false;
         b.store.loadMore();
         b.sends = true;
         b.store.loadMore();
     },
     {"request", "request"}},
    {"attaching_the_same_phone_again_keeps_its_photos",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.page({photo(1)}, true);
         b.store.detach(kPhone);
         b.store.attach(kPhone);
     },
     {},
     [](const StoreBench& b) {
         EXPECT_EQ(b.ids(), std::vector<int64_t>{1});
         EXPECT_TRUE(*b.store.hasPhone);
     }},
    {"another_phone_starts_afresh",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.page({photo(1)}, true);
         b.store.attach("phone-2");
         b.store.loadMore();
         b.page({photo(9)}, true);  // late, from the first phone
     },
     {"request"},
     [](const StoreBench& b) { EXPECT_TRUE(b.store.photos->empty()); }},
    {"detaching_fails_the_outstanding_previews_and_a_late_one_still_counts",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.page({photo(1), photo(2), photo(3)}, false);
         b.store.fetchPreview(1);
         b.store.fetchPreview(2);
         b.store.detach(kPhone);
         b.store.ingestPreview(2, "/tmp/2.jpg", kPhone);
     },
     {"preview 1", "preview 2"},
     [](const StoreBench& b) {
         EXPECT_EQ(*b.store.failedPreviews, (std::set<int64_t>{1, 2}));
         EXPECT_EQ(b.store.previews->at(2), "/tmp/2.jpg");
         EXPECT_FALSE(*b.store.hasPhone);
         EXPECT_EQ(b.ids(), (std::vector<int64_t>{1, 2, 3}));
     }},
    {"opening_the_36th_of_40_asks_for_the_next_page",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.page(photosUpTo(40), true);
         b.store.open(36);
     },
     {"preview 36", "preview 37", "request before=1699999960000"}},
    {"opening_the_35th_of_40_does_not",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.page(photosUpTo(40), true);
         b.store.open(35);
     },
     {"preview 35", "preview 36"},
     [](const StoreBench& b) {
         EXPECT_EQ(*b.store.viewing, 35);
         EXPECT_EQ(*b.store.selection, std::set<int64_t>{35});
     }},
    {"a_video_next_is_not_fetched_ahead",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.page({photo(1), photo(2, 1, "video/mp4"), photo(3)}, false);
         b.store.open(1);
     },
     {"preview 1"}},
    {"downloads_go_in_ascending_order_skipping_running_ones",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.store.download({5});
         b.store.download({7, 3, 5});
     },
     {"download 5", "download 3", "download 7"},
     [](const StoreBench& b) {
         EXPECT_EQ(*b.store.downloading, (std::set<int64_t>{3, 5, 7}));
     }},
    {"an_unsent_download_can_be_asked_again",
     [](StoreBench& b) {
         b.sends = false;
         b.store.download({4});
         b.sends = true;
         b.store.download({4});
     },
     {"download 4", "download 4"}},
    {"a_failed_preview_is_asked_again_only_after_a_retry",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.page({photo(1)}, false);
         b.store.fetchPreview(1);
         b.store.ingestPreview(1, std::nullopt, kPhone);
         b.store.fetchPreview(1);
         b.store.retryPreview(1);
     },
     {"preview 1", "preview 1"},
     [](const StoreBench& b) { EXPECT_TRUE(b.store.failedPreviews->empty()); }},
    {"a_preview_that_cannot_be_sent_fails",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.sends = false;
         b.store.fetchPreview(1);
         b.sends = true;
         b.store.fetchPreview(1);
     },
     {"preview 1"},
     [](const StoreBench& b) { EXPECT_EQ(*b.store.failedPreviews, std::set<int64_t>{1}); }},
    {"previews_and_pages_of_another_device_are_ignored",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.page({photo(1)}, true, "other");
         b.store.ingestPreview(1, "/tmp/1.jpg", "other");
     },
     {},
     [](const StoreBench& b) {
         EXPECT_TRUE(b.store.photos->empty());
         EXPECT_TRUE(b.store.previews->empty());
     }},
    {"reset_returns_to_the_first_page",
     [](StoreBench& b) {
         b.store.attach(kPhone);
         b.page({photo(1)}, false);
         b.store.open(1);
         b.store.reset();
         b.store.loadMore();
     },
     {"preview 1", "request"},
     [](const StoreBench& b) {
         EXPECT_FALSE(*b.store.viewing);
         EXPECT_TRUE(b.store.selection->empty());
         EXPECT_TRUE(b.store.requestedPreviews.empty());
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, PhotosStorePaging, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhotosStoreNeighbours, StepWithinTheListOnly) {
    StoreBench b;
    b.store.attach(kPhone);
    b.page({photo(1), photo(2), photo(3)}, false);
    EXPECT_EQ(b.store.neighbour(2, -1)->id, 1);
    EXPECT_EQ(b.store.neighbour(2, 1)->id, 3);
    EXPECT_FALSE(b.store.neighbour(1, -1));
    EXPECT_FALSE(b.store.neighbour(3, 1));
    EXPECT_FALSE(b.store.neighbour(99, 1));
    b.store.viewing = 2;
    EXPECT_EQ(b.store.viewed()->id, 2);
    b.store.viewing = 99;
    EXPECT_FALSE(b.store.viewed());
}

// Thumbnails: standard Base64 of bytes the reader takes for a picture.
TEST(PhotosStoreThumbnails, OnlyValidPicturesAreKeptAndTheTextIsDropped) {
    const std::string png = "iVBORw0KGgoAAAA=";  // the signature and three zero bytes
    struct Case {
        const char* text;
        bool kept;
    } cases[] = {{png.c_str(), true},
                 {"iVBORw0KGgoAAAA", false},     // no padding
                 {"iVBORw0K\nGgoAAAA=", false},  // a line break
                 {"aGVsbG8gd29ybGQ=", false},    // not a picture
                 {"iVBORw0KGgo-AAA=", false}};   // another alphabet
    StoreBench b;
    b.store.attach(kPhone);
    std::vector<PhonePhoto> page;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        page.push_back(photo(i + 1));
        page.back().thumbnail = cases[i].text;
    }
    b.page(page, false);
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(b.store.thumbnails->contains(i + 1), cases[i].kept) << cases[i].text;
    for (const auto& p : *b.store.photos) EXPECT_FALSE(p.thumbnail);
}

// A month's photos that are not adjacent give two groups with one id.
TEST(PhotosStoreMonths, GroupRunsOfConsecutivePhotos) {
    StoreBench b;
    b.store.attach(kPhone);
    b.page({photo(1, 1'710'000'000'000), photo(2, 1'709'900'000'000), photo(3, 1'707'000'000'000),
            photo(4, 1'711'000'000'000)},
           false);
    auto months = b.store.months();
    ASSERT_EQ(months.size(), 3u);
    EXPECT_EQ(months[0].id, "2024-3");
    EXPECT_EQ(months[0].title, "March 2024");
    EXPECT_EQ(months[0].photos.size(), 2u);
    EXPECT_EQ(months[1].id, "2024-2");
    EXPECT_EQ(months[1].title, "February 2024");
    EXPECT_EQ(months[2].id, "2024-3");
    EXPECT_EQ(months[2].first, 3u);
    EXPECT_TRUE(StoreBench().store.months().empty());
}

// The date 0 is 1 January 1970 00:00 UTC: east of Greenwich still January,
// west of it the last evening of 1969.
TEST(PhotosStoreMonths, DateZeroFallsInTheZonesOwnMonth) {
    struct Case {
        const char* zone;
        const char* id;
        const char* title;
    } cases[] = {{"Asia/Tokyo", "1970-1", "January 1970"},
                 {"America/Los_Angeles", "1969-12", "December 1969"}};
    for (const auto& c : cases) {
        PhotosStore store(nullptr, std::make_shared<PhotoCalendar>("en_US", c.zone));
        store.attach(kPhone);
        store.ingest({{photo(1, 0)}, false}, kPhone);
        auto months = store.months();
        ASSERT_EQ(months.size(), 1u);
        EXPECT_EQ(months[0].id, c.id) << c.zone;
        EXPECT_EQ(months[0].title, c.title) << c.zone;
    }
}

// The host's zone comes from TZ, as the user's session sets it.
TEST(PhotosStoreMonths, TheHostZoneFollowsTz) {
    const char* before = std::getenv("TZ");
    std::string saved = before ? before : "";
    for (auto [tz, id] : {std::pair{"Asia/Tokyo", "1970-1"}, {"America/New_York", "1969-12"}}) {
        ::setenv("TZ", tz, 1);
        PhotoCalendar host("en_US", "");
        auto month = host.monthOf(0);
        EXPECT_EQ(std::to_string(month.year) + "-" + std::to_string(month.month), id) << tz;
    }
    if (before)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
}

}  // namespace
}  // namespace photos_store_tests
}  // namespace pontil
