// Programs that end while kit connections and threads are still running
// must end cleanly: every thread joined before the TLS library's exit
// clean-up, and nothing left allocated. The sanitizer build reports both at
// exit, so each case runs this test program again as a child that ends that
// way, and the parent reads how it ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "PontilKit/PayloadStream.h"
#include "PontilKit/PayloadTransfer.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/kit/PayloadTestSupport.h"

using namespace pontil;
using namespace pontil::testing;

namespace {

// Set in a child's environment: which of the child cases below it runs.
const char* const kRoleVariable = "PONTIL_EXIT_CHILD";

bool runsAs(const std::string& role) {
    const char* value = std::getenv(kRoleVariable);
    return value && role == value;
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
        [](std::optional<ProtocolError>) {});
    ASSERT_TRUE(opened->waitForCount(1, 60s));
    const std::string frame = "frame";
    ASSERT_TRUE(stream->write({reinterpret_cast<const uint8_t*>(frame.data()), frame.size()}));
    ASSERT_TRUE(received->waitForCount(1, 60s));
}

// The parent: runs a child case and expects a clean end.
struct ExitCase {
    const char* role;
    const char* test;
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
}

const ExitCase kExitCases[] = {
    {"stream", "ProcessExitChild.StreamStillOpen"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessExit, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.role); });

}  // namespace
