#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/Result.h"

namespace pontil {

// Why a file could not be replaced: the step that failed ("create", "write",
// "sync", "close" or "replace") and the system's error number.
struct ReplaceFailure {
    const char* step;
    int code;

    // "could not STEP WHAT: REASON", as the kit's errors read.
    std::string describe(const std::string& what) const;
};

// Replaces `file` with `bytes` so that a reader sees the old file or the new
// one whole, never part of either: a new hidden file beside it with `mode`,
// written, flushed to disk, renamed over `file`, and the rename itself made
// durable. The folder must exist. On failure nothing is left behind.
std::optional<ReplaceFailure> replaceFile(const std::filesystem::path& file, std::string_view bytes,
                                          mode_t mode = 0600);

// The file a path stands for when it is replaced: a symbolic link (a
// dotfiles manager's) is followed to the file it names, which is replaced
// in its place, so the link stays and goes on naming it. Nothing when the
// links go round in circles or one cannot be read.
std::optional<std::filesystem::path> linkedFile(std::filesystem::path file);

// Makes `folder` and each missing folder on the way owner-only (0700,
// whatever the umask), so no other user reaches what goes in it; the last
// one, when it was there already with a wider mode, is narrowed to 0700.
// Fails with "could not create|read|narrow PATH: REASON", also when the
// last one is no folder.
Result<void> makePrivateFolder(const std::filesystem::path& folder);

// Writes all of `bytes` to `fd`, going on after interruptions. Answers 0, or
// the system's error number (EIO when nothing could be written).
int writeFully(int fd, std::string_view bytes);

}  // namespace pontil
