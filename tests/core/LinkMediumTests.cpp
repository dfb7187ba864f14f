// Which way this computer reaches a device: the route's interface, looked up
// in an interfaces folder the test lays out as the kernel's is.
#include <gtest/gtest.h>

#include "Pontil/platform/LinkMedium.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

TEST(LinkMedium, TheRoutesInterfaceDecides) {
    test::TempFolder wireless;
    std::filesystem::create_directories(wireless.path() / "lo" / "wireless");
    test::TempFolder wired;
    std::filesystem::create_directories(wired.path() / "lo");
    // The loopback address leaves by "lo".
    EXPECT_EQ(linkMediumTo("127.0.0.1", wireless.path()), LinkMedium::wifi);
    EXPECT_EQ(linkMediumTo("127.0.0.1", wired.path()), LinkMedium::wired);
    for (const char* host : {"", "phone.local", "300.1.2.3", "127.0.0.1 ; rm"})
        EXPECT_EQ(linkMediumTo(host, wireless.path()), LinkMedium::unknown) << host;
}

}  // namespace
}  // namespace pontil
