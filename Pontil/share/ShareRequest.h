#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pontil {

class Paths;

// One hand-over from the "send to" command to the running application: the
// command copies the shared files into "Attachments", writes this record as
// "<UUID>.json" into "Shares" (both in the application's data folder) and
// opens "pontil://share/<UUID>"; the application takes the record once.
//
// On disk: one compact JSON object {"files":[file URLs],"texts":[strings]}.
// Both members are required, further members are ignored.
//
// A value; any thread. save() and take() touch only the folder given.
struct ShareRequest {
    // The shared files, as local paths (file URLs on disk), in the order
    // collected. After take() each is a regular file inside Attachments.
    std::vector<std::filesystem::path> files;
    // Plain texts and whole web addresses, in the order collected.
    std::vector<std::string> texts;

    static constexpr std::string_view scheme = "pontil";
    // A record file larger than this is not read.
    static constexpr size_t maxRecordBytes = 1 << 20;

    bool isEmpty() const { return files.empty() && texts.empty(); }

    // The one text that travels where only one can: the first text that is
    // a whole http(s) address without white space, else every text joined
    // with line feeds; nothing without texts.
    std::optional<std::string> text() const;

    // "Shares" in the application's data folder, where records go.
    static std::filesystem::path inbox(const Paths& paths);
    // "Attachments" inside `inbox`, where the command copies shared files.
    static std::filesystem::path attachments(const std::filesystem::path& inbox);

    // The command's side: writes the record under a fresh upper-case UUID
    // into `inbox` (made 0700 when missing), atomically, and returns the
    // hand-over URL. Throws std::system_error when the folder or the file
    // cannot be written; no partial record is left.
    std::string save(const std::filesystem::path& inbox) const;

    // The application's side: the record that `url` ("pontil://share/<UUID>",
    // scheme and host exactly so, the UUID in either case) names in
    // `inbox`. Nothing, and no file touched, for any other URL. Otherwise
    // the record file is removed whatever it held. Nothing for a missing,
    // oversize or malformed record. Files that are not local file URLs of
    // regular files inside Attachments are dropped; a record that loses
    // all it had that way gives nothing.
    static std::optional<ShareRequest> take(std::string_view url,
                                            const std::filesystem::path& inbox);

    // The on-disk form and its reader (before the files are checked).
    std::string encoded() const;
    static std::optional<ShareRequest> decoded(std::string_view json);

    friend bool operator==(const ShareRequest&, const ShareRequest&) = default;
};

}  // namespace pontil
