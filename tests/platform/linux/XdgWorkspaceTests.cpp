#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Pontil/platform/linux/XdgWorkspace.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

// The opener gets the address as its one argument, never through a shell:
// a stand-in opener writes what it got, and nothing in the address runs.
TEST(XdgWorkspace, TheAddressReachesTheOpenerAsOneArgument) {
    test::TempFolder folder;
    auto opener = folder / "opener";
    auto got = folder / "got";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << got.string() << ".tmp'\nmv '"
               << got.string() << ".tmp' '" << got.string() << "'\n";
    }
    ::chmod(opener.c_str(), 0700);
    auto marker = folder / "ran";
    std::string address = "https://example.com/a b?c=1;touch " + marker.string() + "&$(touch " +
                          marker.string() + ")";
    XdgWorkspace workspace(opener.string());
    ASSERT_TRUE(workspace.open(address));
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(got) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(test::readFile(got), "1|" + address + "|");
    EXPECT_FALSE(std::filesystem::exists(marker));

    EXPECT_FALSE(workspace.open("-n")) << "an option is never passed on";
    EXPECT_FALSE(XdgWorkspace((folder / "missing").string()).open("https://example.com/"));
}

}  // namespace
}  // namespace pontil
