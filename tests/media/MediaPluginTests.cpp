#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "Pontil/media/MediaPlugin.h"
#include "tests/media/MediaTestSupport.h"

namespace pontil {
namespace media_plugin_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::MediaInstance;

MediaPlayer playerNamed(const std::string& name, const std::string& title = "Song") {
    MediaPlayer p(name);
    p.title = title;
    return p;
}

std::vector<std::string> namesIn(const std::map<std::string, NowPlaying>& players) {
    std::vector<std::string> names;
    for (const auto& [name, _] : players) names.push_back(name);
    return names;
}

std::vector<fs::path> partFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".part") found.push_back(entry.path());
    return found;
}

// The computer's plugin against a kit phone; the plugin's clock ticks one
// millisecond per reading, so later reports are always newer.
class MediaPluginTest : public test::MediaPair {
  protected:
    void SetUp() override {
        plugin = std::make_shared<MediaPlugin>(
            artFolder(), [tick = std::make_shared<std::atomic<int64_t>>(0)] {
                return SysMillis(std::chrono::milliseconds(++*tick));
            });
        plugin->onChange = [changes = changes] { ++*changes; };
        ASSERT_NO_FATAL_FAILURE(start(plugin));
    }
    fs::path artFolder() const { return folder / "caches" / "AlbumArt"; }
    std::string id() const { return test::kDeviceBId; }

    std::map<std::string, NowPlaying> playersOfPhone() {
        std::lock_guard guard(plugin->lock);
        auto found = plugin->players.find(id());
        return found == plugin->players.end() ? std::map<std::string, NowPlaying>{} : found->second;
    }
    bool waitForPlayer(const std::string& name,
                       const std::function<bool(const NowPlaying&)>& match = nullptr) {
        auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            auto all = playersOfPhone();
            if (auto it = all.find(name); it != all.end() && (!match || match(it->second)))
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // The requests of `key` the phone received, naming `player`.
    size_t requestsFor(const std::string& key, const std::string& player) {
        return b
            ->receivedOf(PacketType::mprisRequest,
                         [&](const JSONObject& body) {
                             return body.contains(key) && body.at("player") == JSONValue(player);
                         })
            .size();
    }

    // Everything the phone sent before has been handled once the plugin asks
    // for a fresh marker's art.
    void sync() {
        const std::string url = "http://marker/" + std::to_string(++markers);
        auto marker = playerNamed("Marker" + std::to_string(markers));
        marker.albumArtUrl = url;
        ASSERT_TRUE(onB->send(marker.toPacket()));
        ASSERT_TRUE(b->received.waitUntil([&](const auto& all) {
            return std::any_of(all.begin(), all.end(), [&](const NetworkPacket& p) {
                return p.body.contains("albumArtUrl") && p.body.at("albumArtUrl") == JSONValue(url);
            });
        }));
    }

    // Offers `size` bytes of `file` as the art of `url`; its completion fills `outcome`.
    void offerArt(const fs::path& file, int64_t size, const std::string& url,
                  kit_test::Outcome& outcome) {
        auto packet = Media::albumArtPacket("Player", url);
        ASSERT_TRUE(onB->sendWithPayload(packet, size, kit_test::openRead(file), nullptr,
                                         outcome.completion()));
    }

    std::shared_ptr<MediaPlugin> plugin;
    std::shared_ptr<std::atomic<int>> changes = std::make_shared<std::atomic<int>>(0);
    int markers = 0;
};

TEST_F(MediaPluginTest, PairingAsksTheDeviceForItsPlayers) {
    ASSERT_TRUE(b->received.waitUntil([](const auto& all) {
        return std::any_of(all.begin(), all.end(), [](const NetworkPacket& p) {
            return p.type == PacketType::mprisRequest && p.body.contains("requestPlayerList") &&
                   p.body.size() == 1;
        });
    }));
}

// A list, or a packet that is none, against the players the device already
// reported: who remains and who is asked for its state.
struct ListCase {
    const char* name;
    std::vector<std::string> known;
    JSONObject packet;
    std::vector<std::string> remaining;
    std::vector<std::string> asked;
};
void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.name;
}

