#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <future>

#include "Pontil/media/MediaHostPlugin.h"
#include "Pontil/platform/linux/MprisLocalMedia.h"
// Qt's keyword names a variable in the kit's payload test helpers.
#undef slots
#include "tests/media/MediaTestSupport.h"
#include "tests/support/MediaPlayers.h"
#include "tests/support/Needs.h"
#include "tests/support/SessionBus.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> listIn(const NetworkPacket& packet) {
    return Media::playerList(packet).value_or(std::vector<std::string>{"<no list>"});
}
bool isList(const NetworkPacket& packet) {
    return Media::playerList(packet).has_value();
}

// The media host on a computer instance, over this computer's players on a
// private session bus (mpv) and a fake browser, answering a kit phone.
class MediaHostTest : public test::MediaPair {
  protected:
    void SetUp() override {
        if (!test::Mpv::available()) PONTIL_SKIP() << "mpv and mpv-mpris are not installed";
        if (!test::onPath("playerctl")) PONTIL_SKIP() << "playerctl is not installed";
        fs::create_directories(folder / "bus");
        bus = std::make_unique<test::SessionBus>(folder / "bus");
        ASSERT_FALSE(bus->address().empty()) << bus->transcript();
        connection = "media-host-" + std::to_string(++made);
        local = std::make_shared<MprisLocalMedia>(QDBusConnection::connectToBus(
            QString::fromStdString(bus->address()), QString::fromStdString(connection)));
        host = std::make_shared<MediaHostPlugin>(registry, browsers, local, temporary());
        ASSERT_NO_FATAL_FAILURE(start(host));
        registry->insert(onA);
    }
    void TearDown() override {
        host.reset();
        local.reset();
        if (!connection.empty())
            QDBusConnection::disconnectFromBus(QString::fromStdString(connection));
    }
    fs::path temporary() const { return folder / "caches" / "Temporary"; }

    void startMpv(bool paused) {
        auto song = folder / "song.wav";
        test::writeTaggedWav(song, 200, "First Song", "Some Artist", "Some Album");
        mpv = std::make_unique<test::Mpv>(bus->address(), std::vector<fs::path>{song}, paused);
        ASSERT_TRUE(mpv->ready()) << mpv->transcript();
    }
    std::string ctl(std::vector<std::string> arguments) {
        return test::playerctl(bus->address(), "mpv", std::move(arguments));
    }
    MediaPlayer tab(const std::string& name, std::optional<std::string> art = std::nullopt) {
        MediaPlayer p(name);
        p.title = "A video";
        p.isPlaying = true;
        p.albumArtUrl = std::move(art);
        return p;
    }

    // Sends a request and waits until the computer has handed it over.
    void request(JSONObject body) {
        const size_t before = a->arrivedOf(PacketType::mprisRequest);
        ASSERT_TRUE(onB->send(NetworkPacket(PacketType::mprisRequest, std::move(body))));
        ASSERT_TRUE(a->arrived.waitUntil([&](const std::vector<NetworkPacket>& all) {
            return test::Instance::countOf(all, PacketType::mprisRequest) > before;
        }));
    }
    // Runs the event loop, where the players' change signals arrive.
    static bool spinUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds deadline = 30s) {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // What the host sent the phone since the last call: once the host's
    // queue is idle, a ping from the computer's side travels behind all it
    // sent, since one link keeps the order of its sends.
    std::vector<NetworkPacket> sentSinceLastLook() {
        auto idle = std::make_shared<std::promise<void>>();
        host->afterQueued([idle] { idle->set_value(); });
        EXPECT_EQ(idle->get_future().wait_for(30s), std::future_status::ready);
        const JSONValue marker(int64_t(++markers));
        EXPECT_TRUE(onA->send(NetworkPacket(PacketType::ping, {{"marker", marker}})));
        auto isMarker = [&](const NetworkPacket& p) {
            return p.type == PacketType::ping && p.body.contains("marker") &&
                   p.body.at("marker") == marker;
        };
        EXPECT_TRUE(b->received.waitUntil(
            [&](const auto& all) { return std::any_of(all.begin(), all.end(), isMarker); }));
        auto all = b->received.items();
        std::vector<NetworkPacket> sent;
        size_t i = seen;
        for (; i < all.size() && !isMarker(all[i]); ++i)
            if (all[i].type == PacketType::mpris) sent.push_back(all[i]);
        seen = std::min(i + 1, all.size());
        return sent;
    }
    std::vector<fs::path> staged() const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (fs::directory_iterator it(temporary(), ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().starts_with("pontil-art-"))
                found.push_back(it->path());
        return found;
    }

    static inline int made = 0;
    int argc = 1;
    char name[16] = "media_host";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    std::unique_ptr<test::SessionBus> bus;
    std::string connection;
    std::unique_ptr<test::Mpv> mpv;
    std::shared_ptr<DeviceRegistry> registry = std::make_shared<DeviceRegistry>();
    std::shared_ptr<test::FakeBrowserPlayers> browsers =
        std::make_shared<test::FakeBrowserPlayers>();
    std::shared_ptr<MprisLocalMedia> local;
    std::shared_ptr<MediaHostPlugin> host;
    size_t seen = 0;
    int markers = 0;
};

