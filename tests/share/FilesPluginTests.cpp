// The files plugin against a phone played by a second running instance:
// real links, real payload connections, time-outs on a virtual clock.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/share/PhonePeerSupport.h"
#include "tests/support/Sanitized.h"

using namespace pontil;
using namespace pontil::test;
using namespace std::chrono_literals;
namespace pt = pontil::kit_test;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kBuilt = 1'700'000'000'123;

FilesPlugin::Options builtAt(int64_t ms, std::chrono::milliseconds patience = 60s) {
    FilesPlugin::Options options;
    options.clock = [ms] { return SysMillis(std::chrono::milliseconds(ms)); };
    options.patience = patience;
    return options;
}

// The process's peak resident memory, in bytes.
int64_t peakMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// A TCP listener on loopback that takes connections into its backlog and
// never says a word: a payload connection to it stalls.
struct SilentListener {
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd); }
    int fd = -1;
    uint16_t port = 0;
};

class FilesPluginPeer : public PhonePeerTest {};

}  // namespace

TEST_F(FilesPluginPeer, NumbersRequestsFromItsConstructionAndCarriesListsAndFailures) {
    startPair(builtAt(kBuilt));
    ASSERT_TRUE(toPhone);
    auto listed = ask(PhoneFiles::Action::list, "/DCIM");
    ASSERT_TRUE(asked.waitForCount(1));
    auto first = asked.items()[0].request();
    EXPECT_EQ(first.id, kBuilt + 1);
    EXPECT_EQ(first.action, PhoneFiles::Action::list);
    EXPECT_EQ(first.path, "/DCIM");
    EXPECT_FALSE(first.to);
    PhoneFiles::Answer entries;
    entries.files = {{"/DCIM/a.jpg", false, 12, 5}, {"/DCIM/Old", true, 0, 0}};
    answer(asked.items()[0], entries);
    ASSERT_TRUE(listed->waitForCount(1));
    auto got = answerOf(listed->items()[0]);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->files, entries.files);

    // The phone's own words come back as they are; the ids go on counting.
    int64_t expectedId = kBuilt + 2;
    for (auto word : PhoneFiles::Failure::allCases) {
        auto outcome = ask(PhoneFiles::Action::delete_, "/x");
        ASSERT_TRUE(asked.waitForCount(size_t(expectedId - kBuilt)));
        auto one = asked.items().back();
        EXPECT_EQ(one.request().id, expectedId++);
        PhoneFiles::Answer refused;
        refused.failure = word;
        answer(one, refused);
        ASSERT_TRUE(outcome->waitForCount(1));
        EXPECT_EQ(failureOf(outcome->items()[0]), FilesPlugin::Failure{word});
    }
}

TEST_F(FilesPluginPeer, DownloadStreamsIntoItsFile) {
    startPair();
    ASSERT_TRUE(toPhone);
    const int64_t size = 48 << 20;
    pt::writeRandomFile(folder / "on-phone", size, 3);
    int64_t before = peakMemory();
    auto saveTo = folder / "Downloads" / "saved";
    auto outcome = ask(PhoneFiles::Action::download, "/big", std::nullopt, saveTo);
    ASSERT_TRUE(asked.waitForCount(1));
    PhoneFiles::Answer a;
    a.file = PhoneFile{"/big", false, size, 7};
    answerWithData(asked.items()[0], a, folder / "on-phone", size);
    ASSERT_TRUE(outcome->waitForCount(1, 60s));
    auto got = answerOf(outcome->items()[0]);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->file, a.file);
    EXPECT_EQ(pt::sha256Of(saveTo), pt::sha256Of(folder / "on-phone"));
    // Streamed: the peak grew by far less than the file (both sides' buffers
    // together stay a few MiB). The address sanitizer keeps freed buffers
    // in quarantine, so there only the content counts.
#if !PONTIL_TEST_SANITIZED
    EXPECT_LT(peakMemory() - before, size / 2);
#else
    (void)before;
#endif
}

TEST_F(FilesPluginPeer, DownloadWithoutDataSucceedsWithoutAFile) {
    startPair();
    ASSERT_TRUE(toPhone);
    auto saveTo = folder / "Downloads" / "empty";
    auto outcome = ask(PhoneFiles::Action::download, "/empty", std::nullopt, saveTo);
    ASSERT_TRUE(asked.waitForCount(1));
    PhoneFiles::Answer a;
    a.file = PhoneFile{"/empty", false, 0, 0};
    answer(asked.items()[0], a);
    ASSERT_TRUE(outcome->waitForCount(1));
    EXPECT_TRUE(answerOf(outcome->items()[0]));
    EXPECT_FALSE(fs::exists(saveTo));
}

