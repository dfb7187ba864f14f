// Which way this computer reaches a device: the route's interface, looked up
// in an interfaces folder the test lays out as the kernel's is.
#include <gtest/gtest.h>

#include <vector>

#include "Pontil/platform/LinkMedium.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

TEST(LinkMedium, TheRoutesInterfaceDecides) {
    // The loopback address leaves by "lo", laid out as each kind of
    // interface shows in the kernel's folder.
    struct Case {
        const char* what;
        std::vector<const char*> entries;
        LinkMedium expected;
    };
    const std::vector<Case> cases{
        {"wireless extensions and a radio", {"wireless", "phy80211"}, LinkMedium::wifi},
        {"a radio without wireless extensions", {"phy80211"}, LinkMedium::wifi},
        {"wireless extensions alone", {"wireless"}, LinkMedium::wifi},
        {"an Ethernet card", {"device", "carrier"}, LinkMedium::wired},
        {"a virtual link", {}, LinkMedium::wired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder interfaces;
        std::filesystem::create_directories(interfaces.path() / "lo");
        for (const char* entry : c.entries)
            std::filesystem::create_directories(interfaces.path() / "lo" / entry);
        EXPECT_EQ(linkMediumTo("127.0.0.1", interfaces.path()), c.expected);
    }
    test::TempFolder wireless;
    std::filesystem::create_directories(wireless.path() / "lo" / "wireless");
    for (const char* host : {"", "phone.local", "300.1.2.3", "127.0.0.1 ; rm"})
        EXPECT_EQ(linkMediumTo(host, wireless.path()), LinkMedium::unknown) << host;
}

}  // namespace
}  // namespace pontil
