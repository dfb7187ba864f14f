#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <regex>

#include "tests/support/DesktopComputer.h"
#include "tests/support/MediaPlayers.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/SessionBus.h"

namespace pontil {
namespace phone_peer_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::PhonePeer;
using test::PontilProcess;

constexpr char kPhoneId[] = "benchphone0000000000000000000001";
constexpr char kPhoneName[] = "Bench Phone";

// A command line built by the test itself; its exit code and output.
std::pair<int, std::string> run(const std::vector<std::string>& argv) {
    ChildProcess child(argv);
    auto status = child.waitForExit();
    return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, child.transcript()};
}

int64_t sizeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_size : -1;
}

std::string sha256(const fs::path& file) {
    auto [code, output] = run({"sha256sum", file.string()});
    return code == 0 ? output.substr(0, 64) : "";
}

void writeRandom(const fs::path& file, int64_t size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> block(1 << 15);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int64_t done = 0; done < size;) {
        for (auto& word : block) word = random();
        auto n = std::min<int64_t>(size - done, int64_t(block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
        done += n;
    }
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) text += {digits[c >> 4], digits[c & 15]};
    return text;
}

bool contains(const JSONObject& object, const std::string& key, const std::string& item) {
    auto it = object.find(key);
    auto list = it == object.end() ? nullptr : it->second.asArray();
    return list && std::find(list->begin(), list->end(), JSONValue(item)) != list->end();
}

// The body of a share packet for a whole file, or its rest from `offset`.
JSONObject shareBody(const std::string& name, int64_t size, const std::string& transferId,
                     int64_t offset = 0) {
    JSONObject body = {{"filename", name},
                       {"numberOfFiles", 1},
                       {"totalPayloadSize", size},
                       {"pontil.transferId", transferId}};
    if (offset > 0) body["pontil.offset"] = offset;
    return body;
}

bool loggedSince(const PontilProcess& program, size_t from, const std::string& text) {
    const auto& lines = program.lines();
    return std::any_of(lines.begin() + long(std::min(from, lines.size())), lines.end(),
                       [&](const auto& line) { return line.find(text) != std::string::npos; });
}

// The program "alpha" in the first of two namespaces joined by a veth pair,
// the bench phone in the second.
class PhonePeerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        phoneOptions.netns = namespaces.name(1);
        phoneOptions.folder = folder.path() / "phone";
        phoneOptions.id = kPhoneId;
        phoneOptions.name = kPhoneName;
        phoneOptions.incoming = {"kdeconnect.findmyphone.request", "kdeconnect.mpris",
                                 "kdeconnect.ping", "kdeconnect.share.request",
                                 "pontil.share.resume"};
        phoneOptions.outgoing = {"kdeconnect.mpris.request", "kdeconnect.ping",
                                 "kdeconnect.share.request", "pontil.heartbeat",
                                 "pontil.share.resume"};
    }

    PontilProcess::Options programOptions(std::vector<std::string> settings = {}) {
        PontilProcess::Options o;
        o.environment.insert(o.environment.end(), settings.begin(), settings.end());
        o.program = PONTIL_PROGRAM;
        o.netns = namespaces.name(0);
        o.hostName = "alpha";
        o.home = folder.path() / "alpha";
        return o;
    }

    void startPhone(PontilProcess& beside) {
        phone = std::make_unique<PhonePeer>(phoneOptions, std::vector<PontilProcess*>{&beside});
        ASSERT_TRUE(phone->start()) << phone->transcript();
    }

    std::string transcripts(const PontilProcess& program) const {
        return "alpha:\n" + program.transcript() + "phone:\n" +
               (phone ? phone->transcript() : std::string());
    }

    // Runs a command inside the phone's namespace.
    std::pair<int, std::string> inPhone(const std::string& line) {
        return run({"ip", "netns", "exec", namespaces.name(1), "sh", "-c", line});
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    PhonePeer::Options phoneOptions;
    std::unique_ptr<PhonePeer> phone;
};

// ---------------------------------------------------------------------------
// Linking, either side dialling, without trust.