TEST_F(FilesPluginPeer, DownloadsThatFailReadOfflineAndLeaveNoFile) {
    startPair();
    ASSERT_TRUE(toPhone);
    pt::writeRandomFile(folder / "half", 1 << 20, 5);
    SilentListener silent;
    struct Case {
        const char* name;
        std::function<void(const Asked&)> phone;
    };
    const std::vector<Case> cases = {
        // Announces 2 MiB but has only one to give: the connection ends early.
        {"breaks half-way",
         [&](const Asked& one) { answerWithData(one, {}, folder / "half", 2 << 20); }},
        // The data connection never answers.
        {"stalls",
         [&](const Asked& one) {
             NetworkPacket packet = PhoneFiles::answer({one.request().id, {}, {}, {}});
             packet.payloadSize = 100;
             packet.payloadTransferInfo = JSONObject{{"port", silent.port}};
             one.computer->send(packet);
         }},
        // A live stream is no file.
        {"negative size",
         [&](const Asked& one) {
             auto stream = std::make_shared<PayloadStream>();
             one.computer->sendStream(PhoneFiles::answer({one.request().id, {}, {}, {}}), stream);
         }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto saveTo = folder / "Downloads" / cases[i].name;
        auto outcome = ask(PhoneFiles::Action::download, "/f", std::nullopt, saveTo);
        ASSERT_TRUE(asked.waitForCount(i + 1));
        cases[i].phone(asked.items()[i]);
        ASSERT_TRUE(outcome->waitForCount(1)) << cases[i].name;
        EXPECT_EQ(failureOf(outcome->items()[0]), FilesPlugin::Failure::offline()) << cases[i].name;
        EXPECT_FALSE(fs::exists(saveTo)) << cases[i].name;
        // However long the data took, the answer had come: no second outcome.
        timers->advance(120s);
        EXPECT_EQ(outcome->items().size(), 1u) << cases[i].name;
    }
}

TEST_F(FilesPluginPeer, UploadSendsTheFileAndWaitsOnlyOnceItHasGone) {
    startPair(builtAt(kBuilt, 5s));
    ASSERT_TRUE(toPhone);
    pt::writeRandomFile(folder / "up", 3'000'017, 11);
    auto outcome = ask(PhoneFiles::Action::upload, "/up", folder / "up");
    ASSERT_TRUE(asked.waitForCount(1));
    Asked one = asked.items()[0];
    EXPECT_EQ(one.packet.payloadSize, 3'000'017);
    // The data has not gone yet: no time-out is running, however long.
    EXPECT_EQ(timers->size(), 0u);
    timers->advance(10s);
    int fd = pt::openWrite(folder / "phone-got");
    pt::Outcome fetched;
    one.computer->receivePayload(one.packet, fd, nullptr, fetched.completion());
    EXPECT_EQ(fetched.get(), "");
    ::close(fd);
    EXPECT_EQ(pt::sha256Of(folder / "phone-got"), pt::sha256Of(folder / "up"));
    // Now the patience runs: once out, exactly one offline.
    ASSERT_TRUE(eventuallyTrue([&] { return timers->size() == 1; }));
    timers->advance(4s);
    EXPECT_TRUE(outcome->items().empty());
    timers->advance(1s);
    ASSERT_EQ(outcome->items().size(), 1u);
    EXPECT_EQ(failureOf(outcome->items()[0]), FilesPlugin::Failure::offline());
    // The answer after the time-out changes nothing.
    answer(one, {});
    timers->advance(60s);
    EXPECT_EQ(outcome->items().size(), 1u);
}

TEST_F(FilesPluginPeer, UploadAnsweredAfterItsDataSucceeds) {
    startPair();
    ASSERT_TRUE(toPhone);
    storage = folder / "phone";
    fs::create_directories(*storage);
    pt::writeRandomFile(folder / "up", 700'001, 12);
    auto outcome = ask(PhoneFiles::Action::upload, "/up.bin", folder / "up");
    ASSERT_TRUE(outcome->waitForCount(1));
    auto got = answerOf(outcome->items()[0]);
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->file);
    EXPECT_EQ(got->file->size, 700'001);
    EXPECT_EQ(pt::sha256Of(*storage / "up.bin"), pt::sha256Of(folder / "up"));
}

TEST_F(FilesPluginPeer, UnreadableUploadIsInvalidAndNothingIsSent) {
    startPair();
    ASSERT_TRUE(toPhone);
    pt::writeRandomFile(folder / "real", 10, 1);
    fs::create_directory(folder / "a-folder");
    fs::create_symlink(folder / "real", folder / "link");
    ::mkfifo((folder / "fifo").c_str(), 0600);
    for (const char* name : {"missing", "a-folder", "link", "fifo"}) {
        auto outcome = ask(PhoneFiles::Action::upload, "/x", folder / name);
        ASSERT_EQ(outcome->items().size(), 1u) << name;  // at once
        EXPECT_EQ(failureOf(outcome->items()[0]),
                  FilesPlugin::Failure{PhoneFiles::Failure::invalid})
            << name;
    }
    // The first request the phone ever sees is the one after them.
    auto listed = ask(PhoneFiles::Action::list, "/after");
    ASSERT_TRUE(asked.waitForCount(1));
    EXPECT_EQ(asked.items()[0].request().path, "/after");
}

TEST_F(FilesPluginPeer, OnlyTheAskedDevicesFirstTimelyAnswerCounts) {
    startPair(builtAt(kBuilt, 5s));
    ASSERT_TRUE(toPhone);
    // A second paired phone that answers with the first one's id.
    Mailbox<Asked> otherAsked;  // before the instance that fills it
    auto other = launchRouted(
        "cccccccccccccccccccccccccccccccc",
        std::shared_ptr<const DeviceCertificate>(&pt::certs().stranger, [](auto*) {}), "c.json");
    other->onReceived = [&otherAsked](const auto& device, const auto& packet) {
        if (packet.type == PacketType::filesRequest) otherAsked.put({device, packet});
    };
    other->start();
    ASSERT_NO_THROW(connectOrThrow(*computer->lan, other->announced(), kLoopback));
    auto toOther = computer->device(1), fromOther = other->device(0);
    ASSERT_TRUE(toOther && fromOther);
    toOther->requestPair();
    ASSERT_TRUE(other->codes.waitForCount(1));
    fromOther->accept();
    ASSERT_TRUE(eventuallyTrue([&] { return toOther->isPaired(); }));

    auto outcome = ask(PhoneFiles::Action::list, "/");
    ASSERT_TRUE(asked.waitForCount(1));
    auto probe = ask(PhoneFiles::Action::list, "/probe", std::nullopt, std::nullopt, toOther);
    ASSERT_TRUE(otherAsked.waitForCount(1));
    PhoneFiles::Answer wrong;
    wrong.files = {{"/from-the-other-phone", false, 1, 1}};
    wrong.id = asked.items()[0].request().id;
    otherAsked.items()[0].computer->send(PhoneFiles::answer(wrong));
    // Its own request, answered after the foreign answer, shows that answer
    // has been handled and ignored.
    answer(otherAsked.items()[0], {});
    ASSERT_TRUE(probe->waitForCount(1));
    EXPECT_TRUE(outcome->items().empty());

    PhoneFiles::Answer right;
    right.files = {{"/mine", false, 2, 2}};
    answer(asked.items()[0], right);
    answer(asked.items()[0], {});  // repeated
    ASSERT_TRUE(outcome->waitForCount(1));
    // A later request's answer shows the repeat came and went unheard.
    auto later = ask(PhoneFiles::Action::list, "/later");
    ASSERT_TRUE(asked.waitForCount(2));
    answer(asked.items()[1], {});
    ASSERT_TRUE(later->waitForCount(1));
    timers->advance(60s);
    ASSERT_EQ(outcome->items().size(), 1u);
    EXPECT_EQ(answerOf(outcome->items()[0])->files, right.files);
}

TEST_F(FilesPluginPeer, ShortPatienceEndsOfflineOnce) {
    startPair(builtAt(kBuilt, 250ms));
    ASSERT_TRUE(toPhone);
    auto outcome = ask(PhoneFiles::Action::list, "/");
    ASSERT_TRUE(asked.waitForCount(1));
    timers->advance(249ms);
    EXPECT_TRUE(outcome->items().empty());
    timers->advance(1ms);
    ASSERT_EQ(outcome->items().size(), 1u);
    EXPECT_EQ(failureOf(outcome->items()[0]), FilesPlugin::Failure::offline());
    // A late answer and more time change nothing.
    answer(asked.items()[0], {});
    auto later = ask(PhoneFiles::Action::list, "/later");
    ASSERT_TRUE(asked.waitForCount(2));
    answer(asked.items()[1], {});
    ASSERT_TRUE(later->waitForCount(1));
    timers->advance(10s);
    EXPECT_EQ(outcome->items().size(), 1u);
}

TEST_F(FilesPluginPeer, RefusedSendIsOfflineAtOnce) {
    startPair();
    ASSERT_TRUE(toPhone);
    toPhone->unpair();
    ASSERT_TRUE(computer->hasState(PairState::notPaired));
    pt::writeRandomFile(folder / "up", 10, 1);
    for (auto upload : {std::optional<fs::path>(), std::optional<fs::path>(folder / "up")}) {
        auto outcome =
            ask(upload ? PhoneFiles::Action::upload : PhoneFiles::Action::list, "/", upload);
        ASSERT_EQ(outcome->items().size(), 1u);
        EXPECT_EQ(failureOf(outcome->items()[0]), FilesPlugin::Failure::offline());
    }
    EXPECT_EQ(timers->size(), 0u);
}
