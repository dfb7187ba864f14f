// A fetch into a file system that runs out of room fails, and the sender is
// let go with a reset instead of an orderly end. The file system is a small
// tmpfs in a mount namespace of a helper process, reached through its
// /proc root, so nothing is mounted where the rest of the machine sees it.
// The sender is the independent Python payload peer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "PayloadTestSupport.h"
#include "PontilKit/link/PayloadTransfer.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/Needs.h"

using namespace pontil;
using namespace pontil::kit_test;

namespace {

// Room on the small file system: 25 pages.
constexpr int64_t kRoom = 100 * 1024;

struct FullDiskCase {
    const char* name;
    int64_t size;
    bool fillFirst;  // the file system is full before the fetch starts
    bool fits;
};

class PayloadFullDisk : public ::testing::TestWithParam<FullDiskCase> {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) PONTIL_SKIP() << "mounting a file system needs root";
        fs::create_directories(dir / "mount");
        disk = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                     "mount -t tmpfs -o size=" + std::to_string(kRoom) +
                                         " pontil-small \"$1\" && echo mounted && exec sleep 600",
                                     "sh", (dir / "mount").string()});
        if (!disk->waitForLine([](const std::string& line) { return line == "mounted"; }))
            PONTIL_SKIP() << "cannot mount a tmpfs in a mount namespace: " << disk->transcript();
        small = fs::path("/proc") / std::to_string(disk->pid()) / "root" /
                (dir / "mount").relative_path();
        ASSERT_TRUE(fs::is_directory(small)) << small;
        a = writePemFiles(certs().a, "a");
        b = writePemFiles(certs().b, "b");
    }

    struct PemFiles {
        std::string cert, key;
    };
    PemFiles writePemFiles(const DeviceCertificate& c, const std::string& name) {
        PemFiles pem{dir / (name + ".crt"), dir / (name + ".key")};
        FILE* p = popen(("openssl x509 -inform DER -out " + pem.cert).c_str(), "w");
        fwrite(c.certificateDER().data(), 1, c.certificateDER().size(), p);
        EXPECT_EQ(pclose(p), 0);
        std::ofstream(pem.key) << c.privateKeyPEM();
        return pem;
    }

    // Writes into the small file system until it takes no more.
    void fill() {
        int fd = openWrite(small / "filler");
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        char byte = 0;
        while (::write(fd, &byte, 1) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    // Fetches `source` from the Python peer into `target`: the fetch's
    // outcome ("" for success) and how the peer says it was let go.
    std::pair<std::string, std::string> fetch(const fs::path& source, int64_t size,
                                              const fs::path& target) {
        test::ChildProcess server({"timeout", "60", "/usr/bin/python3",
                                   std::string(PONTIL_TEST_SCRIPTS) + "/payload_peer.py", "serve",
                                   a.cert, a.key, source.string(), b.cert});
        auto line = server.readLine();
        if (!line) return {"<no port>", server.transcript()};
        PayloadTransfer receiver(certs().b, someRange(), patient());
        Outcome fetched;
        int out = openWrite(target);
        if (out < 0) return {"<no file>", ""};
        receiver.receive("127.0.0.1", static_cast<uint16_t>(std::stoi(*line)), size,
                         certs().a.certificateDER(), out, nullptr, fetched.completion());
        std::string outcome = fetched.get();
        ::close(out);
        auto ending = server.readLine();
        return {outcome, ending ? *ending : "<nothing> " + server.transcript()};
    }

    TempDir dir;
    std::unique_ptr<test::ChildProcess> disk;
    fs::path small;
    PemFiles a, b;
};

TEST_P(PayloadFullDisk, FailsUnlessTheWholeFileWasWrittenAndResetsTheSender) {
    const auto& c = GetParam();
    if (c.fillFirst) {
        ASSERT_NO_FATAL_FAILURE(fill());
    }
    writeRandomFile(dir / "source", c.size, 11);
    auto [outcome, ending] = fetch(dir / "source", c.size, small / "received");
    if (c.fits) {
        EXPECT_EQ(outcome, "");
        EXPECT_EQ(ending, "ended");
        EXPECT_EQ(sha256Of(small / "received"), sha256Of(dir / "source"));
        return;
    }
    EXPECT_NE(outcome.find(std::strerror(ENOSPC)), std::string::npos) << outcome;
    EXPECT_EQ(ending, "reset");
    // What did land stays for the caller to keep or delete.
    EXPECT_LT(static_cast<int64_t>(fs::file_size(small / "received")), c.size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PayloadFullDisk,
                         ::testing::Values(FullDiskCase{"LargerThanTheRoom", 300'000, false, false},
                                           FullDiskCase{"TinyIntoAFullDisk", 6, true, false},
                                           // Several chunks of the lane, the last one short.
                                           FullDiskCase{"ManyChunksLargerThanTheRoom", 2'000'000,
                                                        false, false},
                                           FullDiskCase{"FitsTheRoom", 60'000, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