TEST_F(MediaHostTest, ListsThisComputersPlayersThenTheBrowsersWithArtSupport) {
    ASSERT_NO_FATAL_FAILURE(startMpv(false));
    browsers->set({tab("Tab 1")});
    request({{"requestPlayerList", true}});
    auto list = b->received.waitUntil(
        [](const auto& all) { return std::any_of(all.begin(), all.end(), isList); });
    ASSERT_TRUE(list);
    auto packets = b->receivedOf(PacketType::mpris);
    auto first = std::find_if(packets.begin(), packets.end(), isList);
    EXPECT_EQ(listIn(*first), (std::vector<std::string>{"mpv", "Tab 1"}));
    EXPECT_EQ(first->body.at("supportAlbumArtPayload"), JSONValue(true));
}

TEST_F(MediaHostTest, APauseActsAndOneStateAnswersWithoutBeingAsked) {
    ASSERT_NO_FATAL_FAILURE(startMpv(false));
    request({{"player", "mpv"}, {"action", "Pause"}});
    auto sent = sentSinceLastLook();
    ASSERT_EQ(sent.size(), 1u);
    auto state = MediaPlayer::fromPacket(sent[0]);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->name, "mpv");
    EXPECT_FALSE(state->isPlaying);
    EXPECT_EQ(state->volume, 100);
    EXPECT_EQ(ctl({"status"}), "Paused");
}

TEST_F(MediaHostTest, AnUnknownPlayerGetsNothing) {
    ASSERT_NO_FATAL_FAILURE(startMpv(false));
    browsers->set({tab("Tab 1")});
    sentSinceLastLook();
    request({{"player", "Nobody"}, {"requestNowPlaying", true}});
    request({{"player", "MPV"}, {"action", "Pause"}});
    EXPECT_TRUE(sentSinceLastLook().empty());
    EXPECT_EQ(ctl({"status"}), "Playing");
}

TEST_F(MediaHostTest, VolumeIsKeptWithinTheRange) {
    ASSERT_NO_FATAL_FAILURE(startMpv(true));
    request({{"player", "mpv"}, {"setVolume", 250}});
    auto sent = sentSinceLastLook();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(MediaPlayer::fromPacket(sent[0])->volume, 100);
    EXPECT_EQ(ctl({"volume"}), "1.000000");
}

TEST_F(MediaHostTest, OnlyChangesAreBroadcastAndASeekSendsStatesWithoutAList) {
    ASSERT_NO_FATAL_FAILURE(startMpv(true));
    browsers->set({tab("Tab 1")});
    auto first = sentSinceLastLook();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(listIn(first[0]), (std::vector<std::string>{"mpv", "Tab 1"}));

    browsers->notify();
    EXPECT_TRUE(sentSinceLastLook().empty());

    ctl({"position", "30"});
    auto moved = [&] {
        for (const auto& packet : b->receivedOf(PacketType::mpris))
            if (auto p = MediaPlayer::fromPacket(packet); p && p->name == "mpv")
                if (std::abs(p->position - 30'000) <= 1) return true;
        return false;
    };
    ASSERT_TRUE(spinUntil(moved));
    auto sent = sentSinceLastLook();
    EXPECT_FALSE(sent.empty());
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), isList));
}

TEST_F(MediaHostTest, WhenTheLastPlayerQuitsPhonesGetAnEmptyList) {
    ASSERT_NO_FATAL_FAILURE(startMpv(true));
    browsers->notify();
    auto first = sentSinceLastLook();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(listIn(first[0]), (std::vector<std::string>{"mpv"}));

    mpv->quit();
    auto emptied = [&] {
        auto all = b->received.items();
        return std::any_of(all.begin() + long(seen), all.end(),
                           [](const auto& p) { return isList(p) && listIn(p).empty(); });
    };
    ASSERT_TRUE(spinUntil(emptied));
    auto sent = sentSinceLastLook();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(listIn(sent[0]).empty());
}

// ---------------------------------------------------------------------------
// Artwork of a browser player, from a web server on loopback.