struct LinkCase {
    const char* name;
    bool phoneDials;
    const char* type;
};
void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class PhonePeerLink : public PhonePeerTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(PhonePeerLink, LinksWithBothIdentitiesAndTheProgramsCertificate) {
    const auto& c = GetParam();
    PontilProcess alpha(programOptions());
    alpha.start();
    ASSERT_TRUE(test::waitUntil({&alpha}, [&] { return alpha.logged("Link up on TCP port"); }))
        << alpha.transcript();
    phoneOptions.type = c.type;
    // Python's ssl serves only to certificates it knows (see the script).
    if (c.phoneDials) phoneOptions.known = {alpha.certificateFile()};
    ASSERT_NO_FATAL_FAILURE(startPhone(alpha));

    if (c.phoneDials) {
        // The program's own broadcast tells the phone where to dial.
        auto heard = phone->waitFor("heard");
        ASSERT_TRUE(heard) << transcripts(alpha);
        EXPECT_EQ(PhonePeer::text(PhonePeer::object(*heard, "identity"), "deviceName"), "alpha");
        EXPECT_EQ(PhonePeer::text(*heard, "host"), namespaces.address(0));
        ASSERT_TRUE(phone->command("connect"));
    } else {
        ASSERT_TRUE(phone->command("announce"));
    }
    auto linked = phone->waitFor("linked");
    ASSERT_TRUE(linked) << transcripts(alpha);
    EXPECT_EQ(linked->at("outgoing"), JSONValue(c.phoneDials));
    EXPECT_EQ(PhonePeer::text(*linked, "certificate"),
              hex(test::readFile(alpha.certificateFile())));
    auto identity = PhonePeer::object(*linked, "identity");
    EXPECT_EQ(PhonePeer::text(identity, "deviceName"), "alpha");
    EXPECT_EQ(PhonePeer::number(identity, "protocolVersion"), 8);
    EXPECT_TRUE(contains(identity, "incomingCapabilities", "kdeconnect.share.request"));
    EXPECT_TRUE(contains(identity, "outgoingCapabilities", "kdeconnect.findmyphone.request"));
    EXPECT_TRUE(PhonePeer::number(identity, "tcpPort").has_value());

    // The program names the phone and who dialled.
    ASSERT_TRUE(phone->waitUntil([&] {
        auto last = alpha.lastLinkEvent(kPhoneName);
        return last && last->connected;
    })) << transcripts(alpha);
    EXPECT_EQ(alpha.lastLinkEvent(kPhoneName)->detail, c.phoneDials ? "they" : "we");
    EXPECT_FALSE(alpha.logged("Paired with")) << transcripts(alpha);
}

