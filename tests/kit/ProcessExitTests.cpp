// Programs that end while kit connections and threads are still running
// must end cleanly: every thread joined before the TLS library's exit
// clean-up, and nothing left allocated. The sanitizer build reports both at
// exit, so each case runs this test program again as a child that ends that
// way, and the parent reads how it ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "PontilKit/link/InMemoryTrustStore.h"
#include "PontilKit/link/LanLink.h"
#include "PontilKit/link/PayloadStream.h"
#include "PontilKit/link/PayloadTransfer.h"
#include "PontilKit/messages/KeyCodes.h"
#include "PontilKit/messages/Relay.h"
#include "PontilKit/messages/ScreenInput.h"
#include "PontilKit/messages/TvRemote.h"
#include "tests/kit/DeviceTestSupport.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/kit/PayloadTestSupport.h"

namespace process_exit_tests {

using namespace pontil;
using namespace pontil::kit_test;

namespace {

// Set in a child's environment: which of the child cases below it runs.
const char* const kRoleVariable = "PONTIL_EXIT_CHILD";

bool runsAs(const std::string& role) {
    const char* value = std::getenv(kRoleVariable);
    return value && role == value;
}

std::set<std::string> threadIds() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename());
    return ids;
}

std::shared_ptr<LanLink> loopbackLink(std::shared_ptr<const DeviceCertificate> certificate,
                                      LanLink::OnLink onLink) {
    DeviceIdentity identity;
    identity.deviceId = *certificate->deviceId();
    identity.deviceName = "Exit " + identity.deviceId.substr(0, 4);
    identity.deviceType = DeviceType::laptop;
    identity.protocolVersion = protocolVersion;
    LanLinkOptions options;
    options.udpPort = 0;
    options.tcpPorts = {0, 0};
    auto link = LanLink::create(
        [identity] { return identity; }, certificate, std::make_shared<InMemoryTrustStore>(),
        [](const std::string&) { return false; }, std::move(onLink), options);
    link->start();
    return link;
}

// Two LAN links on loopback: `kept` connects to a link that drops the last
// reference to itself inside its own onLink callback, on one of its loop
// threads, which then goes on for `linger`. Answers the ids of the dropped
// link's threads (none when it never got its link). With `holdFirst`, the
// handler takes the last reference and answers at once, then keeps it that
// long before dropping it: the caller may be ending the program meanwhile.
// With `work`, the handler calls it once before the drop and over and over
// while it lingers.
struct DroppedLink {
    std::shared_ptr<LanLink> kept;
    std::set<std::string> threads;
};
DroppedLink dropALinkInsideItsCallback(std::chrono::milliseconds linger = 0ms,
                                       std::chrono::milliseconds holdFirst = 0ms,
                                       std::function<void()> work = nullptr) {
    DroppedLink result;
    result.kept = loopbackLink(test::certificateB(), [](std::shared_ptr<DeviceLink>) {});
    auto before = threadIds();
    using Holder = std::pair<std::mutex, std::shared_ptr<LanLink>>;
    auto holder = std::make_shared<Holder>();
    auto dropped = std::make_shared<test::Mailbox<bool>>();
    auto link = loopbackLink(test::certificateA(), [weak = std::weak_ptr(holder), dropped, linger,
                                                    holdFirst, work](std::shared_ptr<DeviceLink>) {
        if (work) work();
        std::shared_ptr<LanLink> last;
        if (auto h = weak.lock()) {
            std::lock_guard guard(h->first);
            last = std::move(h->second);
        }
        if (holdFirst > 0ms) {
            dropped->put(true);
            std::this_thread::sleep_for(holdFirst);
        }
        last.reset();  // the last reference goes here, on the link's own thread
        if (holdFirst == 0ms) dropped->put(true);
        if (linger > 0ms) {
            // The handler goes on for a while after the drop; a thread the
            // program did not wait for never gets to say so.
            if (work) {
                for (auto end = std::chrono::steady_clock::now() + linger;
                     std::chrono::steady_clock::now() < end;)
                    work();
            } else {
                std::this_thread::sleep_for(linger);
            }
            std::printf("the dropping handler finished\n");
            std::fflush(stdout);
        }
    });
    for (const auto& id : threadIds())
        if (!before.count(id)) result.threads.insert(id);
    auto announced = DeviceIdentity::fromPacket(link->ownIdentity().announcement());
    {
        std::lock_guard guard(holder->first);
        holder->second = std::move(link);
    }
    // The set-up is not what these cases test: should one be lost on a
    // loaded machine (a time-out), the next attempt links them.
    bool linked = false;
    for (int attempt = 0; attempt < 3 && !linked; ++attempt) {
        result.kept->connect(announced, "127.0.0.1");
        linked = dropped->waitForCount(1, 20s);
    }
    if (!linked) result.threads.clear();
    return result;
}

#define SKIP_UNLESS_CHILD(role) \
    if (!runsAs(role)) GTEST_SKIP() << "runs only as a child of ProcessExit"

// The child cases. Each ends with its work still running and leaves the
// rest to the program's exit.

