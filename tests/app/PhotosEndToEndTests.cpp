// The phone's photos end to end: the bench phone, paired by seeded trust
// and offering the "photos" feature, answers a real pontil on its own Xfce
// desktop from fixture pages; the window is driven as a person drives it
// (the panel's "Photos" action, the wheel, a double click and keys played
// by xdotool) and read as a screen reader reads it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/TestOutput.h"

namespace pontil {
namespace photos_end_to_end_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::AccessibleElement;
using test::PhonePeer;

constexpr char kPhoneId[] = "benchphone0000000000000000000052";
// A 1 x 1 PNG, every fixture photo's thumbnail.
constexpr char kThumbnail[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg"
    "==";
constexpr int64_t kMarch = 1'711'000'000'000;     // 21 March 2024
constexpr int64_t kFebruary = 1'708'000'000'000;  // 15 February 2024

std::string nameOf(int i) {
    return "IMG_" + std::to_string(2000 + i) + ".png";
}
int64_t dateOf(int i) {
    return (i <= 20 ? kMarch : kFebruary) - int64_t(i) * 60'000;
}

// Photos first..first+count-1, newest first: the first twenty in March
// 2024, the rest in February.
JSONArray fixturePage(int first, int count) {
    JSONArray photos;
    for (int i = first; i < first + count; ++i)
        photos.push_back(JSONObject{{"id", int64_t(i)},
                                    {"name", nameOf(i)},
                                    {"date", dateOf(i)},
                                    {"mimeType", "image/png"},
                                    {"thumbnail", kThumbnail}});
    return photos;
}

class PhotosEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
        if (!test::installed("ffmpeg")) PONTIL_SKIP() << "ffmpeg is not installed";
        desk = std::make_unique<test::DesktopComputer>(folder.path() / "alpha", "alpha",
                                                       namespaces.name(0));
        ASSERT_EQ(desk->desktop->error(), "");
        options = test::benchPhone(namespaces.name(1), folder.path(), kPhoneId);
        options.features = std::vector<std::string>{"photos"};
        options.incoming = {"pontil.photos.request", "pontil.photos.download", "kdeconnect.ping",
                            "kdeconnect.share.request"};
        options.outgoing = {"pontil.photos", "pontil.photos.file", "kdeconnect.share.request",
                            "pontil.heartbeat"};
        auto& alpha = *desk->program;
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(alpha, options));
        fs::create_directories(downloads());
        phone = std::make_unique<PhonePeer>(options, std::vector<test::PontilProcess*>{&alpha});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(alpha, *phone));
    }

    fs::path downloads() const { return folder.path() / "alpha/home/Downloads"; }
    std::string transcripts() const {
        return "alpha:\n" + desk->program->transcript() + "phone:\n" +
               (phone ? phone->transcript() : std::string());
    }
    // The body of the next packet of `type` after the first `from` events.
    std::optional<JSONObject> bodyOf(const std::string& type, size_t from,
                                     std::chrono::milliseconds deadline = 90s) {
        auto packet = phone->waitForPacket(type, from, deadline);
        return packet ? std::optional(PhonePeer::object(*packet, "body")) : std::nullopt;
    }
    // A showing element named `name`, waited for.
    std::optional<AccessibleElement> shown(const std::string& name) {
        std::optional<AccessibleElement> found;
        phone->waitUntil([&] {
            auto all = desk->named(name);
            if (!all.empty()) found = all.front();
            return found.has_value();
        });
        return found;
    }
    // The ids of the previews asked for after the first `from` events.
    std::vector<int64_t> previewsAsked(size_t from) {
        std::vector<int64_t> ids;
        for (size_t i = from; i < phone->events().size(); ++i) {
            const auto& e = phone->events()[i];
            auto packet = PhonePeer::object(e, "packet");
            if (PhonePeer::text(e, "event") != "packet" ||
                PhonePeer::text(packet, "type") != "pontil.photos.download")
                continue;
            auto body = PhonePeer::object(packet, "body");
            if (body.contains("preview") && body.at("preview") == JSONValue(true))
                ids.push_back(PhonePeer::number(body, "id").value_or(-1));
        }
        return ids;
    }
    // A showing element named `name` once two readings of the screen find
    // it in the same place (a list ends its scrolling, its footer goes),
    // waited for.
    std::optional<AccessibleElement> settled(const std::string& name) {
        std::optional<AccessibleElement> last;
        phone->waitUntil([&] {
            auto all = desk->named(name);
            if (all.empty()) return false;
            const auto& now = all.front();
            const bool still =
                last && last->x == now.x && last->y == now.y && last->width == now.width;
            last = now;
            return still;
        });
        return last;
    }
    // A double click as a hand makes it: both clicks from one xdotool, well
    // inside the double-click interval.
    void doubleClick(const AccessibleElement& e) {
        test::output(desk->desktop->display().env() + " xdotool mousemove --sync " +
                     std::to_string(e.x + e.width / 2) + " " + std::to_string(e.y + e.height / 2) +
                     " click --repeat 2 --delay 60 1");
    }
    // The phone answers a preview request with a picture of its own.
    void servePreview(int id) {
        const fs::path picture = folder.path() / ("preview-" + std::to_string(id) + ".png");
        ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=640x480 "
                               "-frames:v 1 " +
                               picture.string())
                                  .c_str()),
                  0);
        const size_t from = phone->events().size();
        ASSERT_TRUE(phone->command("send-file", {{"type", "pontil.photos.file"},
                                                 {"body", JSONObject{{"id", int64_t(id)},
                                                                     {"name", nameOf(id)},
                                                                     {"mimeType", "image/png"}}},
                                                 {"path", picture.string()}}));
        ASSERT_TRUE(phone->waitFor("served", nullptr, from)) << transcripts();
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    PhonePeer::Options options;
    std::unique_ptr<test::DesktopComputer> desk;
    std::unique_ptr<PhonePeer> phone;
};