class MediaHostArtwork : public MediaHostTest {
  protected:
    void SetUp() override {
        MediaHostTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        picture = folder / "cover.jpg";
        kit_test::writeRandomFile(picture, 200'000, 5);
        server = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            "python3", std::string(PONTIL_TEST_SCRIPTS) + "/art_server.py", picture.string()});
        auto line = server->waitForLine([](const auto& l) { return l.starts_with("PORT "); });
        ASSERT_TRUE(line) << server->transcript();
        base = "http://127.0.0.1:" + line->substr(5);
    }
    // Whether an artwork packet for `url` reached the phone.
    std::optional<NetworkPacket> artworkFor(const std::string& url) {
        for (const auto& packet : sentSinceLastLook())
            if (Media::albumArtUrl(packet) == url) return packet;
        return std::nullopt;
    }

    fs::path picture;
    std::unique_ptr<test::ChildProcess> server;
    std::string base;
};

TEST_F(MediaHostArtwork, ArrivesWholeAndItsFileIsGone) {
    const std::string url = base + "/art.jpg";
    browsers->set({tab("Tab 1", url)});
    request({{"player", "Tab 1"}, {"albumArtUrl", url}});
    auto packet = artworkFor(url);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->body.at("player"), JSONValue("Tab 1"));
    EXPECT_EQ(packet->payloadSize, 200'000);

    const fs::path received = folder / "received.jpg";
    kit_test::Outcome fetched;
    onB->receivePayload(*packet, kit_test::openWrite(received), nullptr, fetched.completion());
    EXPECT_EQ(fetched.get(), "");
    EXPECT_EQ(kit_test::sha256Of(received), kit_test::sha256Of(picture));
    EXPECT_TRUE(test::eventually([&] { return staged().empty(); }));
}

