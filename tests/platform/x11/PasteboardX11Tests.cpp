// The clipboard on an X server of the program's own (Xvfb), with xclip as
// the other program that copies and pastes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "Pontil/platform/linux/QtPasteboard.h"
#include "tests/support/Needs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class PasteboardX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            PONTIL_SKIP() << "no X server (Xvfb) could be started";
        if (!test::installed("xclip")) PONTIL_SKIP() << "xclip is not installed";
        pasteboard = std::make_unique<QtPasteboard>();
    }
    void TearDown() override {
        pasteboard.reset();
        QCoreApplication::processEvents();
    }

    // Runs a shell command on the test's display while the event loop
    // runs, since xclip asks this program for what it holds.
    std::string run(const std::string& command) {
        auto done = std::async(std::launch::async, [command] {
            return test::output("DISPLAY=" + qEnvironmentVariable("DISPLAY").toStdString() + " " +
                                command);
        });
        while (done.wait_for(0ms) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done.get();
    }
    // xclip takes the clipboard with the file's bytes as `type`; waits
    // until the change reached this program.
    void copyWithXclip(const fs::path& file, const std::string& type) {
        auto before = pasteboard->changeCount();
        // xclip stays behind to serve the clipboard until another owner
        // takes it or the X server ends.
        run("xclip -selection clipboard -t " + type + " -i '" + file.string() +
            "' >/dev/null 2>&1");
        auto end = std::chrono::steady_clock::now() + 30s;
        while (pasteboard->changeCount() == before && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_GT(pasteboard->changeCount(), before);
    }
    std::string pasteWithXclip(const std::string& type) {
        return run("xclip -selection clipboard -o -t " + type);
    }

    test::TempFolder folder;
    std::unique_ptr<QtPasteboard> pasteboard;
};

TEST_F(PasteboardX11, TextGoesBothWays) {
    std::ofstream(folder.path() / "text") << "from xclip · ünïcode";
    copyWithXclip(folder.path() / "text", "UTF8_STRING");
    EXPECT_EQ(pasteboard->string(), "from xclip · ünïcode");
    EXPECT_TRUE(pasteboard->files().empty());
    EXPECT_FALSE(pasteboard->png());

    pasteboard->setString("from here · ✓");
    EXPECT_EQ(pasteWithXclip("UTF8_STRING"), "from here · ✓");
}

TEST_F(PasteboardX11, AUriListGivesItsLocalFilesWithoutFolders) {
    std::ofstream(folder.path() / "one.txt") << "1";
    std::ofstream(folder.path() / "two words.pdf") << "2";
    fs::create_directory(folder.path() / "Album");
    auto url = [&](const char* name) {
        return QUrl::fromLocalFile(QString::fromStdString((folder.path() / name).string()))
            .toEncoded()
            .toStdString();
    };
    std::ofstream(folder.path() / "list") << url("one.txt") << "\r\n"
                                          << url("Album") << "\r\n"
                                          << "https://example.org/not-a-file\r\n"
                                          << url("two words.pdf") << "\r\n";
    copyWithXclip(folder.path() / "list", "text/uri-list");
    EXPECT_EQ(pasteboard->files(),
              (std::vector<fs::path>{folder.path() / "one.txt", folder.path() / "two words.pdf"}));
}

TEST_F(PasteboardX11, APngGoesByteForByteBothWaysAndATiffComesAsPng) {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    image.setPixelColor(3, 2, QColor(10, 220, 30));
    auto png = folder.path() / "picture.png";
    ASSERT_TRUE(image.save(QString::fromStdString(png.string()), "PNG"));
    std::string bytes = fileText(png);

    copyWithXclip(png, "image/png");
    auto read = pasteboard->png();
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), bytes);

    ASSERT_TRUE(pasteboard->setPicture(png));
    EXPECT_EQ(pasteWithXclip("image/png"), bytes);
    auto named = QUrl::fromLocalFile(QString::fromStdString(png.string())).toEncoded();
    EXPECT_TRUE(test::has(pasteWithXclip("text/uri-list"), named.constData()));
    EXPECT_EQ(pasteWithXclip("x-special/gnome-copied-files"), "copy\n" + named.toStdString());
    EXPECT_EQ(pasteboard->files(), std::vector<fs::path>{png});

    // A picture only as TIFF arrives as a PNG of the same pixels.
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("tiff"));
    auto tiff = folder.path() / "picture.tiff";
    ASSERT_TRUE(image.save(QString::fromStdString(tiff.string()), "TIFF"));
    copyWithXclip(tiff, "image/tiff");
    auto converted = pasteboard->png();
    ASSERT_TRUE(converted);
    QImage back = QImage::fromData(converted->data(), int(converted->size()), "PNG");
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
}

TEST_F(PasteboardX11, AFileOrAnythingNotAPictureIsNamedAsAFile) {
    auto file = folder.path() / "notes.txt";
    std::ofstream(file) << "not a picture";
    EXPECT_FALSE(pasteboard->setPicture(file));
    pasteboard->setFile(file);
    auto named = QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded();
    EXPECT_TRUE(test::has(pasteWithXclip("text/uri-list"), named.constData()));
    EXPECT_EQ(pasteboard->files(), std::vector<fs::path>{file});
}

// A received picture's place holding what no picture is (a FIFO, a link to
// an endless device) is never waited on or read without end: it goes as a
// file's name.
TEST_F(PasteboardX11, WhatIsNoFileIsNeverWaitedOnForAPicture) {
    const auto fifo = folder.path() / "picture.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto endless = folder.path() / "endless.png";
    fs::create_symlink("/dev/zero", endless);
    for (const auto& file : {fifo, endless}) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_FALSE(pasteboard->setPicture(file));
    }
}

TEST_F(PasteboardX11, OwnWritesMoveTheCountAtOnceAndNeverLater) {
    // The count read right after a write already holds the write, so a
    // watcher that stores it never takes the write for another program's.
    for (int round = 0; round < 3; ++round) {
        auto before = pasteboard->changeCount();
        pasteboard->setString("own " + std::to_string(round));
        auto after = pasteboard->changeCount();
        EXPECT_GT(after, before);
        std::ofstream(folder.path() / "other") << "other " << round;
        copyWithXclip(folder.path() / "other", "UTF8_STRING");
        // Exactly one more: xclip's copy, and nothing late of our own.
        EXPECT_EQ(pasteboard->changeCount(), after + 1);
        EXPECT_EQ(pasteboard->string(), "other " + std::to_string(round));
    }
}

}  // namespace
}  // namespace pontil
