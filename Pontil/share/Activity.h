#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "Pontil/platform/MimeTypes.h"
#include "Pontil/ui/Lucide.h"
#include "PontilKit/link/TransferProgress.h"

namespace pontil {

// One entry of the recent-activity list: a file received or sent (with its
// progress while it moves), a link opened, a text copied, or a failure. A
// producer keeps the id for the whole life of one transfer, so each update
// replaces the earlier state. A value; any thread.
struct Activity {
    enum class Kind { received, link, receiving, sending, sent, failed, text };

    // A random UUID in its standard text form.
    std::string id = newId();
    Kind kind = Kind::text;
    // What `received` (the saved file) and `link` (the address) carry; empty
    // for every other kind.
    std::string url;
    // For the file kinds the file's name; otherwise what the entry is about.
    std::string title;
    std::string detail;
    std::chrono::system_clock::time_point date;
    std::optional<TransferProgress::Snapshot> progress;
    // A paused receive whose sender is connected: the user may ask for the
    // rest now instead of waiting for a reconnect.
    bool canTryAgain = false;
    // A stopped send its receiver will not continue by itself while it is
    // connected: the user may send it again from the first byte.
    bool canSendAgain = false;

    friend bool operator==(const Activity&, const Activity&) = default;

    static std::string newId();

    // A transfer still moving: `receiving` or `sending`.
    bool isUnderWay() const { return kind == Kind::receiving || kind == Kind::sending; }

    // The file kinds take their icon from the title's file type.
    Lucide icon(const MimeTypes& types) const;
    // Image, film, audio and PDF by declared type, archives by a fixed list;
    // a plain file when the extension is missing or declares nothing.
    static Lucide fileIcon(std::string_view name, const MimeTypes& types);
};

}  // namespace pontil
