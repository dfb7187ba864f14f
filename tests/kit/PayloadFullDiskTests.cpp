// A fetch into a file system that runs out of room fails, and the sender is
// let go with a reset instead of an orderly end. The file system is a small
// tmpfs in a mount namespace of a helper process, reached through its
// /proc root, so nothing is mounted where the rest of the machine sees it.
// The sender is the independent Python payload peer, or our own offer,
// which must then report the failure too, also when every byte was already
// on its way before the receiver's disk refused them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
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

enum class Sender { python, kit };

struct FullDiskCase {
    const char* name;
    Sender sender;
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

    // Fetches `source` from `sender` into `target`: the fetch's outcome (""
    // for success) and how the sender says it was let go.
    std::pair<std::string, std::string> fetch(Sender sender, const fs::path& source, int64_t size,
                                              const fs::path& target) {
        return sender == Sender::python ? fetchFromPython(source, size, target)
                                        : fetchFromKit(source, size, target);
    }

    std::pair<std::string, std::string> fetchFromPython(const fs::path& source, int64_t size,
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
        fetchFileError = fetched.fileError;
        ::close(out);
        auto ending = server.readLine();
        return {outcome, ending ? *ending : "<nothing> " + server.transcript()};
    }

    // The same from our own offer, whose completion says how it was let go:
    // a reset reaches it as a reset, or as a broken pipe when a write was
    // still under way.
    std::pair<std::string, std::string> fetchFromKit(const fs::path& source, int64_t size,
                                                     const fs::path& target) {
        PayloadTransfer sender(certs().a, someRange(), patient());
        PayloadTransfer receiver(certs().b, someRange(), patient());
        Outcome sent, fetched;
        int out = openWrite(target);
        if (out < 0) return {"<no file>", ""};
        uint16_t port = sender.offer(certs().b.certificateDER(), openRead(source), size, nullptr,
                                     sent.completion());
        receiver.receive("127.0.0.1", port, size, certs().a.certificateDER(), out, nullptr,
                         fetched.completion());
        std::string outcome = fetched.get();
        fetchFileError = fetched.fileError;
        ::close(out);
        std::string ending = sent.get();
        // A receiver's drop is the peer's doing, never the sender's own file.
        if (sent.fileError) return {outcome, "failed on its own file " + ending};
        if (ending.empty()) return {outcome, "ended"};
        for (int reset : {ECONNRESET, EPIPE})
            if (ending == std::strerror(reset)) return {outcome, "reset"};
        return {outcome, "failed " + ending};
    }

    // The fetch's error names the system's number when its file failed.
    std::optional<int> fetchFileError;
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
    auto [outcome, ending] = fetch(c.sender, dir / "source", c.size, small / "received");
    if (c.fits) {
        EXPECT_EQ(outcome, "");
        EXPECT_EQ(ending, "ended");
        EXPECT_EQ(sha256Of(small / "received"), sha256Of(dir / "source"));
        return;
    }
    EXPECT_NE(outcome.find(std::strerror(ENOSPC)), std::string::npos) << outcome;
    EXPECT_EQ(fetchFileError, ENOSPC) << "the receiver's own disk, told apart from the network";
    EXPECT_EQ(ending, "reset");
    // What did land stays for the caller to keep or delete.
    EXPECT_LT(static_cast<int64_t>(fs::file_size(small / "received")), c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PayloadFullDisk,
    ::testing::Values(
        FullDiskCase{"LargerThanTheRoom", Sender::python, 300'000, false, false},
        FullDiskCase{"TinyIntoAFullDisk", Sender::python, 6, true, false},
        // Several chunks of the lane, the last one short.
        FullDiskCase{"ManyChunksLargerThanTheRoom", Sender::python, 2'000'000, false, false},
        FullDiskCase{"FitsTheRoom", Sender::python, 60'000, false, true},
        // Our own sender: all of these but the largest are in the
        // socket's buffers before the receiver's disk refuses them.
        FullDiskCase{"KitSenderTinyIntoAFullDisk", Sender::kit, 6, true, false},
        FullDiskCase{"KitSenderChunkIntoAFullDisk", Sender::kit, 100'000, true, false},
        FullDiskCase{"KitSenderLargerThanTheRoom", Sender::kit, 300'000, false, false},
        FullDiskCase{"KitSenderMegabytesLargerThanTheRoom", Sender::kit, 4'000'000, false, false},
        FullDiskCase{"KitSenderFitsTheRoom", Sender::kit, 60'000, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
