#include <gtest/gtest.h>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"

namespace pontil {
namespace {

using test::PontilProcess;

// Two pontil programs, headless, each in its own network namespace with its
// own folders and host name, the namespaces joined by a veth pair.
class AppProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!namespaces.error().empty())
            GTEST_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                         << namespaces.error();
        alpha = std::make_unique<PontilProcess>(options(0, "alpha"));
        bravo = std::make_unique<PontilProcess>(options(1, "bravo"));
    }

    PontilProcess::Options options(size_t index, const std::string& host) {
        PontilProcess::Options o;
        o.program = PONTIL_PROGRAM;
        o.netns = namespaces.name(index);
        o.hostName = host;
        o.home = folder.path() / host;
        return o;
    }

    bool wait(const std::function<bool()>& condition) {
        return test::waitUntil({alpha.get(), bravo.get()}, condition);
    }

    // Each side's latest word on the other is a connect, and exactly one of
    // them made the connection that was kept.
    bool settled() const {
        auto a = alpha->lastLinkEvent("bravo"), b = bravo->lastLinkEvent("alpha");
        return a && b && a->connected && b->connected &&
               ((a->detail == "we" && b->detail == "they") ||
                (a->detail == "they" && b->detail == "we"));
    }

    std::string transcripts() const {
        return "alpha:\n" + alpha->transcript() + "bravo:\n" + bravo->transcript();
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    std::unique_ptr<PontilProcess> alpha, bravo;
};

TEST_F(AppProcesses, TwoProgramsFindEachOtherByBroadcastAndKeepOneLink) {
    alpha->start();
    bravo->start();
    ASSERT_TRUE(wait([&] { return settled(); })) << transcripts();
    // Both came up headless, each link under the other's host name.
    for (auto* program : {alpha.get(), bravo.get()}) {
        EXPECT_TRUE(program->logged("No system tray here")) << program->transcript();
        EXPECT_TRUE(program->logged("Link up on TCP port 1716")) << program->transcript();
        EXPECT_FALSE(program->logged("Could not start")) << program->transcript();
    }
}

TEST_F(AppProcesses, AStoppedProgramIsDisconnectedAndReconnectsWithItsIdentityKept) {
    alpha->start();
    bravo->start();
    ASSERT_TRUE(wait([&] { return settled(); })) << transcripts();
    const std::string certificate = test::readFile(alpha->certificateFile());
    const std::string key = test::readFile(alpha->keyFile());
    const std::string settings = test::readFile(alpha->settingsFile());
    ASSERT_FALSE(certificate.empty());
    ASSERT_NE(settings.find("\"deviceId\""), std::string::npos) << settings;

    alpha->stop();
    ASSERT_TRUE(wait([&] {
        auto last = bravo->lastLinkEvent("alpha");
        return last && !last->connected;
    })) << transcripts();

    const size_t connectsBefore = bravo->linkEvents().size();
    alpha->start();
    ASSERT_TRUE(wait([&] { return bravo->linkEvents().size() > connectsBefore && settled(); }))
        << transcripts();
    // The same id and certificate: nothing was made again.
    EXPECT_EQ(test::readFile(alpha->certificateFile()), certificate);
    EXPECT_EQ(test::readFile(alpha->keyFile()), key);
    EXPECT_EQ(test::readFile(alpha->settingsFile()), settings);
}

}  // namespace
}  // namespace pontil
