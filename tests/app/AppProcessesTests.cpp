#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/SessionBus.h"

namespace pontil {
namespace {

using test::PontilProcess;

// Two pontil programs, headless, each in its own network namespace with its
// own folders and host name, the namespaces joined by a veth pair.
class AppProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        alpha = std::make_unique<PontilProcess>(options(0, "alpha"));
        bravo = std::make_unique<PontilProcess>(options(1, "bravo"));
    }

    PontilProcess::Options options(size_t index, const std::string& host,
                                   std::vector<std::string> settings = {}) {
        PontilProcess::Options o;
        o.environment.insert(o.environment.end(), settings.begin(), settings.end());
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

    // Whether `program` logged `text` in a line after the first `from`.
    static bool loggedSince(const PontilProcess& program, size_t from, const std::string& text) {
        const auto& lines = program.lines();
        return std::any_of(
            lines.begin() + std::min(from, lines.size()), lines.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    void seedTrust() { test::seedTrust(*alpha, *bravo); }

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
    // Both came up headless, each link under the other's host name, saying
    // once each what it runs without.
    for (auto* program : {alpha.get(), bravo.get()}) {
        for (const char* without : {"No system tray here", "No keyboard and mouse sharing"}) {
            const auto& lines = program->lines();
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) {
                                        return line.find(without) != std::string::npos;
                                    }),
                      1)
                << without << "\n"
                << program->transcript();
        }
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

TEST_F(AppProcesses, IntentsReachASeededPeerWhoseLinkHeartbeatsKeepUp) {
    test::TempFolder buses;
    std::filesystem::create_directories(buses.path() / "a");
    std::filesystem::create_directories(buses.path() / "b");
    test::SessionBus busA(buses.path() / "a"), busB(buses.path() / "b");
    ASSERT_FALSE(busA.address().empty() || busB.address().empty());
    alpha = std::make_unique<PontilProcess>(options(0, "alpha", {busA.setting()}));
    bravo = std::make_unique<PontilProcess>(options(1, "bravo", {busB.setting()}));
    ASSERT_NO_FATAL_FAILURE(seedTrust());

    size_t fromA = alpha->lines().size(), fromB = bravo->lines().size();
    // Bravo starts once alpha listens, so only one side dials the other and
    // no duplicate link is closed while the idle time is counted.
    alpha->start();
    ASSERT_TRUE(wait([&] { return loggedSince(*alpha, fromA, "Link up on TCP port"); }))
        << transcripts();
    bravo->start();
    auto pairedSince = [&](size_t a, size_t b) {
        return loggedSince(*alpha, a, "Paired with bravo") &&
               loggedSince(*bravo, b, "Paired with alpha");
    };
    // Both sides agree on one link before disconnections are counted.
    ASSERT_TRUE(wait([&] { return pairedSince(fromA, fromB) && settled(); })) << transcripts();
    const size_t idleFromA = alpha->lines().size(), idleFromB = bravo->lines().size();

    // Idle past the 30-second silence limit: only the heartbeats travel.
    EXPECT_FALSE(test::waitUntil(
        {alpha.get(), bravo.get()},
        [&] {
            return loggedSince(*alpha, idleFromA, "Disconnected from") ||
                   loggedSince(*bravo, idleFromB, "Disconnected from");
        },
        std::chrono::seconds(40)))
        << transcripts();

    auto ctl = [&](const std::string& command) {
        test::ChildProcess client({"env", busA.setting(), PONTIL_CTL_PROGRAM, command});
        auto status = client.waitForExit();
        int code = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
        return std::make_pair(code, client.transcript());
    };
    // The primary device is the computer bravo: the ring goes out, and
    // bravo says it was asked.
    auto [rang, rangOutput] = ctl("ring");
    EXPECT_EQ(rang, 0) << rangOutput;
    EXPECT_TRUE(wait([&] { return bravo->logged("pontil[find] info: Asked to ring by alpha"); }))
        << transcripts();
    auto [battery, batteryOutput] = ctl("battery");
    EXPECT_EQ(battery, 1);
    // Bravo is a computer, and the answer says so.
    EXPECT_EQ(batteryOutput, "The computer hasn't reported its battery yet.\n");

    // Bravo again over the same folders: paired at once, again.
    bravo->stop();
    fromA = alpha->lines().size();
    fromB = bravo->lines().size();
    bravo->start();
    ASSERT_TRUE(wait([&] { return pairedSince(fromA, fromB); })) << transcripts();
    // Trust came from the stores alone: no pairing was ever asked.
    EXPECT_FALSE(alpha->logged("Pairing asked")) << transcripts();
    EXPECT_FALSE(bravo->logged("Pairing asked")) << transcripts();
}

}  // namespace
}  // namespace pontil
