#pragma once

#include <optional>
#include <string>

#include "Pontil/share/PontDropSend.h"
#include "Pontil/share/ShareRequest.h"

namespace pontil {

// What the "Send with" window says: the hand-over's title and icon, and
// each device row's status line and trailing symbol. Plain values; any
// thread.
class SharePickerLook {
  public:
    static constexpr const char* kWindowTitle = "Send with Pontil";
    static constexpr double kWidth = 340;

    // "IMG_1.jpg"; "3 photos" / "3 files"; without files the text's first
    // non-empty line.
    static std::string title(const ShareRequest& request);
    // A Lucide name: "link" without files, "image" when every file is a
    // picture, else "fileText".
    static std::string icon(const ShareRequest& request);
    static bool isImage(const std::filesystem::path& file);

    // The row's second line. `offer`: the one the row follows.
    static std::string status(bool paired, bool pickedLast,
                              const std::optional<PontDropSend>& offer);

    enum class Trailing {
        stopAsking,  // the x button
        progress,    // a progress ring
        sentMark,    // circleCheck in the ok colour
        failedMark,  // circleX in the warning colour
        sendButton,  // send on a tint
        radarButton  // radar on a tint
    };
    static Trailing trailing(bool paired, bool pickedLast,
                             const std::optional<PontDropSend>& offer);
    // The ring's fraction while sending: 0 while no progress is known.
    static double progress(const PontDropSend& offer);
};

}  // namespace pontil
