#include <gtest/gtest.h>

#include "Pontil/platform/GlobMimeTypes.h"
#include "Pontil/platform/linux/QtMimeTypes.h"

namespace pontil {
namespace {

// The Qt-free reader of the system's shared-mime-info database gives what
// Qt's own reader gives: the type and its ancestors, nearest first.
TEST(GlobMimeTypes, AgreesWithQtOnTheSystemDatabase) {
    GlobMimeTypes globs;
    QtMimeTypes qt;
    const char* extensions[] = {
        "pdf",     "PDF", "jpg", "JPEG", "png", "gif",  "webp",  "heic", "svg",  "mp3",    "m4a",
        "flac",    "ogg", "mov", "MOV",  "mp4", "mkv",  "txt",   "md",   "csv",  "html",   "json",
        "xml",     "c",   "C",   "h",    "cpp", "py",   "sh",    "js",   "gz",   "tar.gz", "tgz",
        "zip",     "7z",  "deb", "iso",  "apk", "docx", "odt",   "xlsx", "epub", "vcf",    "ics",
        "desktop", "Z",   "z",   "1",    "3",   "log",  "qqqzz", "",
    };
    for (const char* extension : extensions)
        EXPECT_EQ(globs.forExtension(extension), qt.forExtension(extension)) << extension;
}

}  // namespace
}  // namespace pontil
