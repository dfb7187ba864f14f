#include <gtest/gtest.h>

#include "Pontil/share/SharePickerLook.h"

namespace pontil {
namespace share_picker_look_tests {
namespace {

using Trailing = SharePickerLook::Trailing;
using Stage = PontDropSend::Stage;

struct RequestCase {
    const char* name;
    std::vector<std::filesystem::path> files;
    std::vector<std::string> texts;
    std::string title;
    std::string icon;
};

class SharePickerTitle : public testing::TestWithParam<RequestCase> {};

TEST_P(SharePickerTitle, TitleAndIcon) {
    ShareRequest request{GetParam().files, GetParam().texts};
    EXPECT_EQ(SharePickerLook::title(request), GetParam().title);
    EXPECT_EQ(SharePickerLook::icon(request), GetParam().icon);
}

INSTANTIATE_TEST_SUITE_P(
    SharePicker, SharePickerTitle,
    testing::Values(
        RequestCase{"twoPictures", {"/x/A.JPG", "/x/b.heic"}, {}, "2 photos", "image"},
        RequestCase{"pictureAndPdf", {"/x/a.png", "/x/b.pdf"}, {}, "2 files", "fileText"},
        RequestCase{
            "threePictures", {"/x/a.gif", "/x/b.webp", "/x/c.HEIF"}, {}, "3 photos", "image"},
        RequestCase{"onePicture", {"/x/IMG_0001.jpeg"}, {}, "IMG_0001.jpeg", "image"},
        RequestCase{"oneDocument", {"/x/notes.txt"}, {"ignored"}, "notes.txt", "fileText"},
        RequestCase{"noExtension", {"/x/README"}, {}, "README", "fileText"},
        RequestCase{"sentenceThenAddress",
                    {},
                    {"Look at this", "https://example.org/a"},
                    "https://example.org/a",
                    "link"},
        RequestCase{"firstNonEmptyLine", {}, {"\n\nsecond line\nthird"}, "second line", "link"},
        RequestCase{"onlyLineBreaks", {}, {"\n\r\n"}, "", "link"},
        RequestCase{"nothing", {}, {}, "", "link"}),
    [](const auto& info) { return std::string(info.param.name); });

PontDropSend offer(Stage stage) {
    return PontDropSend{"o", stage, std::nullopt, std::nullopt};
}

struct RowCase {
    const char* name;
    bool paired;
    bool pickedLast;
    std::optional<PontDropSend> offer;
    std::string status;
    Trailing trailing;
};

class SharePickerRow : public testing::TestWithParam<RowCase> {};

TEST_P(SharePickerRow, StatusAndTrailing) {
    const auto& c = GetParam();
    EXPECT_EQ(SharePickerLook::status(c.paired, c.pickedLast, c.offer), c.status);
    EXPECT_EQ(SharePickerLook::trailing(c.paired, c.pickedLast, c.offer), c.trailing);
}

INSTANTIATE_TEST_SUITE_P(
    SharePicker, SharePickerRow,
    testing::Values(
        RowCase{"paired", true, false, std::nullopt, "Paired", Trailing::sendButton},
        RowCase{"pairedSent", true, true, std::nullopt, "Sent", Trailing::sentMark},
        RowCase{"unpaired", false, false, std::nullopt, "They'll be asked to accept",
                Trailing::radarButton},
        RowCase{"unpairedPickedNoOfferYet", false, true, std::nullopt, "They'll be asked to accept",
                Trailing::radarButton},
        RowCase{"waiting", false, true, offer(Stage::waiting), "Waiting for them to accept…",
                Trailing::stopAsking},
        RowCase{"sending", false, true, offer(Stage::sending), "Sending…", Trailing::progress},
        RowCase{"sent", false, true, offer(Stage::sent), "Sent", Trailing::sentMark},
        RowCase{"declined", false, true, offer(Stage::declined), "Declined", Trailing::failedMark},
        RowCase{"noAnswer", false, true, offer(Stage::noAnswer), "They didn't answer",
                Trailing::failedMark},
        RowCase{"failed", false, true, offer(Stage::failed), "It didn't finish. Please try again.",
                Trailing::failedMark}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SharePicker, ProgressRingFraction) {
    auto o = offer(Stage::sending);
    EXPECT_EQ(SharePickerLook::progress(o), 0);
    o.progress = TransferProgress::Snapshot{50, 200, std::nullopt, std::nullopt};
    EXPECT_DOUBLE_EQ(SharePickerLook::progress(o), 0.25);
    o.progress = TransferProgress::Snapshot{5, 0, std::nullopt, std::nullopt};
    EXPECT_DOUBLE_EQ(SharePickerLook::progress(o), 1);
    o.progress = TransferProgress::Snapshot{500, 200, std::nullopt, std::nullopt};
    EXPECT_DOUBLE_EQ(SharePickerLook::progress(o), 1);
}

}  // namespace
}  // namespace share_picker_look_tests
}  // namespace pontil
