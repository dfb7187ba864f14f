// Where the model's notification share reads from: the database the
// desktop's notification observer keeps, and nothing else, whatever lies
// under the user's home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Pontil/platform/fake/FakeNotificationObserver.h"
#include "tests/core/AppTestSupport.h"

namespace pontil {
namespace notification_share_source_tests {
namespace {

namespace fs = std::filesystem;

// Writes a notification database at `file` from a JSON layout (notification_db.py).
void writeNotificationDatabase(const fs::path& file, const std::string& layout) {
    fs::create_directories(file.parent_path());
    auto layoutFile = file.string() + ".json";
    std::ofstream(layoutFile) << layout;
    const std::string command = "/usr/bin/python3 " PONTIL_TEST_SCRIPTS "/notification_db.py '" +
                                file.string() + "' < '" + layoutFile + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// HOME for the model made while it lives; set before any model thread runs.
class HomeFor {
  public:
    explicit HomeFor(const fs::path& home) {
        if (const char* was = std::getenv("HOME")) was_ = was;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeFor() {
        if (was_)
            ::setenv("HOME", was_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

  private:
    std::optional<std::string> was_;
};

constexpr char kOneRow[] =
    R"({"rows": [{"id": 5, "app": "org.example.App", "date": 1, "req": {"titl": "Hi"}}]})";

TEST(NotificationShareSource, OnlyTheObserversDatabaseIsRead) {
    test::TempFolder folder;
    const auto home = folder.path() / "home";
    // Another system's notification database, at its place under the home.
    writeNotificationDatabase(home / "Library/Group Containers/group.com.apple.usernoted/db2/db",
                              kOneRow);
    const auto observed = folder.path() / "run/Pontil/notifications.db";
    HomeFor homeFor(home);
    test::AppHarness app;
    app.env.notificationObserver = std::make_shared<FakeNotificationObserver>(observed);
    app.make();
    auto& share = *app.model->components().notificationShare;

    // A poll of the test's own: done when it returns, whatever the timer's do.
    share.poll();
    EXPECT_FALSE(share.readable()) << "the database under the home was read";
    fs::create_directories(observed.parent_path());
    std::ofstream(observed) << "no database";
    share.poll();
    EXPECT_FALSE(share.readable()) << "the database under the home stood in for the observer's";

    fs::remove(observed);
    writeNotificationDatabase(observed, kOneRow);
    share.poll();
    EXPECT_TRUE(share.readable());
}

}  // namespace
}  // namespace notification_share_source_tests
}  // namespace pontil
