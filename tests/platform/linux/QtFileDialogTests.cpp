// The desktop's file dialog as the play-on-TV chooser opens it, offscreen:
// where it opens, and every file its filter lists is one the play-on-TV
// model then plays, both read from the system's own type database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QRegularExpression>
#include <QSettings>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "Pontil/media/PlayOnTvModel.h"
#include "Pontil/platform/linux/QtFileDialog.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/support/Environment.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

class PlayOnTvChooserDialog : public testing::Test {
  protected:
    void SetUp() override {
        environment.set("QT_QPA_PLATFORM", "offscreen", true);
        // A closing dialog writes its history to Qt's own settings file,
        // whose folder Qt reads once per process: keep it in this test's
        // folder, not in the user's config or a folder a case has removed.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((folder / "settings").string()));
        app = std::make_unique<QApplication>(argc, argv);
        PlayOnTvModel::Options options;
        options.finder = [](PlayOnTvModel::FinderDone done) { done({}); };
        model = std::make_unique<PlayOnTvModel>(queue, false, options);
    }
    void TearDown() override {
        model.reset();
        for (QWidget* widget : QApplication::topLevelWidgets()) delete widget;
        app.reset();
    }

    // Opens the chooser as the card does and gives its one open dialog.
    QFileDialog* open() {
        model->choose(dialog, [this] { ++chosen; });
        QFileDialog* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(widget); d && d->isVisible()) found = d;
        return found;
    }
    // The name patterns of the dialog's one filter, "(*.jpg *.png …)".
    static QStringList patternsOf(QFileDialog* d) {
        const QStringList filters = d->nameFilters();
        if (filters.size() != 1) return {};
        QString filter = filters.front();
        filter = filter.mid(filter.indexOf('(') + 1);
        filter.chop(filter.size() - filter.lastIndexOf(')'));
        return filter.split(' ', Qt::SkipEmptyParts);
    }
    static bool listed(const QStringList& patterns, const QString& name) {
        for (const QString& pattern : patterns)
            if (QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive)
                    .match(name)
                    .hasMatch())
                return true;
        return false;
    }
    // Chooses the file in the dialog and lets the choice reach the model.
    void accept(QFileDialog* d, const std::filesystem::path& file) {
        d->selectFile(QString::fromStdString(file.string()));
        // As the user's Open button does.
        QMetaObject::invokeMethod(d, "accept");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        queue->runPending();
    }

    int argc = 1;
    char name[24] = "platform_linux_tests";
    char* argv[2] = {name, nullptr};
    test::EnvironmentChanges environment;
    std::unique_ptr<QApplication> app;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    QtFileDialog dialog;
    std::unique_ptr<PlayOnTvModel> model;
    // How often the model reported a file chosen.
    int chosen = 0;
    test::TempFolder folder;
};

