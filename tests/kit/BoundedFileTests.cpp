#include <gtest/gtest.h>
#include <sys/stat.h>

#include "PontilKit/base/BoundedFile.h"
#include "tests/kit/IdentityTestSupport.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using Found = BoundedFile::Found;

// Whatever stands at a path: only a regular file up to the limit is read,
// whole; nothing there is missing, anything else is unreadable; and no
// reading waits for a writer or takes in more than the limit.
TEST(BoundedFile, ReadsARegularFileWholeUpToItsLimitAndNothingElse) {
    test::TempFolder tmp;
    constexpr size_t kLimit = 1000;
    test::writeFile(tmp / "plain", "text");
    test::writeFile(tmp / "largest", std::string(kLimit, 'x'));
    test::writeFile(tmp / "too-large", std::string(kLimit + 1, 'x'));
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    fs::create_symlink(tmp / "plain", tmp / "link");
    fs::create_symlink("/dev/zero", tmp / "zero");
    fs::create_symlink(tmp / "unmounted" / "file", tmp / "dangling");
    fs::create_directory(tmp / "folder");
    const struct {
        const char* what;
        fs::path file;
        BoundedFile::Links links;
        Found found;
        size_t size;
    } cases[] = {
        {"a plain file", tmp / "plain", BoundedFile::Links::follow, Found::whole, 4},
        {"one at the limit", tmp / "largest", BoundedFile::Links::follow, Found::whole, kLimit},
        {"one beyond it", tmp / "too-large", BoundedFile::Links::follow, Found::unreadable, 0},
        {"a link to a file", tmp / "link", BoundedFile::Links::follow, Found::whole, 4},
        {"a link, where links are refused", tmp / "link", BoundedFile::Links::refuse,
         Found::unreadable, 0},
        {"a FIFO without a writer", tmp / "fifo", BoundedFile::Links::follow, Found::unreadable, 0},
        {"a link to /dev/zero", tmp / "zero", BoundedFile::Links::follow, Found::unreadable, 0},
        {"a folder", tmp / "folder", BoundedFile::Links::follow, Found::unreadable, 0},
        {"a link to nothing", tmp / "dangling", BoundedFile::Links::follow, Found::unreadable, 0},
        {"nothing", tmp / "missing", BoundedFile::Links::follow, Found::missing, 0},
        {"a file where a folder goes", tmp / "plain" / "below", BoundedFile::Links::follow,
         Found::missing, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = BoundedFile::read(c.file, kLimit, c.links);
        EXPECT_EQ(read.found, c.found) << read.why;
        EXPECT_EQ(read.text.size(), c.size);
        EXPECT_EQ(read.why.empty(), c.found != Found::unreadable);
        EXPECT_EQ(BoundedFile::readText(c.file, kLimit, c.links).has_value(),
                  c.found == Found::whole);
    }
    // A file the kernel makes up as it is read says it is empty: it is read
    // to its end all the same.
    auto status = BoundedFile::read("/proc/self/status", 1 << 20);
    EXPECT_TRUE(status.whole()) << status.why;
    EXPECT_NE(status.text.find("Pid:"), std::string::npos);
    // Its size says nothing, so only the limit on what is read holds it.
    auto capped = BoundedFile::read("/proc/self/status", 64);
    EXPECT_TRUE(capped.unreadable());
    EXPECT_EQ(capped.why, "larger than 64 bytes");
    EXPECT_TRUE(capped.text.empty());
}

}  // namespace
}  // namespace pontil
