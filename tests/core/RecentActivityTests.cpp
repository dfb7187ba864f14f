#include <gtest/gtest.h>

#include "tests/core/AppTestSupport.h"

namespace pontil {
namespace {

class ShareSpy : public SharePlugin {
  public:
    using SharePlugin::SharePlugin;
    void forgetUnfinished() override { ++forgets; }
    int forgets = 0;
};

Activity entry(Activity::Kind kind, std::string title) {
    Activity made;
    made.kind = kind;
    made.title = std::move(title);
    return made;
}

class RecentFixture {
  public:
    RecentFixture() {
        app.env.customize = [this](AppComponents& c) {
            c.share = share = std::make_shared<ShareSpy>(c.share->folder, c.share->store);
        };
        app.make();
    }
    // Hands an entry over as a producer on another thread does.
    void report(const Activity& activity) {
        share->onActivity(activity);
        app.queue->runPending();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& e : *app.model->recent) out.push_back(e.title);
        return out;
    }

    test::AppHarness app;
    std::shared_ptr<ShareSpy> share;
};

TEST(RecentActivityList, KeepsTheTwentyNewest) {
    RecentFixture f;
    for (int i = 1; i <= 21; ++i) f.report(entry(Activity::Kind::text, std::to_string(i)));
    auto titles = f.titles();
    ASSERT_EQ(titles.size(), 20u);
    EXPECT_EQ(titles.front(), "21");
    EXPECT_EQ(titles.back(), "2");
}

TEST(RecentActivityList, UpdateReplacesInPlaceEvenAtTheLimit) {
    RecentFixture f;
    std::vector<Activity> made;
    for (int i = 1; i <= 20; ++i) {
        made.push_back(entry(Activity::Kind::sending, std::to_string(i) + ".bin"));
        f.report(made.back());
    }
    // The oldest, now last, finishes; then one in the middle.
    for (int index : {0, 10}) {
        auto done = made[size_t(index)];
        done.kind = Activity::Kind::sent;
        done.detail = "Sent to Phone";
        f.report(done);
        const auto& list = *f.app.model->recent;
        ASSERT_EQ(list.size(), 20u);
        EXPECT_EQ(list[size_t(19 - index)], done);
    }
}

TEST(RecentActivityList, UpdatedAfterFallingOutComesBackAtTheFront) {
    RecentFixture f;
    auto first = entry(Activity::Kind::receiving, "first.bin");
    f.report(first);
    for (int i = 0; i < 20; ++i) f.report(entry(Activity::Kind::text, "t"));
    first.kind = Activity::Kind::failed;
    f.report(first);
    EXPECT_EQ(f.app.model->recent->front().id, first.id);
    EXPECT_EQ(f.app.model->recent->size(), 20u);
}

TEST(RecentActivityClear, KeepsTransfersUnderWayInOrder) {
    RecentFixture f;
    // Reported oldest first, so the list reads sent, receiving, failed,
    // sending, text from the front.
    for (auto [kind, title] : std::vector<std::pair<Activity::Kind, std::string>>{
             {Activity::Kind::text, "text"},
             {Activity::Kind::sending, "sending"},
             {Activity::Kind::failed, "failed"},
             {Activity::Kind::receiving, "receiving"},
             {Activity::Kind::sent, "sent"},
         })
        f.report(entry(kind, title));
    ASSERT_EQ(f.titles(),
              (std::vector<std::string>{"sent", "receiving", "failed", "sending", "text"}));
    f.app.model->clearRecent();
    EXPECT_EQ(f.titles(), (std::vector<std::string>{"receiving", "sending"}));
    EXPECT_EQ(f.share->forgets, 1);
}

TEST(RecentActivityClear, EmptyListStillForgetsUnfinishedTransfers) {
    RecentFixture f;
    int notified = 0;
    f.app.model->recent.observe([&](const auto&) { ++notified; });
    f.app.model->clearRecent();
    EXPECT_TRUE(f.app.model->recent->empty());
    EXPECT_EQ(f.share->forgets, 1);
    EXPECT_GE(notified, 1);
}

TEST(RecentActivityList, ReportAfterTheModelIsGoneDoesNothing) {
    RecentFixture f;
    auto share = f.share;
    // The link start lands first, as the harness lets it before the model goes.
    ASSERT_TRUE(f.app.runUntil([&] { return !f.app.model->isLinking(); }));
    f.app.dropModel();
    share->onActivity(entry(Activity::Kind::text, "late"));
    f.app.queue->runPending();
    SUCCEED();
}

}  // namespace
}  // namespace pontil
