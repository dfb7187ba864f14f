#include <gtest/gtest.h>

#include <fstream>

#include "Pontil/platform/fake/FakeWorkspace.h"
#include "Pontil/share/Bytes.h"
#include "Pontil/share/ReceivedFile.h"
#include "Pontil/share/RecentRow.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace recent_list_view_tests {
namespace {

using Kind = Activity::Kind;
using Trailing = RecentRow::Trailing;
using Command = RecentRow::Command;
using Snapshot = TransferProgress::Snapshot;

Activity entry(Kind kind, std::optional<Snapshot> progress = std::nullopt,
               bool canTryAgain = false) {
    Activity a;
    a.kind = kind;
    a.title = "Report.pdf";
    a.detail = "From Ann's Phone";
    a.progress = progress;
    a.canTryAgain = canTryAgain;
    return a;
}

TEST(RecentListViewRows, SubtitleTrailingControlAndTooltipPerKind) {
    const Snapshot half{500'000, 1'000'000, {}, {}};
    struct Case {
        Activity item;
        std::string subtitle;
        Trailing trailing;
        const char* tooltip;
    } cases[] = {
        {entry(Kind::received), "From Ann's Phone \u00B7 just now", Trailing::show, "Open"},
        {entry(Kind::link), "From Ann's Phone \u00B7 just now", Trailing::open, "Show more"},
        {entry(Kind::receiving), "From Ann's Phone", Trailing::spinner, "Show more"},
        {entry(Kind::sending), "From Ann's Phone", Trailing::spinner, "Show more"},
        {entry(Kind::receiving, half), Bytes::progress(half), Trailing::percent, "Show more"},
        {entry(Kind::sending, half), Bytes::progress(half), Trailing::percent, "Show more"},
        {entry(Kind::sent), "From Ann's Phone \u00B7 just now", Trailing::none, "Show more"},
        {entry(Kind::failed), "From Ann's Phone \u00B7 just now", Trailing::none, "Show more"},
        // A paused receive whose sender is connected; a click still expands.
        {entry(Kind::failed, std::nullopt, true), "From Ann's Phone \u00B7 just now",
         Trailing::tryAgain, "Show more"},
        // A stopped send its connected receiver will not continue.
        {[] {
             auto a = entry(Kind::failed);
             a.canSendAgain = true;
             return a;
         }(),
         "From Ann's Phone \u00B7 just now", Trailing::sendAgain, "Show more"},
        {entry(Kind::text), "From Ann's Phone \u00B7 just now", Trailing::none, "Show more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.item.kind));
        EXPECT_EQ(RecentRow::subtitle(c.item, "just now"), c.subtitle);
        EXPECT_EQ(RecentRow::trailing(c.item), c.trailing);
        EXPECT_EQ(RecentRow::tooltip(c.item, false), c.tooltip);
        EXPECT_EQ(RecentRow::clickOpens(c.item), c.item.kind == Kind::received);
    }
    EXPECT_EQ(RecentRow::tooltip(entry(Kind::link), true), "Show less");
    EXPECT_EQ(RecentRow::tooltip(entry(Kind::received), true), "Open");
}

TEST(RecentListViewRows, PercentageIsCutNotRounded) {
    struct Case {
        int64_t done, total;
        const char* text;
    } cases[] = {
        {0, 0, "100%"},       {7, 0, "100%"},
        {0, 10, "0%"},        {999, 1000, "99%"},
        {29, 100, "29%"},     {57, 100, "57%"},
        {1000, 1000, "100%"}, {2000, 1000, "100%"},
        {-1, 1000, "0%"},     {INT64_MAX - 1, INT64_MAX, "99%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecentRow::percent({c.done, c.total, {}, {}}), c.text)
            << c.done << " of " << c.total;
}

TEST(RecentListViewRows, ContextMenuPerKind) {
    using Entries = std::vector<RecentRow::MenuEntry>;
    EXPECT_EQ(RecentRow::menu(entry(Kind::received), false),
              (Entries{{Command::open, "Open"},
                       {Command::reveal, "Show in Files"},
                       {Command::separator, ""},
                       {Command::toggle, "Show more"}}));
    EXPECT_EQ(RecentRow::menu(entry(Kind::received), true).back(),
              (RecentRow::MenuEntry{Command::toggle, "Show less"}));
    for (auto kind :
         {Kind::link, Kind::receiving, Kind::sending, Kind::sent, Kind::failed, Kind::text}) {
        EXPECT_EQ(RecentRow::menu(entry(kind), false), (Entries{{Command::toggle, "Show more"}}))
            << int(kind);
        EXPECT_EQ(RecentRow::menu(entry(kind), true), (Entries{{Command::toggle, "Show less"}}))
            << int(kind);
    }
}

TEST(RecentListViewRows, FiveRowsAndADividerBetweenEachTwo) {
    struct Case {
        size_t entries, rows, dividers;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 1}, {5, 5, 4}, {7, 5, 4}, {20, 5, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(RecentRow::rowCount(c.entries), c.rows) << c.entries;
        EXPECT_EQ(RecentRow::dividerCount(c.entries), c.dividers) << c.entries;
    }
}

// Opening a received file: the workspace's answer comes back on any thread,
// and the file is shown only on the main thread.
class RecentListViewOpen : public testing::Test {
  protected:
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    test::TempFolder folder;

    std::filesystem::path write(const std::string& name, const std::string& text) {
        auto file = folder / name;
        std::ofstream(file) << text;
        return file;
    }
};

TEST_F(RecentListViewOpen, AFileThatOpensIsNotShown) {
    auto file = write("Report.pdf", "%PDF");
    ReceivedFile::open(file, workspace, main);
    main->runPending();
    EXPECT_EQ(workspace->openedFiles(), std::vector<std::filesystem::path>{file});
    EXPECT_TRUE(workspace->revealed().empty());
    EXPECT_TRUE(workspace->opened().empty());
}

TEST_F(RecentListViewOpen, AFileThatFailsToOpenIsShownOnTheMainThread) {
    workspace->failOpens(true);
    auto file = write("run.sh", "#!/bin/sh\necho hi\n");
    ReceivedFile::open(file, workspace, main);
    EXPECT_EQ(workspace->openedFiles(), std::vector<std::filesystem::path>{file});
    EXPECT_TRUE(workspace->revealed().empty()) << "shown before the hop to the main thread";
    main->runPending();
    EXPECT_EQ(workspace->revealed(), std::vector<std::filesystem::path>{file});
}

TEST_F(RecentListViewOpen, AMissingFileOpensItsFolder) {
    auto file = folder / "gone.pdf";
    ReceivedFile::open(file, workspace, main);
    main->runPending();
    EXPECT_TRUE(workspace->openedFiles().empty());
    EXPECT_TRUE(workspace->revealed().empty());
    EXPECT_EQ(workspace->opened(), std::vector<std::string>{fileUrl(folder.path())});
}

TEST_F(RecentListViewOpen, AFailureAfterTheWorkspaceIsGoneDoesNothing) {
    workspace->failOpens(true);
    auto file = write("a.bin", "x");
    std::weak_ptr<FakeWorkspace> weak = workspace;
    ReceivedFile::open(file, workspace, main);
    workspace.reset();
    EXPECT_TRUE(weak.expired());
    main->runPending();
}

}  // namespace
}  // namespace recent_list_view_tests
}  // namespace pontil
