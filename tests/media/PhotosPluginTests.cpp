#include <gtest/gtest.h>

#include <mutex>

#include "Pontil/media/PhotosPlugin.h"
#include "tests/media/MediaTestSupport.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct PreviewReport {
    int64_t id;
    std::optional<fs::path> file;
    std::string device;
};

// The computer's photos plugin against a kit phone over a real link.
class PhotosPluginTest : public test::MediaPair {
  protected:
    void SetUp() override {
        plugin = makePlugin();
        ASSERT_NO_FATAL_FAILURE(start(plugin));
    }
    fs::path cache() const { return folder / "cache" / "Temporary" / "Pontil Photos"; }
    std::shared_ptr<PhotosPlugin> makePlugin() {
        auto made = std::make_shared<PhotosPlugin>(cache());
        made->onPage = [this](const Photos::Page& page, const std::string& from) {
            std::lock_guard guard(lock);
            pages.emplace_back(page, from);
        };
        made->onPreview = [this](int64_t id, const std::optional<fs::path>& file,
                                 const std::string& from) {
            std::lock_guard guard(lock);
            previews.push_back({id, file, from});
        };
        return made;
    }
    std::vector<PreviewReport> reports() {
        std::lock_guard guard(lock);
        return previews;
    }
    // Waits for `count` preview reports.
    std::vector<PreviewReport> waitForReports(size_t count) {
        EXPECT_TRUE(test::eventually([&] { return reports().size() >= count; }));
        return reports();
    }
    // The phone sends `size` bytes of `file` as the photo `id` named `name`,
    // announcing `announced` bytes.
    void offer(int64_t id, const std::string& name, const fs::path& file, int64_t announced,
               kit_test::Outcome& outcome) {
        auto packet = Photos::filePacket({id, name, "image/jpeg"});
        ASSERT_TRUE(onB->sendWithPayload(packet, announced, kit_test::openRead(file), nullptr,
                                         outcome.completion()));
    }
    // Files other than the finished photos: part files left behind.
    std::vector<fs::path> leftovers() {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(cache()))
            if (entry.is_regular_file() && entry.path().extension() == ".part")
                found.push_back(entry.path());
        return found;
    }

    std::shared_ptr<PhotosPlugin> plugin;
    std::mutex lock;
    std::vector<std::pair<Photos::Page, std::string>> pages;
    std::vector<PreviewReport> previews;
};

std::vector<PhonePhoto> twoPhotos() {
    std::vector<PhonePhoto> photos(2);
    photos[0].id = 1;
    photos[1].id = 2;
    return photos;
}

struct PageCase {
    const char* name;
    JSONObject body;
    size_t photos;
    bool more;
};
void PrintTo(const PageCase& c, std::ostream* out) {
    *out << c.name;
}
class PhotosPluginPages : public PhotosPluginTest,
                          public ::testing::WithParamInterface<PageCase> {};

TEST_P(PhotosPluginPages, EveryPageIsHandedOnWithTheSendersId) {
    ASSERT_TRUE(onB->send(NetworkPacket(std::string(PacketType::photos), GetParam().body)));
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard guard(lock);
        return !pages.empty();
    }));
    std::lock_guard guard(lock);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].first.photos.size(), GetParam().photos);
    EXPECT_EQ(pages[0].first.more, GetParam().more);
    EXPECT_EQ(pages[0].second, test::kDeviceBId);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, PhotosPluginPages,
    ::testing::Values(PageCase{"two_photos", Photos::pagePacket(twoPhotos(), true).body, 2, true},
                      PageCase{"no_photos_array", JSONObject{}, 0, false},
                      PageCase{"no_array_but_more", JSONObject{{"more", true}}, 0, true},
                      PageCase{"more_not_a_boolean",
                               JSONObject{{"photos", JSONArray{}}, {"more", "yes"}}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    std::string sent;
    std::string stored;
};
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}
class PhotosPluginNames : public PhotosPluginTest,
                          public ::testing::WithParamInterface<NameCase> {};