class MediaPluginList : public MediaPluginTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(MediaPluginList, KeepsListedPlayersAndAsksOnlyForNewOnes) {
    const auto& c = GetParam();
    for (const auto& name : c.known) {
        ASSERT_TRUE(onB->send(playerNamed(name).toPacket()));
        ASSERT_TRUE(waitForPlayer(name));
    }
    ASSERT_TRUE(onB->send(NetworkPacket(PacketType::mpris, c.packet)));
    ASSERT_NO_FATAL_FAILURE(sync());

    auto remaining = namesIn(playersOfPhone());
    std::erase_if(remaining, [](const auto& n) { return n.starts_with("Marker"); });
    EXPECT_EQ(remaining, c.remaining);
    std::vector<std::string> asked;
    for (const auto& packet : b->receivedOf(PacketType::mprisRequest)) {
        if (!packet.body.contains("requestNowPlaying")) continue;
        asked.push_back(*packet.body.at("player").asString());
        EXPECT_TRUE(packet.body.contains("requestVolume"));
    }
    EXPECT_EQ(asked, c.asked);
    // One report per state (the known players' and the marker's), and one
    // for a list.
    const int expected = int(c.known.size()) + (c.packet.contains("playerList") ? 1 : 0) + 1;
    EXPECT_TRUE(test::eventually([&] { return *changes == expected; })) << *changes;
}