TEST_F(PhotosEndToEnd, BrowsePreviewStepAndSaveToDownloads) {
    const fs::path shots = test::testOutputFolder();
    // The panel's "Photos" action opens the window, which asks for the
    // newest page.
    ASSERT_TRUE(desk->openPanel());
    size_t from = phone->events().size();
    ASSERT_TRUE(desk->clickOnceOpen("Photos", "Pontil for tiles"))
        << desk->describe() << transcripts();
    auto first = bodyOf("pontil.photos.request", from);
    ASSERT_TRUE(first) << transcripts();
    EXPECT_EQ(PhonePeer::number(*first, "count"), 40);
    EXPECT_FALSE(first->contains("before"));
    ASSERT_TRUE(phone->send("pontil.photos", {{"photos", fixturePage(1, 40)}, {"more", true}}));
    ASSERT_TRUE(shown(nameOf(1))) << desk->describe() << transcripts();
    EXPECT_TRUE(shown("March 2024")) << desk->describe();
    desk->desktop->screenshot(shots / "photos-grid.xwd");

    // The wheel down to the end shows all 40 tiles and asks for the page
    // before the last photo.
    from = phone->events().size();
    auto tile = shown(nameOf(1));
    ASSERT_TRUE(tile);
    std::set<std::string> seen;
    std::optional<JSONObject> next;
    auto look = [&] {
        for (const auto& e : desk->desktop->elements())
            if (e.role == "list item" && e.name.rfind("IMG_", 0) == 0 && e.shows())
                seen.insert(e.name);
    };
    look();
    for (int turn = 0; turn < 60 && (!next || !seen.contains(nameOf(40))); ++turn) {
        test::output(desk->desktop->display().env() + " xdotool mousemove --sync " +
                     std::to_string(tile->x + tile->width / 2) + " " +
                     std::to_string(tile->y + tile->height / 2) + " click --repeat 2 5");
        look();
        if (!next) next = bodyOf("pontil.photos.request", from, 300ms);
    }
    ASSERT_TRUE(next) << desk->describe() << transcripts();
    EXPECT_EQ(PhonePeer::number(*next, "before"), dateOf(40));
    EXPECT_EQ(seen.size(), 40u) << desk->describe();
    EXPECT_TRUE(shown("February 2024")) << desk->describe();
    ASSERT_TRUE(phone->send("pontil.photos", {{"photos", JSONArray{}}, {"more", false}}));

    // A double click on a photo asks for its preview, and the next one's
    // ahead; the viewer shows it.
    // (One whole in view: a screen reader gives a tile's full box, even
    // where the list clips it.)
    auto chosen = settled(nameOf(36));
    ASSERT_TRUE(chosen) << desk->describe();
    from = phone->events().size();
    doubleClick(*chosen);
    ASSERT_TRUE(phone->waitUntil([&] { return previewsAsked(from).size() >= 2; }))
        << desk->describe() << transcripts();
    EXPECT_EQ(previewsAsked(from), (std::vector<int64_t>{36, 37}));
    ASSERT_NO_FATAL_FAILURE(servePreview(36));
    ASSERT_NO_FATAL_FAILURE(servePreview(37));
    // The viewer's Download is there once the preview came.
    ASSERT_TRUE(desk->button("Download")) << desk->describe();
    desk->desktop->screenshot(shots / "photos-viewer.xwd");
    RecordProperty("screenshots", shots.string());

    // → steps to the next photo, shown from its stored preview, and asks
    // for the one after it.
    from = phone->events().size();
    desk->desktop->key("Right");
    ASSERT_TRUE(phone->waitUntil([&] { return !previewsAsked(from).empty(); })) << transcripts();
    EXPECT_EQ(previewsAsked(from), std::vector<int64_t>{38});

    // "Save to Downloads" asks for the whole photo without "preview"; the
    // phone sends it as a share, which lands in Downloads.
    auto save = desk->button("Download");
    ASSERT_TRUE(save) << desk->describe();
    from = phone->events().size();
    desk->click(*save);
    auto full = bodyOf("pontil.photos.download", from);
    ASSERT_TRUE(full) << transcripts();
    EXPECT_EQ(PhonePeer::number(*full, "id"), 37);
    EXPECT_FALSE(full->contains("preview"));
    const fs::path original = folder.path() / "original.bin";
    std::ofstream(original, std::ios::binary) << std::string(200'000, 'p');
    ASSERT_TRUE(
        phone->command("send-file", {{"type", "kdeconnect.share.request"},
                                     {"body", JSONObject{{"filename", nameOf(37)},
                                                         {"numberOfFiles", 1},
                                                         {"totalPayloadSize", int64_t(200'000)}}},
                                     {"path", original.string()}}));
    EXPECT_TRUE(phone->waitUntil([&] {
        std::error_code error;
        return fs::file_size(downloads() / nameOf(37), error) == 200'000;
    })) << transcripts();
}

}  // namespace
}  // namespace photos_end_to_end_tests
}  // namespace pontil