// A phone asking again and again for the artwork shown holds one offer for
// it, each request replacing the offer it did not fetch; the user's own send
// made meanwhile still finds a port and arrives whole.
TEST_F(MediaHostArtwork, AFloodOfRequestsHoldsOneOfferAndTheUsersSendGoesThrough) {
    const std::string url = base + "/art.jpg";
    browsers->set({tab("Tab 1", url)});
    const fs::path mine = folder / "mine.bin";
    kit_test::writeRandomFile(mine, 300'000, 12);
    kit_test::Repeating flood(
        [&] {
            onB->send(NetworkPacket(PacketType::mprisRequest,
                                    {{"player", "Tab 1"}, {"albumArtUrl", url}}));
        },
        10ms);
    // As many answers as there are payload ports.
    const size_t ports = size_t(a->payloadPorts->upper) - a->payloadPorts->lower + 1;
    ASSERT_TRUE(b->received.waitUntil([&](const std::vector<NetworkPacket>& all) {
        return size_t(std::count_if(all.begin(), all.end(), [&](const auto& p) {
                   return Media::albumArtUrl(p) == url;
               })) >= ports;
    }));

    int fd = ::open(mine.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    kit_test::Outcome sent;
    if (!onA->sendWithPayload(NetworkPacket(PacketType::shareRequest, {{"filename", "mine.bin"}}),
                              300'000, fd, nullptr, sent.completion())) {
        ::close(fd);
        FAIL() << "the user's send was not offered: " << sent.get();
    }
    auto isMine = [](const NetworkPacket& p) { return p.type == PacketType::shareRequest; };
    ASSERT_TRUE(b->received.waitUntil(
        [&](const auto& all) { return std::any_of(all.begin(), all.end(), isMine); }));
    const auto all = b->received.items();
    const auto offer = *std::find_if(all.begin(), all.end(), isMine);
    const fs::path received = folder / "received.bin";
    kit_test::Outcome fetched;
    onB->receivePayload(offer, kit_test::openWrite(received), nullptr, fetched.completion());
    EXPECT_EQ(fetched.get(), "");
    EXPECT_EQ(sent.get(), "");
    EXPECT_EQ(kit_test::sha256Of(received), kit_test::sha256Of(mine));

    // Once the requests stop, the last one's offer is the only one listening.
    flood.stop();
    sentSinceLastLook();
    auto listening = [&] { return kit_test::portsTaken(*a->payloadPorts); };
    EXPECT_TRUE(test::eventually([&] { return listening() <= 1; }, 10s))
        << listening() << " ports are still taken";
}

// A phone has a few artwork offers open at once, however many of the shown
// artworks it asks for; asking again for one of them still replaces it,
// and the replacement arrives whole.
TEST_F(MediaHostArtwork, APhoneHasAFewArtworkOffersAtOnce) {
    std::vector<MediaPlayer> tabs;
    for (int i = 1; i <= 6; ++i)
        tabs.push_back(tab("Tab " + std::to_string(i), base + "/art.jpg?" + std::to_string(i)));
    browsers->set(tabs);
    sentSinceLastLook();
    auto ask = [&](int i) {
        request(
            {{"player", "Tab " + std::to_string(i)}, {"albumArtUrl", *tabs[i - 1].albumArtUrl}});
    };
    for (int i = 1; i <= 6; ++i) ask(i);
    auto answered = [&] {
        std::vector<std::string> urls;
        for (const auto& packet : sentSinceLastLook())
            if (auto art = Media::albumArtUrl(packet)) urls.push_back(art->substr(base.size()));
        std::sort(urls.begin(), urls.end());
        return urls;
    };
    EXPECT_EQ(answered(),
              (std::vector<std::string>{"/art.jpg?1", "/art.jpg?2", "/art.jpg?3", "/art.jpg?4"}));

    ask(5);
    ask(1);
    const auto before = seen;
    EXPECT_EQ(answered(), (std::vector<std::string>{"/art.jpg?1"}));
    const auto all = b->received.items();
    auto again = std::find_if(all.begin() + long(before), all.end(), [&](const auto& p) {
        return Media::albumArtUrl(p) == *tabs[0].albumArtUrl;
    });
    ASSERT_NE(again, all.end());
    const fs::path received = folder / "received.jpg";
    kit_test::Outcome fetched;
    onB->receivePayload(*again, kit_test::openWrite(received), nullptr, fetched.completion());
    EXPECT_EQ(fetched.get(), "");
    EXPECT_EQ(kit_test::sha256Of(received), kit_test::sha256Of(picture));
}

// An artwork server that takes the connection and the request and then
// never answers: the phone's other requests are answered all the same,
// while that download still waits (its connection still open).
TEST_F(MediaHostTest, AStalledArtworkServerHoldsNoOtherRequest) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/art.jpg";
    browsers->set({tab("Tab 1", url)});
    // The broadcast of that change is out of the way.
    sentSinceLastLook();
    auto lists = [](const std::vector<NetworkPacket>& all) {
        return std::count_if(all.begin(), all.end(), isList);
    };
    const auto listsBefore = lists(b->received.items());

    request({{"player", "Tab 1"}, {"albumArtUrl", url}});
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 30'000), 1) << "the artwork was never asked for";
    const int stalled = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(stalled, 0);
    // Read the whole request head, so that anything readable later is the
    // client's end of the connection.
    std::string head;
    char chunk[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd readable{stalled, POLLIN, 0};
        ASSERT_EQ(::poll(&readable, 1, 30'000), 1) << head;
        auto n = ::recv(stalled, chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0) << head;
        head.append(chunk, size_t(n));
    }
    EXPECT_TRUE(head.starts_with("GET /art.jpg ")) << head;

    request({{"requestPlayerList", true}});
    ASSERT_TRUE(b->received.waitUntil([&](const auto& all) { return lists(all) > listsBefore; }));
    // The download is still waiting on its server: the host did not wait
    // for it to give up before answering.
    pollfd open{stalled, POLLIN, 0};
    EXPECT_EQ(::poll(&open, 1, 0), 0) << "the artwork download had already ended";
    const auto received = b->received.items();
    EXPECT_FALSE(std::any_of(received.begin(), received.end(),
                             [&](const auto& p) { return Media::albumArtUrl(p) == url; }));

    // The server goes: the download fails and leaves nothing behind.
    ::close(stalled);
    ::close(listener);
    auto sent = sentSinceLastLook();
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(),
                             [&](const auto& p) { return Media::albumArtUrl(p) == url; }));
    EXPECT_TRUE(staged().empty());
}

struct RefusedCase {
    const char* name;
    std::string path;  // after the server's address, or a whole address
    bool current;      // whether a browser player shows it now
};
void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}
class MediaHostArtworkRefused : public MediaHostArtwork,
                                public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(MediaHostArtworkRefused, SendsNothingAndLeavesNoFile) {
    const auto& c = GetParam();
    const std::string url = c.path.starts_with("/") ? base + c.path : c.path;
    browsers->set({tab("Tab 1", c.current ? url : base + "/art.jpg")});
    request({{"player", "Tab 1"}, {"albumArtUrl", url}});
    EXPECT_FALSE(artworkFor(url));
    EXPECT_TRUE(staged().empty());
}

INSTANTIATE_TEST_SUITE_P(Addresses, MediaHostArtworkRefused,
                         ::testing::Values(RefusedCase{"ALocalFile", "file:///etc/hostname", true},
                                           RefusedCase{"ARedirectToALocalFile", "/redirect", true},
                                           RefusedCase{"NotFound", "/missing", true},
                                           RefusedCase{"FiveMebibytes", "/big", true},
                                           RefusedCase{"NoCurrentPlayersArtwork", "/art.jpg?other",
                                                       false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pontil
