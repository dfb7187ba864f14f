#include <gtest/gtest.h>

#include "tests/core/AppTestSupport.h"

namespace pontil {
namespace {

using test::AppHarness;
using Broadcast = LanLink::BroadcastResult;
using namespace std::chrono_literals;

class SearchSpy : public NearbyFinder {
  public:
    using NearbyFinder::NearbyFinder;
    std::vector<std::chrono::steady_clock::duration> searches;
    std::function<std::chrono::steady_clock::duration()> now;
    void search(Nearby::Want) override { searches.push_back(now()); }
};

TEST(Housekeeping, ABlockedNetworkIsFlaggedAndLoggedOncePerChange) {
    AppHarness app;
    // The first result is the start's own broadcast, then one per tick.
    app.scriptBroadcasts({Broadcast::blocked, Broadcast::blocked, Broadcast::failed,
                          Broadcast::blocked, Broadcast::blocked, Broadcast::sent});
    auto& model = app.makeStarted();
    const bool expected[] = {true, true, false, true, true, false};
    auto errors = [&] { return app.log->count(std::string(AppModel::blockedMessage)); };
    const size_t logged[] = {1, 1, 1, 2, 2, 2};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) app.queue->advance(5s);
        EXPECT_EQ(*model.localNetworkBlocked, expected[i]);
        EXPECT_EQ(errors(), logged[i]);
    }
    for (const auto& line : app.log->lines())
        if (line.message == AppModel::blockedMessage) {
            EXPECT_EQ(line.level, LogLevel::error);
        }
}

class NearbyHarness {
  public:
    explicit NearbyHarness(std::vector<std::string> trusted) {
        for (const auto& id : trusted)
            DefaultsTrustStore(app.defaults).trust(id, std::vector<uint8_t>{1, 2, 3});
        app.env.housekeepingInterval = 1s;
        app.env.customize = [this](AppComponents& c) {
            spy = std::make_shared<SearchSpy>(c.nearby->ownId);
            spy->now = [q = app.queue] { return q->now(); };
            c.nearby = spy;
        };
        app.makeStarted();
    }
    AppHarness app;
    std::shared_ptr<SearchSpy> spy;
};

// With a tick every second the spacing shows to the second: 45 seconds
// after a search is not yet more than 45, 46 is.
TEST(Housekeeping, ANearbySearchWaitsMoreThanFortyFiveSeconds) {
    NearbyHarness h({"a trusted computer"});
    EXPECT_TRUE(h.spy->searches.empty());  // the start's broadcast searches nothing
    h.app.queue->advance(1s);
    ASSERT_EQ(h.spy->searches.size(), 1u);
    EXPECT_EQ(h.spy->searches[0], std::chrono::steady_clock::duration(1s));
    h.app.queue->advance(45s);
    EXPECT_EQ(h.spy->searches.size(), 1u);
    h.app.queue->advance(1s);
    ASSERT_EQ(h.spy->searches.size(), 2u);
    EXPECT_EQ(h.spy->searches[1], std::chrono::steady_clock::duration(47s));
}

TEST(Housekeeping, NoTrustedDeviceNeverSearches) {
    NearbyHarness h({});
    h.app.queue->advance(200s);
    EXPECT_TRUE(h.spy->searches.empty());
}

}  // namespace
}  // namespace pontil