INSTANTIATE_TEST_SUITE_P(
    Packets, MediaPluginList,
    ::testing::Values(
        ListCase{
            "AAndBAgainstBAndC", {"B", "C"}, {{"playerList", JSONArray{"A", "B"}}}, {"B"}, {"A"}},
        ListCase{"EmptyListClearsAll", {"B", "C"}, {{"playerList", JSONArray{}}}, {}, {}},
        ListCase{"ListBesidePlayerFieldsIsAList",
                 {},
                 {{"playerList", JSONArray{"X"}}, {"player", "Y"}, {"title", "T"}},
                 {},
                 {"X"}},
        ListCase{"ArtFlagWithoutAddressIsIgnored",
                 {"B"},
                 {{"player", "P"}, {"title", "T"}, {"transferringAlbumArt", true}},
                 {"B"},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaPluginTest, CachedArtIsShownAtOnceAndMissingArtIsAskedForEachTime) {
    const std::string cached = "pontil://art/0123456789ABCDEF0123456789abcdef";
    fs::create_directories(artFolder());
    std::ofstream(artFolder() / "0123456789ABCDEF0123456789abcdef.jpg") << "picture";
    auto withCached = playerNamed("Cached");
    withCached.albumArtUrl = cached;
    ASSERT_TRUE(onB->send(withCached.toPacket()));
    auto missing = playerNamed("Missing");
    missing.albumArtUrl = "http://phone/missing.jpg";
    ASSERT_TRUE(onB->send(missing.toPacket()));
    ASSERT_TRUE(onB->send(missing.toPacket()));
    ASSERT_NO_FATAL_FAILURE(sync());

    EXPECT_EQ(playersOfPhone().at("Cached").artwork,
              artFolder() / "0123456789ABCDEF0123456789abcdef.jpg");
    EXPECT_FALSE(playersOfPhone().at("Missing").artwork);
    EXPECT_EQ(requestsFor("albumArtUrl", "Cached"), 0u);
    EXPECT_EQ(requestsFor("albumArtUrl", "Missing"), 2u);
}

struct ArtKeyCase {
    const char* name;
    std::string url;
    std::string file;
};
void PrintTo(const ArtKeyCase& c, std::ostream* out) {
    *out << c.name;
}
class MediaPluginArtKey : public ::testing::TestWithParam<ArtKeyCase> {};

TEST_P(MediaPluginArtKey, NamesTheCacheFile) {
    test::TempFolder folder;
    MediaPlugin plugin(folder.path());
    EXPECT_EQ(plugin.artFile(GetParam().url), folder.path() / GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MediaPluginArtKey,
    ::testing::Values(ArtKeyCase{"ThirtyTwoDigitsKeptAsTheyAre",
                                 "pontil://art/0123456789ABCDEF0123456789abcdef",
                                 "0123456789ABCDEF0123456789abcdef.jpg"},
                      ArtKeyCase{"ThirtyOneDigitsHashed",
                                 "pontil://art/0123456789abcdef0123456789abcde",
                                 "bfd0e4b9e0f69c457080b38714dcff0b.jpg"},
                      ArtKeyCase{"AnyOtherAddressHashed", "http://example.com/a.jpg",
                                 "6c1fd52c961019f29e4aff02e2387768.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaPluginTest, ReceivedArtIsStoredWholeAndShown) {
    const std::string url = "http://phone/cover.jpg";
    auto player = playerNamed("Player");
    player.albumArtUrl = url;
    ASSERT_TRUE(onB->send(player.toPacket()));
    ASSERT_TRUE(waitForPlayer("Player"));

    const fs::path picture = folder / "cover.jpg";
    kit_test::writeRandomFile(picture, 300'000, 7);
    kit_test::Outcome sent;
    ASSERT_NO_FATAL_FAILURE(offerArt(picture, 300'000, url, sent));
    EXPECT_EQ(sent.get(), "");
    ASSERT_TRUE(waitForPlayer("Player", [](const NowPlaying& n) { return n.artwork.has_value(); }));
    auto file = *playersOfPhone().at("Player").artwork;
    EXPECT_EQ(file, plugin->artFile(url));
    EXPECT_EQ(kit_test::sha256Of(file), kit_test::sha256Of(picture));
    EXPECT_TRUE(partFiles(artFolder()).empty());
}

TEST_F(MediaPluginTest, AFailedTransferLeavesNoPartFileAndNoArtwork) {
    const std::string url = "http://phone/cut.jpg";
    auto player = playerNamed("Player");
    player.albumArtUrl = url;
    ASSERT_TRUE(onB->send(player.toPacket()));
    ASSERT_TRUE(waitForPlayer("Player"));

    // The phone announces more than it has: the transfer breaks off.
    const fs::path picture = folder / "cut.jpg";
    kit_test::writeRandomFile(picture, 100'000, 8);
    kit_test::Outcome sent;
    ASSERT_NO_FATAL_FAILURE(offerArt(picture, 200'000, url, sent));
    // The part file is made while the packet is handled, before the marker.
    ASSERT_NO_FATAL_FAILURE(sync());
    ASSERT_TRUE(test::eventually([&] { return partFiles(artFolder()).empty(); }));
    EXPECT_FALSE(fs::exists(plugin->artFile(url)));
    EXPECT_FALSE(playersOfPhone().at("Player").artwork);
}

// Two answers to the repeated request for one address arrive together.
TEST_F(MediaPluginTest, TwoTransfersOfOneAddressLeaveOneWholeFile) {
    const std::string url = "http://phone/twice.jpg";
    const int64_t size = 3 << 20;
    const fs::path first = folder / "first.jpg", second = folder / "second.jpg";
    kit_test::writeRandomFile(first, size, 1);
    kit_test::writeRandomFile(second, size, 2);
    kit_test::Outcome one, two;
    ASSERT_NO_FATAL_FAILURE(offerArt(first, size, url, one));
    ASSERT_NO_FATAL_FAILURE(offerArt(second, size, url, two));
    EXPECT_EQ(one.get(), "");
    EXPECT_EQ(two.get(), "");
    ASSERT_TRUE(test::eventually([&] { return partFiles(artFolder()).empty(); }));

    auto stored = kit_test::sha256Of(plugin->artFile(url));
    EXPECT_TRUE(stored == kit_test::sha256Of(first) || stored == kit_test::sha256Of(second));
    EXPECT_EQ(fs::file_size(plugin->artFile(url)), uintmax_t(size));
}

// Whether the plugin dials a payload port for art of the announced size.
struct ArtSizeCase {
    const char* name;
    int64_t size;
    bool dials;
};
void PrintTo(const ArtSizeCase& c, std::ostream* out) {
    *out << c.name;
}
class MediaPluginArtSize : public MediaPluginTest,
                           public ::testing::WithParamInterface<ArtSizeCase> {};

TEST_P(MediaPluginArtSize, ArtAboveSixteenMebibytesIsNeverFetched) {
    test::Listener listener;
    NetworkPacket packet = Media::albumArtPacket("Player", "http://phone/size.jpg");
    packet.payloadSize = GetParam().size;
    packet.payloadTransferInfo = JSONObject{{"port", int64_t(listener.port())}};
    ASSERT_TRUE(onB->send(packet));
    // Once a later packet is handled, a fetch of this one has already dialled.
    ASSERT_NO_FATAL_FAILURE(sync());
    EXPECT_EQ(listener.dialled(GetParam().dials ? 10s : 200ms), GetParam().dials);
    EXPECT_TRUE(test::eventually([&] { return partFiles(artFolder()).empty(); }, 30s));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MediaPluginArtSize,
                         ::testing::Values(ArtSizeCase{"OneKibibyte", 1024, true},
                                           ArtSizeCase{"SixteenMebibytes", int64_t{16} << 20, true},
                                           ArtSizeCase{"SeventeenMebibytes", int64_t{17} << 20,
                                                       false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The shown player and its position, on the plugin's state alone.

struct ShownCase {
    const char* name;
    std::vector<NowPlaying> players;
    std::optional<std::string> shown;
};
void PrintTo(const ShownCase& c, std::ostream* out) {
    *out << c.name;
}
class MediaPluginShown : public ::testing::TestWithParam<ShownCase> {};

NowPlaying reported(const std::string& name, const std::string& title, bool playing, int64_t at) {
    auto player = playerNamed(name, title);
    player.isPlaying = playing;
    return NowPlaying{player, SysMillis(std::chrono::milliseconds(at)), std::nullopt};
}

TEST_P(MediaPluginShown, PicksThePlayerTheViewsShow) {
    test::TempFolder folder;
    MediaPlugin plugin(folder.path());
    for (const auto& now : GetParam().players) plugin.players["phone"][now.player.name] = now;
    auto shown = plugin.nowPlaying("phone");
    EXPECT_EQ(shown ? std::optional(shown->player.name) : std::nullopt, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Players, MediaPluginShown,
    ::testing::Values(
        ShownCase{"PlayingOneWinsOverANewerPausedOne",
                  {reported("A", "Song", false, 900), reported("B", "Song", true, 100)},
                  "B"},
        ShownCase{"NonePlayingTheNewestReport",
                  {reported("A", "Song", false, 100), reported("B", "Song", false, 900)},
                  "B"},
        ShownCase{"EqualDatesTheFirstMet",
                  {reported("A", "Song", false, 500), reported("B", "Song", false, 500)},
                  "A"},
        ShownCase{"AnEmptyTitleIsNeverShownEvenPlaying",
                  {reported("A", "", true, 900), reported("B", "Song", false, 100)},
                  "B"},
        ShownCase{"OnlyEmptyTitlesNothing", {reported("A", "", true, 900)}, std::nullopt},
        ShownCase{"NoPlayersNothing", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaPluginPosition, RunsOnFromTheReportUpToTheLength) {
    struct Case {
        const char* name;
        bool playing;
        int64_t length;
        int64_t expected;
    } cases[] = {{"PlayingWithLength", true, 12'000, 12'000},
                 {"PlayingWithoutLength", true, 0, 15'000},
                 {"Paused", false, 12'000, 10'000}};
    const SysMillis received(std::chrono::milliseconds(1'000'000));
    for (const auto& c : cases) {
        NowPlaying now;
        now.player.isPlaying = c.playing;
        now.player.position = 10'000;
        now.player.length = c.length;
        now.receivedAt = received;
        EXPECT_EQ(now.position(received + 5s), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace media_plugin_tests
}  // namespace pontil