TEST(ProcessExitChild, StreamStillOpen) {
    SKIP_UNLESS_CHILD("stream");
    PayloadTransfer sender(certs().a, someRange(), patient());
    PayloadTransfer receiver(certs().b, someRange(), patient());
    // Everything the payload threads may still call holds its state itself.
    auto stream = std::make_shared<PayloadStream>();
    auto opened = std::make_shared<test::Mailbox<bool>>();
    auto received = std::make_shared<test::Mailbox<std::string>>();
    stream->onOpen = [opened] { opened->put(true); };
    uint16_t port = sender.offer(certs().b.certificateDER(), stream);
    receiver.stream(
        "127.0.0.1", port, certs().a.certificateDER(),
        [received](std::span<const uint8_t> chunk) -> std::optional<ProtocolError> {
            received->put(std::string(chunk.begin(), chunk.end()));
            return std::nullopt;
        },
        [](Result<void>) {});
    ASSERT_TRUE(opened->waitForCount(1, 60s));
    const std::string frame = "frame";
    ASSERT_TRUE(stream->write({reinterpret_cast<const uint8_t*>(frame.data()), frame.size()}));
    ASSERT_TRUE(received->waitForCount(1, 60s));
}

TEST(ProcessExitChild, LinkDroppedOnItsOwnThread) {
    SKIP_UNLESS_CHILD("link");
    // The program ends while the dropping handler still runs.
    auto dropped = dropALinkInsideItsCallback(300ms);
    ASSERT_FALSE(dropped.threads.empty());
}

TEST(ProcessExitChild, LinkDroppedOnItsOwnThreadWhileExiting) {
    SKIP_UNLESS_CHILD("lateDrop");
    // The program is already ending when the handler lets the link go; the
    // exit waits for that thread rather than freeing the TLS library's state
    // under it.
    auto dropped = dropALinkInsideItsCallback(10ms, 300ms);
    ASSERT_FALSE(dropped.threads.empty());
}

TEST(ProcessExitChild, HandlerReadsPacketTablesWhileExiting) {
    SKIP_UNLESS_CHILD("tables");
    // A link thread handing on a packet looks types and key names up in the
    // kit's tables, made on first use; the program ends meanwhile.
    auto lookUp = [] {
        static std::atomic<size_t> found{0};
        found += Capabilities::mvp().count(std::string(PacketType::battery)) +
                 Relay::fromPhone().size() + PacketType::all().size() +
                 ScreenInput::keys().count("Enter") + TvRemote::keys().size() +
                 KeyCodes::letters().size();
    };
    auto dropped = dropALinkInsideItsCallback(300ms, 0ms, lookUp);
    ASSERT_FALSE(dropped.threads.empty());
}

// The parent: runs a child case and expects a clean end.
struct ExitCase {
    const char* role;
    const char* test;
    const char* lastWords;  // what the child must have printed, if anything
};
void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.role;
}

class ProcessExit : public ::testing::TestWithParam<ExitCase> {};

std::string ownProgram() {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

TEST_P(ProcessExit, EndsCleanly) {
    const ExitCase& c = GetParam();
    std::string sanitizer = "ASAN_OPTIONS=";
    if (const char* inherited = std::getenv("ASAN_OPTIONS"))
        sanitizer += std::string(inherited) + ":";
    sanitizer += "detect_leaks=1";
    test::ChildProcess child({"env", std::string(kRoleVariable) + "=" + c.role, sanitizer,
                              ownProgram(), std::string("--gtest_filter=") + c.test});
    ASSERT_GT(child.pid(), 0);
    auto status = child.waitForExit(std::chrono::minutes(4));
    ASSERT_TRUE(status) << "still running\n" << child.transcript();
    const std::string& output = child.transcript();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output;
    // The child really ran its case rather than skipping it.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    if (c.lastWords) {
        EXPECT_NE(output.find(c.lastWords), std::string::npos) << output;
    }
}

const ExitCase kExitCases[] = {
    {"stream", "ProcessExitChild.StreamStillOpen", nullptr},
    {"link", "ProcessExitChild.LinkDroppedOnItsOwnThread", "the dropping handler finished"},
    {"lateDrop", "ProcessExitChild.LinkDroppedOnItsOwnThreadWhileExiting",
     "the dropping handler finished"},
    {"tables", "ProcessExitChild.HandlerReadsPacketTablesWhileExiting",
     "the dropping handler finished"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessExit, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.role); });

}  // namespace

namespace {

TEST(LanLinkLifetime, DroppedOnItsOwnThreadEndsAllItsThreads) {
    auto dropped = dropALinkInsideItsCallback();
    ASSERT_EQ(dropped.threads.size(), 2u) << "the link's two loop threads (none: never linked)";
    auto deadline = std::chrono::steady_clock::now() + 60s;
    auto stillRunning = [&] {
        auto now = threadIds();
        return std::count_if(dropped.threads.begin(), dropped.threads.end(),
                             [&](const std::string& id) { return now.count(id) > 0; });
    };
    while (stillRunning() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(stillRunning(), 0);
}

}  // namespace

}  // namespace process_exit_tests

#undef SKIP_UNLESS_CHILD
