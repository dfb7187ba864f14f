// Files from a phone into a Downloads folder that fills up: the bench phone,
// paired by seeded trust, shares files with an offscreen pontil whose
// Downloads is a small tmpfs in its own mount namespace and whose session
// bus carries a mocked notification server. A file that does not fit is
// never announced as saved but as not saved for a full Downloads, the
// phone's upload is dropped instead of ended in order, and only a resumable
// share leaves its partial behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"

namespace pontil {
namespace receive_full_disk_end_to_end_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PhonePeer;
using test::PontilProcess;

constexpr char kPhoneId[] = "benchphone0000000000000000000071";
// 25 pages.
constexpr int64_t kRoom = 100 * 1024;

int64_t sizeOnDisk(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_size : -1;
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& file, int64_t size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(static_cast<size_t>(size), '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    std::ofstream(file, std::ios::binary) << bytes;
}

class ReceiveFullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) PONTIL_SKIP() << "mounting a file system needs root";
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        if (!test::MockedNotificationServer::available())
            PONTIL_SKIP() << "python3-dbusmock is not installed";
        fs::create_directories(folder.path() / "bus");
        bus = std::make_unique<test::SessionBus>(folder.path() / "bus");
        ASSERT_FALSE(bus->address().empty()) << bus->transcript();
        server = std::make_unique<test::MockedNotificationServer>(*bus, "body actions");
        ASSERT_TRUE(server->answers()) << server->transcript();

        auto phoneOptions = test::benchPhone(namespaces.name(1), folder.path(), kPhoneId);
        phoneOptions.incoming = {"kdeconnect.share.request", "pontil.share.resume"};
        phoneOptions.outgoing = {"kdeconnect.share.request", "pontil.share.resume"};
        auto o =
            test::benchProgram(PONTIL_PROGRAM, namespaces.name(0), folder.path(), {bus->setting()});
        downloadsFolder = o.home / "Downloads";
        o.smallDisks.emplace_back(downloadsFolder, kRoom);
        alpha = std::make_unique<PontilProcess>(o);
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*alpha, phoneOptions));
        phone = std::make_unique<PhonePeer>(phoneOptions, std::vector<PontilProcess*>{alpha.get()});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(*alpha, *phone));
        ASSERT_TRUE(fs::is_directory(downloads())) << downloads();
    }

    // Downloads as the program sees it, on its small disk.
    fs::path downloads() const { return alpha->rootView(downloadsFolder); }

    // The phone shares `name` (`size` bytes made from `seed`), resumable
    // under `transferId` when one is given; the phone's report of how its
    // upload ended ("served" or "served-error"), once it came.
    std::string share(const std::string& name, int64_t size, uint64_t seed,
                      const std::string& transferId = "") {
        const fs::path source = folder.path() / name;
        writeBytes(source, size, seed);
        JSONObject body = {{"filename", name}, {"numberOfFiles", 1}, {"totalPayloadSize", size}};
        if (!transferId.empty()) body["pontil.transferId"] = transferId;
        const size_t from = phone->events().size();
        if (!phone->command("send-file", {{"type", "kdeconnect.share.request"},
                                          {"body", std::move(body)},
                                          {"path", source.string()}}))
            return "<not sent>";
        std::string ended;
        phone->waitUntil([&] {
            const auto& events = phone->events();
            for (size_t i = from; i < events.size(); ++i) {
                auto event = PhonePeer::text(events[i], "event");
                if (event == "served" || event == "served-error") ended = event;
            }
            return !ended.empty();
        });
        return ended;
    }

    // Whether the program has `file` (a path as it sees it) open.
    bool holds(const fs::path& file) const {
        std::error_code error;
        for (const auto& fd :
             fs::directory_iterator("/proc/" + std::to_string(alpha->pid()) + "/fd", error))
            if (fs::read_symlink(fd.path(), error) == file) return true;
        return false;
    }

    // Writes into `file` until its file system takes no more.
    static void fill(const fs::path& file) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    std::string transcripts() {
        server->read();
        return "pontil:\n" + alpha->transcript() + "phone:\n" + phone->transcript() +
               "notifications:\n" + server->transcript();
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<test::MockedNotificationServer> server;
    std::unique_ptr<PontilProcess> alpha;
    std::unique_ptr<PhonePeer> phone;
    fs::path downloadsFolder;
};

TEST_F(ReceiveFullDisk, AFileThatDoesNotFitIsNeverSavedAndOneThatFitsArrivesWhole) {
    // Larger than the disk, not resumable: dropped and deleted.
    EXPECT_EQ(share("big.bin", 300'000, 1), "served-error") << transcripts();
    EXPECT_TRUE(phone->waitUntil([&] { return !fs::exists(downloads() / "big.bin"); }))
        << sizeOnDisk(downloads() / "big.bin") << transcripts();

    // A few bytes into a disk already full.
    ASSERT_NO_FATAL_FAILURE(fill(downloads() / "filler"));
    EXPECT_EQ(share("tiny.txt", 6, 2), "served-error") << transcripts();
    EXPECT_TRUE(phone->waitUntil([&] { return !fs::exists(downloads() / "tiny.txt"); }))
        << transcripts();
    fs::remove(downloads() / "filler");

    // Larger than the disk, resumable: its partial stays under its name,
    // recorded to be continued, and short of the whole.
    EXPECT_EQ(share("resumable.bin", 300'000, 3, "bench-full"), "served-error") << transcripts();
    // The record is written as the receive starts; a receive that
    // succeeded would clear it when it closes the file.
    EXPECT_TRUE(phone->waitUntil([&] { return !holds(downloadsFolder / "resumable.bin"); }))
        << transcripts();
    const auto store = alpha->dataFolder() / "Pontil/transfers.json";
    EXPECT_NE(contentOf(store).find("bench-full"), std::string::npos) << contentOf(store);
    EXPECT_GE(sizeOnDisk(downloads() / "resumable.bin"), 0) << transcripts();
    EXPECT_LE(sizeOnDisk(downloads() / "resumable.bin"), kRoom);
    fs::remove(downloads() / "resumable.bin");

    // One that fits arrives whole and is announced; the notifications keep
    // their order, so the ones above would have shown by now.
    EXPECT_EQ(share("fits.bin", 60'000, 4), "served") << transcripts();
    EXPECT_EQ(contentOf(downloads() / "fits.bin"), contentOf(folder.path() / "fits.bin"));
    ASSERT_TRUE(server->logged(*phone, "Saved to Downloads")) << transcripts();
    const auto notes = server->transcript();
    EXPECT_NE(notes.find("\"fits.bin\" \"From Bench Phone\nSaved to Downloads\""),
              std::string::npos)
        << notes;
    // Each that did not fit says why, and none says it was saved.
    for (const std::string failed : {"big.bin", "tiny.txt", "resumable.bin"}) {
        EXPECT_NE(notes.find("\"" + failed + "\" \"From Bench Phone\nDownloads is full\""),
                  std::string::npos)
            << failed << "\n"
            << notes;
        EXPECT_EQ(notes.find("\"" + failed + "\" \"From Bench Phone\nSaved"), std::string::npos)
            << failed << "\n"
            << notes;
    }
}

}  // namespace
}  // namespace receive_full_disk_end_to_end_tests
}  // namespace pontil