// Extensions the dialog lists that a table of its own once refused (".ts"
// read as a translation file), and a plain one of each kind.
TEST_F(PlayOnTvChooserDialog, WhatTheDialogListsTheModelPlays) {
    struct Case {
        const char* file;
        CastKind kind;
    } cases[] = {
        {"clip.3gp", CastKind::video},  {"clip.mts", CastKind::video},
        {"clip.m2ts", CastKind::video}, {"clip.ts", CastKind::video},
        {"clip.vob", CastKind::video},  {"song.mka", CastKind::music},
        {"book.m4b", CastKind::music},  {"shot.dng", CastKind::photo},
        {"clip.MP4", CastKind::video},  {"song.mp3", CastKind::music},
        {"photo.jpg", CastKind::photo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = folder / c.file;
        std::ofstream(file) << "media";
        QFileDialog* d = open();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(listed(patternsOf(d), c.file));
        model->error = std::nullopt;
        accept(d, file);
        ASSERT_TRUE(*model->picked) << model->error->value_or("no error");
        EXPECT_EQ((*model->picked)->name(), c.file);
        EXPECT_EQ(CastKind::of((*model->picked)->mime()), c.kind) << (*model->picked)->mime();
        EXPECT_FALSE(*model->error);
        model->cancelPick();
    }
}

// Every extension of the filter, not only the table's.
TEST_F(PlayOnTvChooserDialog, EveryListedExtensionIsPlayable) {
    QFileDialog* d = open();
    ASSERT_NE(d, nullptr);
    const QStringList patterns = patternsOf(d);
    ASSERT_GT(patterns.size(), 50) << patterns.join(' ').toStdString();
    static const QRegularExpression plainSuffix(QStringLiteral("^\\*\\.[A-Za-z0-9_+-]+$"));
    int checked = 0;
    for (const QString& pattern : patterns) {
        if (!plainSuffix.match(pattern).hasMatch()) continue;
        const auto file = "file" + pattern.mid(1).toStdString();
        model->pick(folder / file);
        EXPECT_TRUE(*model->picked) << file;
        model->cancelPick();
        ++checked;
    }
    EXPECT_GT(checked, 50);
}

// Sets an environment variable for the life of this, then puts it back.
class ChooserEnvironment {
  public:
    ChooserEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* was = std::getenv(name)) was_ = was;
        ::setenv(name, value.c_str(), 1);
    }
    ~ChooserEnvironment() {
        if (was_)
            ::setenv(name_, was_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> was_;
};

// The chooser opens where the user keeps media: Videos, else Music, else
// Pictures, else home, as the user's folders are named (user-dirs.dirs) and
// there; its one filter has a name.
TEST_F(PlayOnTvChooserDialog, OpensInTheUsersMediaFolderUnderANamedFilter) {
    struct Case {
        const char* what;
        std::vector<const char*> folders;  // made under home
        const char* userDirs;              // user-dirs.dirs, or none
        const char* opensIn;               // under home; "" for home itself
    } cases[] = {
        {"every one", {"Videos", "Music", "Pictures"}, nullptr, "Videos"},
        {"no Videos", {"Music", "Pictures"}, nullptr, "Music"},
        {"only Pictures", {"Pictures", "Documents"}, nullptr, "Pictures"},
        {"none of them", {"Documents"}, nullptr, ""},
        {"Videos named otherwise",
         {"Filme", "Videos", "Music"},
         "XDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n",
         "Filme"},
        {"Videos turned off", {"Music"}, "XDG_VIDEOS_DIR=\"$HOME/\"\n", "Music"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder home;
        ChooserEnvironment homeIs("HOME", home.path().string());
        ChooserEnvironment configIs("XDG_CONFIG_HOME", (home.path() / ".config").string());
        for (const char* name : c.folders) std::filesystem::create_directories(home / name);
        if (c.userDirs) {
            std::filesystem::create_directories(home / ".config");
            std::ofstream(home / ".config/user-dirs.dirs") << c.userDirs;
        }
        QFileDialog* d = open();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->directory().absolutePath().toStdString(), std::string(c.opensIn).empty()
                                                                   ? home.path().string()
                                                                   : (home / c.opensIn).string());
        ASSERT_EQ(d->nameFilters().size(), 1);
        EXPECT_TRUE(d->nameFilters().front().startsWith("Photos, videos and music (*."))
            << d->nameFilters().front().left(60).toStdString();
        d->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The card's panel comes back on any chosen file, and not on a cancel.
TEST_F(PlayOnTvChooserDialog, AFileOfAnotherKindIsIgnoredWithoutAWord) {
    const auto file = folder / "notes.txt";
    std::ofstream(file) << "text";
    QFileDialog* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(listed(patternsOf(d), "notes.txt"));
    // Typed in by name, the dialog still hands it over.
    accept(d, file);
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(*model->picked);
    EXPECT_FALSE(*model->error);

    d = open();
    ASSERT_NE(d, nullptr);
    d->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    queue->runPending();
    EXPECT_EQ(chosen, 1);
}

}  // namespace
}  // namespace pontil