INSTANTIATE_TEST_SUITE_P(Dialling, PhonePeerLink,
                         ::testing::Values(LinkCase{"PhoneDials", true, "phone"},
                                           LinkCase{"ProgramDials", false, "tablet"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Pairing asked either way and answered either way, the program's side
// answered on its screen as a person would.

struct PairCase {
    const char* name;
    bool phoneAsks;
    bool accepted;
};
void PrintTo(const PairCase& c, std::ostream* out) {
    *out << c.name;
}

class PhonePeerPairing : public PhonePeerTest, public ::testing::WithParamInterface<PairCase> {
  protected:
    void SetUp() override {
        PhonePeerTest::SetUp();
        if (IsSkipped()) return;
        if (::geteuid() != 0) PONTIL_SKIP() << "network namespaces need root";
        if (auto missing = test::DesktopComputer::missing(); !missing.empty())
            PONTIL_SKIP() << missing;
        desk = std::make_unique<test::DesktopComputer>(folder.path() / "alpha", "alpha",
                                                       namespaces.name(0));
        ASSERT_EQ(desk->desktop->error(), "");
    }

    std::unique_ptr<test::DesktopComputer> desk;
};

TEST_P(PhonePeerPairing, BothSidesShowOneCodeAndAgreeOnTheAnswer) {
    const auto& c = GetParam();
    auto& alpha = *desk->program;
    alpha.start();
    ASSERT_TRUE(test::waitUntil({&alpha}, [&] { return alpha.logged("Link up on TCP port"); }))
        << alpha.transcript();
    ASSERT_NO_FATAL_FAILURE(startPhone(alpha));
    ASSERT_TRUE(phone->command("announce"));
    ASSERT_TRUE(phone->waitFor("linked")) << transcripts(alpha);
    ASSERT_TRUE(phone->waitUntil([&] { return alpha.logged("Connected to Bench Phone"); }))
        << transcripts(alpha);

    std::optional<PhonePeer::Event> asked;
    if (c.phoneAsks) {
        ASSERT_TRUE(phone->command("pair"));
        asked = phone->waitFor(
            "pair", [](const auto& e) { return PhonePeer::text(e, "state") == "requested"; });
    } else {
        ASSERT_TRUE(desk->openPanel());
        // The nearby list takes no click until it has been seen as it is.
        ASSERT_TRUE(desk->clickOnceOpen("Pair Bench Phone", "Pontil"))
            << "the list's guard never opened with its button showing\n"
            << desk->describe() << transcripts(alpha);
        ASSERT_TRUE(phone->waitUntil([&] {
            return alpha.logged("Pairing asked with Bench Phone");
        })) << transcripts(alpha);
        asked = phone->waitFor(
            "pair", [](const auto& e) { return PhonePeer::text(e, "state") == "requestedByPeer"; });
    }
    ASSERT_TRUE(asked) << transcripts(alpha);
    ASSERT_TRUE(phone->waitUntil([&] { return alpha.logged("Pairing asked with Bench Phone"); }))
        << transcripts(alpha);
    const std::string code = PhonePeer::text(*asked, "code");
    EXPECT_TRUE(std::regex_match(code, std::regex("[0-9A-F]{8}"))) << code;
    EXPECT_EQ(desk->code(), code) << desk->describe();

    const size_t before = phone->events().size();
    if (c.phoneAsks) {
        std::optional<JSONObject> packet;
        ASSERT_TRUE(desk->clickOnceOpen(c.accepted ? "Pair" : "Not now", "Pair"))
            << "the prompt's guard never opened with its button showing\n"
            << desk->describe() << transcripts(alpha);
        ASSERT_TRUE(phone->waitUntil([&] {
            packet = phone->waitForPacket("kdeconnect.pair", before, std::chrono::seconds(0));
            return packet.has_value();
        })) << transcripts(alpha);
        // The program's answer is the protocol's: true to accept, false to
        // refuse.
        ASSERT_TRUE(packet) << transcripts(alpha);
        EXPECT_EQ(PhonePeer::object(*packet, "body").at("pair"), JSONValue(c.accepted));
    } else {
        ASSERT_TRUE(phone->command(c.accepted ? "accept" : "reject"));
    }
    const std::string state = c.accepted ? "paired" : "notPaired";
    EXPECT_TRUE(phone->waitFor(
        "pair", [&](const auto& e) { return PhonePeer::text(e, "state") == state; }, before))
        << transcripts(alpha);
    if (c.accepted) {
        EXPECT_TRUE(phone->waitUntil([&] { return alpha.logged("Paired with Bench Phone"); }))
            << transcripts(alpha);
    } else {
        // The program offers pairing again (in its panel, opened if only
        // the prompt showed) and never calls it paired.
        if (c.phoneAsks) {
            ASSERT_TRUE(desk->openPanel());
        }
        EXPECT_TRUE(desk->button("Pair Bench Phone")) << desk->describe();
        EXPECT_FALSE(alpha.logged("Paired with")) << transcripts(alpha);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, PhonePeerPairing,
                         ::testing::Values(PairCase{"PhoneAsksProgramAccepts", true, true},
                                           PairCase{"PhoneAsksProgramRefuses", true, false},
                                           PairCase{"ProgramAsksPhoneAccepts", false, true},
                                           PairCase{"ProgramAsksPhoneRefuses", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A paired phone, trust seeded on both sides, the program headless with a
// session bus for pontil-ctl.

class PhonePeerPaired : public PhonePeerTest {
  protected:
    void SetUp() override {
        PhonePeerTest::SetUp();
        if (IsSkipped()) return;
        fs::create_directories(folder.path() / "bus");
        bus = std::make_unique<test::SessionBus>(folder.path() / "bus");
        ASSERT_FALSE(bus->address().empty()) << bus->transcript();
        alpha = std::make_unique<PontilProcess>(programOptions({bus->setting()}));
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*alpha, phoneOptions));
        // A user's home has one; received files land there.
        fs::create_directories(downloads());
        // The lines of the run that made the identity are kept too: only
        // this run's "Link up" says its sockets are bound.
        const size_t before = alpha->lines().size();
        alpha->start();
        ASSERT_TRUE(test::waitUntil({alpha.get()}, [&] {
            return loggedSince(*alpha, before, "Link up on TCP port");
        })) << alpha->transcript();
        ASSERT_NO_FATAL_FAILURE(startPhone(*alpha));
        ASSERT_NO_FATAL_FAILURE(linkPaired());
    }

    // The phone announces itself; both sides are paired from their stores.
    void linkPaired() {
        const size_t from = alpha->lines().size(), events = phone->events().size();
        // One datagram can be lost (a veth just brought back up, a loaded
        // machine), so the phone announces again until it is linked, as a
        // phone repeats its announcements.
        bool paired = false;
        for (int attempt = 0; attempt < 9 && !paired; ++attempt) {
            ASSERT_TRUE(phone->command("announce"));
            paired = phone
                         ->waitFor(
                             "pair",
                             [](const auto& e) { return PhonePeer::text(e, "state") == "paired"; },
                             events, std::chrono::seconds(10))
                         .has_value();
        }
        ASSERT_TRUE(paired) << transcripts(*alpha);
        ASSERT_TRUE(phone->waitUntil([&] {
            return loggedSince(*alpha, from, "Paired with Bench Phone");
        })) << transcripts(*alpha);
    }

    std::pair<int, std::string> ctl(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"env", bus->setting(), PONTIL_CTL_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run(argv);
    }

    fs::path downloads() const { return folder.path() / "alpha/Downloads"; }

    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<PontilProcess> alpha;
};

TEST_F(PhonePeerPaired, AFileTravelsEachWayWhole) {
    // Phone to program: a share with its payload, served by the phone.
    const fs::path photo = folder.path() / "photo.jpg";
    writeRandom(photo, 3 << 20, 1);
    ASSERT_TRUE(phone->command("send-file", {{"type", "kdeconnect.share.request"},
                                             {"body", shareBody("photo.jpg", 3 << 20, "bench-1")},
                                             {"path", photo.string()}}));
    const std::string expected = sha256(photo);
    ASSERT_TRUE(phone->waitUntil([&] {
        return sizeOf(downloads() / "photo.jpg") == (3 << 20) &&
               sha256(downloads() / "photo.jpg") == expected;
    })) << transcripts(*alpha);
    EXPECT_TRUE(phone->waitFor("served"));

    // Program to phone: pontil-ctl hands a file over; the phone fetches it.
    const fs::path report = folder.path() / "report.pdf";
    writeRandom(report, (2 << 20) + 12345, 2);
    auto [code, output] = ctl({"send-files", report.string()});
    ASSERT_EQ(code, 0) << output;
    auto payload = phone->waitFor("payload");
    ASSERT_TRUE(payload) << transcripts(*alpha);
    EXPECT_EQ(PhonePeer::text(*payload, "sha256"), sha256(report));
    auto packet = PhonePeer::object(*payload, "packet");
    EXPECT_EQ(PhonePeer::text(packet, "type"), "kdeconnect.share.request");
    auto body = PhonePeer::object(packet, "body");
    EXPECT_EQ(PhonePeer::text(body, "filename"), "report.pdf");
    EXPECT_EQ(PhonePeer::number(body, "totalPayloadSize"), (2 << 20) + 12345);
}

TEST_F(PhonePeerPaired, RingReachesThePhone) {
    auto [code, output] = ctl({"ring"});
    ASSERT_EQ(code, 0) << output;
    auto packet = phone->waitForPacket("kdeconnect.findmyphone.request");
    ASSERT_TRUE(packet) << transcripts(*alpha);
    EXPECT_TRUE(PhonePeer::object(*packet, "body").empty());
}

// The program offers mpv, playing on its session bus, to the phone: the
// phone's list request and command reach mpv, and a change made beside the
// program reaches the phone.
TEST_F(PhonePeerPaired, ThisComputersPlayerIsOfferedAndDrivenByThePhone) {
    if (!test::Mpv::available()) PONTIL_SKIP() << "mpv and mpv-mpris are not installed";
    if (!test::onPath("playerctl")) PONTIL_SKIP() << "playerctl is not installed";
    auto song = folder.path() / "song.wav";
    test::writeTaggedWav(song, 200, "First Song", "Some Artist", "Some Album");
    test::Mpv mpv(bus->address(), {song}, false);
    ASSERT_TRUE(mpv.ready()) << mpv.transcript();
    auto ctl = [&](std::vector<std::string> arguments) {
        return test::playerctl(bus->address(), "mpv", std::move(arguments));
    };

    auto mpris = [&](const std::function<bool(const JSONObject&)>& match) {
        return phone->waitFor("packet", [&](const PhonePeer::Event& e) {
            auto packet = PhonePeer::object(e, "packet");
            return PhonePeer::text(packet, "type") == "kdeconnect.mpris" &&
                   match(PhonePeer::object(packet, "body"));
        });
    };
    ASSERT_TRUE(phone->send("kdeconnect.mpris.request", {{"requestPlayerList", true}}));
    auto list = mpris([](const JSONObject& body) {
        return body.contains("playerList") && body.at("playerList") == JSONValue(JSONArray{"mpv"});
    });
    ASSERT_TRUE(list) << transcripts(*alpha);
    auto body = PhonePeer::object(PhonePeer::object(*list, "packet"), "body");
    EXPECT_EQ(body.at("supportAlbumArtPayload"), JSONValue(true));

    ASSERT_TRUE(phone->send("kdeconnect.mpris.request", {{"player", "mpv"}, {"action", "Pause"}}));
    EXPECT_TRUE(phone->waitUntil([&] { return ctl({"status"}) == "Paused"; }))
        << ctl({"status"}) << transcripts(*alpha);

    // mpv lands near, not on, a position once it has played.
    ctl({"position", "42"});
    auto moved = mpris([](const JSONObject& body) {
        auto position = PhonePeer::number(body, "pos");
        return PhonePeer::text(body, "player") == "mpv" && position &&
               std::abs(*position - 42'000) < 2'000;
    });
    EXPECT_TRUE(moved) << transcripts(*alpha);
}

// Runs over a minute: the program's fetch waits out its idle limit before it
// asks for the rest.
TEST_F(PhonePeerPaired, AFileCutByTheVethResumesFromWhatArrived) {
    constexpr int64_t kSize = 24 << 20;
    const fs::path video = folder.path() / "video.bin";
    writeRandom(video, kSize, 3);
    const std::string expected = sha256(video);
    const std::string veth = namespaces.veth(1);
    // About ten seconds for the file, so the cut lands in the middle.
    auto [limited, limitOutput] =
        inPhone("tc qdisc add dev " + veth + " root tbf rate 20mbit burst 256kb latency 100ms");
    ASSERT_EQ(limited, 0) << limitOutput;

    ASSERT_TRUE(phone->command("send-file", {{"type", "kdeconnect.share.request"},
                                             {"body", shareBody("video.bin", kSize, "bench-cut")},
                                             {"path", video.string()}}));
    const fs::path received = downloads() / "video.bin";
    ASSERT_TRUE(phone->waitUntil([&] { return sizeOf(received) >= kSize / 4; }))
        << transcripts(*alpha);

    auto [down, downOutput] = inPhone("ip link set " + veth + " down");
    ASSERT_EQ(down, 0) << downOutput;
    // The program hears no heartbeat answers and drops the link; the phone,
    // cut off too, drops its link and the payload it was serving.
    ASSERT_TRUE(phone->waitUntil(
        [&] {
            auto last = alpha->lastLinkEvent(kPhoneName);
            return last && !last->connected;
        },
        120s))
        << transcripts(*alpha);
    ASSERT_TRUE(phone->command("close"));
    const int64_t offsetAtCut = sizeOf(received);
    ASSERT_LT(offsetAtCut, kSize);
    auto [up, upOutput] =
        inPhone("ip link set " + veth + " up && ip route replace " + "255.255.255.255 dev " + veth);
    ASSERT_EQ(up, 0) << upOutput;

    const size_t from = phone->events().size();
    ASSERT_NO_FATAL_FAILURE(linkPaired());
    // Once its old fetch has given up, the program asks for the rest.
    auto resume = phone->waitForPacket("pontil.share.resume", from, 180s);
    ASSERT_TRUE(resume) << transcripts(*alpha);
    auto body = PhonePeer::object(*resume, "body");
    EXPECT_EQ(PhonePeer::text(body, "transferId"), "bench-cut");
    auto offset = PhonePeer::number(body, "offset");
    ASSERT_TRUE(offset);
    EXPECT_EQ(*offset, sizeOf(received));
    EXPECT_GE(*offset, kSize / 4);
    ASSERT_LT(*offset, kSize);

    ASSERT_TRUE(
        phone->command("send-file", {{"type", "kdeconnect.share.request"},
                                     {"body", shareBody("video.bin", kSize, "bench-cut", *offset)},
                                     {"path", video.string()},
                                     {"offset", *offset}}));
    ASSERT_TRUE(phone->waitUntil(
        [&] { return sizeOf(received) == kSize && sha256(received) == expected; }, 180s))
        << "offset " << *offset << ", now " << sizeOf(received) << "\n"
        << transcripts(*alpha);
    // Only the rest travelled again, into the same file.
    auto served = phone->waitFor("served", nullptr, from);
    ASSERT_TRUE(served) << phone->transcript();
    EXPECT_EQ(PhonePeer::number(*served, "bytes"), kSize - *offset);
    EXPECT_EQ(std::distance(fs::directory_iterator(downloads()), {}), 1);
}

}  // namespace
}  // namespace phone_peer_tests
}  // namespace pontil