TEST_P(PhotosPluginNames, AReceivedFileIsKeptWholeInItsPhotosFolder) {
    const fs::path picture = folder / "photo.bin";
    kit_test::writeRandomFile(picture, 200'000, 3);
    kit_test::Outcome sent;
    ASSERT_NO_FATAL_FAILURE(offer(42, GetParam().sent, picture, 200'000, sent));
    EXPECT_EQ(sent.get(), "");
    auto got = waitForReports(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 42);
    EXPECT_EQ(got[0].device, test::kDeviceBId);
    ASSERT_TRUE(got[0].file);
    EXPECT_EQ(*got[0].file, cache() / "42" / GetParam().stored);
    EXPECT_EQ(kit_test::sha256Of(*got[0].file), kit_test::sha256Of(picture));
    EXPECT_TRUE(leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Names, PhotosPluginNames,
                         ::testing::Values(NameCase{"plain", "IMG_1.jpg", "IMG_1.jpg"},
                                           NameCase{"folder_parts", "../x.jpg", "x.jpg"},
                                           NameCase{"empty", "", "file"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhotosPluginTest, AFileWithoutPayloadFailsAtOnce) {
    ASSERT_TRUE(onB->send(Photos::filePacket({7, "a.jpg", "image/jpeg"})));
    auto got = waitForReports(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 7);
    EXPECT_FALSE(got[0].file);
    EXPECT_EQ(got[0].device, test::kDeviceBId);
}

TEST_F(PhotosPluginTest, AFileWithoutAnIntegerIdIsDropped) {
    ASSERT_TRUE(onB->send(NetworkPacket(std::string(PacketType::photosFile),
                                        JSONObject{{"id", "7"}, {"name", "a.jpg"}})));
    // A later file's report shows the first was handled and dropped.
    ASSERT_TRUE(onB->send(Photos::filePacket({8, "b.jpg", "image/jpeg"})));
    auto got = waitForReports(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 8);
}

TEST_F(PhotosPluginTest, ABrokenTransferLeavesNothingAndReportsNone) {
    const fs::path picture = folder / "cut.bin";
    kit_test::writeRandomFile(picture, 100'000, 4);
    kit_test::Outcome sent;
    // More is announced than the phone has: the transfer breaks off.
    ASSERT_NO_FATAL_FAILURE(offer(9, "cut.jpg", picture, 300'000, sent));
    auto got = waitForReports(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].file);
    EXPECT_FALSE(fs::exists(cache() / "9" / "cut.jpg"));
    EXPECT_TRUE(leftovers().empty());
}

// Two transfers of one photo, as when the viewer asks again while the first
// is still coming: each writes a file of its own, so neither interleaves
// with the other.
TEST_F(PhotosPluginTest, TwoTransfersOfOnePhotoLeaveOneWholeFile) {
    const int64_t size = 3 << 20;
    const fs::path first = folder / "first.bin", second = folder / "second.bin";
    kit_test::writeRandomFile(first, size, 1);
    kit_test::writeRandomFile(second, size, 2);
    kit_test::Outcome one, two;
    ASSERT_NO_FATAL_FAILURE(offer(5, "same.jpg", first, size, one));
    ASSERT_NO_FATAL_FAILURE(offer(5, "same.jpg", second, size, two));
    EXPECT_EQ(one.get(), "");
    EXPECT_EQ(two.get(), "");
    auto got = waitForReports(2);
    ASSERT_EQ(got.size(), 2u);
    const fs::path stored = cache() / "5" / "same.jpg";
    for (const auto& report : got) EXPECT_EQ(report.file, stored);
    auto hash = kit_test::sha256Of(stored);
    EXPECT_TRUE(hash == kit_test::sha256Of(first) || hash == kit_test::sha256Of(second));
    EXPECT_EQ(fs::file_size(stored), uintmax_t(size));
    EXPECT_TRUE(leftovers().empty());
}

// A transfer that fails removes only its own file, never the one another
// transfer of the photo finished.
TEST_F(PhotosPluginTest, AFailedTransferLeavesTheOthersFile) {
    const fs::path good = folder / "good.bin", cut = folder / "cut.bin";
    kit_test::writeRandomFile(good, 150'000, 5);
    kit_test::writeRandomFile(cut, 50'000, 6);
    kit_test::Outcome done;
    ASSERT_NO_FATAL_FAILURE(offer(11, "p.jpg", good, 150'000, done));
    EXPECT_EQ(done.get(), "");
    ASSERT_EQ(waitForReports(1).size(), 1u);

    kit_test::Outcome broken;
    ASSERT_NO_FATAL_FAILURE(offer(11, "p.jpg", cut, 400'000, broken));
    auto got = waitForReports(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[1].file);
    EXPECT_EQ(kit_test::sha256Of(cache() / "11" / "p.jpg"), kit_test::sha256Of(good));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PhotosPluginTest, ARestartEmptiesTheCacheAndKeepsItPrivate) {
    const fs::path picture = folder / "old.bin";
    kit_test::writeRandomFile(picture, 10'000, 7);
    kit_test::Outcome sent;
    ASSERT_NO_FATAL_FAILURE(offer(3, "old.jpg", picture, 10'000, sent));
    auto got = waitForReports(1);
    ASSERT_TRUE(got.at(0).file && fs::exists(*got[0].file));

    auto again = std::make_shared<PhotosPlugin>(cache());
    EXPECT_FALSE(fs::exists(*got[0].file));
    for (const auto& dir : {cache(), cache().parent_path()}) {
        ASSERT_TRUE(fs::is_directory(dir));
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;
    }
}

}  // namespace
}  // namespace pontil
