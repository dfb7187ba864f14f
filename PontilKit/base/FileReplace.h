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

// replaceFile for the file `name` in the folder open as `folder`: the new
// file made there and renamed over `name` relative to the descriptor, so
// whatever becomes of the folder's path, the write stays in the folder that
// was opened (and checked); a link at `name` is replaced, never followed.
std::optional<ReplaceFailure> replaceFileAt(int folder, const std::string& name,
                                            std::string_view bytes, mode_t mode = 0600);

// The one way the programs make a folder private to the user: each missing
// folder on the way is made owner-only (0700, or narrower by the umask). The
// last one, when it was there already with group or other access, is
// narrowed to 0700 only when it is Pontil's own (made here, or a "Pontil"
// folder of the user's or a folder inside one); a shared folder (sticky
// bit), another user's folder or a link is never changed. A link the user
// made (a dotfiles setup) to a folder of the user's own that no other user
// may write serves as it is, readable by others or not: what is kept in it
// is created owner-only. Fails with "could not create|read|narrow PATH:
// REASON" or "could not keep PATH private: WHY; it is left as it is", also
// when the last one is no folder.
Result<void> makePrivateFolder(const std::filesystem::path& folder);

// The one way a program opens its data folder before it keeps anything
// there: the way to it checked first (nothing is made on a way that is
// refused), made private (makePrivateFolder), opened once and checked on the
// descriptor: the user's with no group or other access, or a link the user
// made to a folder of the user's own that no other user may write; and no
// folder on the way that another user may change (theirs, or open for
// anyone to write in without the sticky bit; above the home, the overflow id
// counts as the system's only inside a user namespace that maps no id to it). In a user namespace
// that maps no id to the program itself, where every owner reads alike, every folder is refused.
// Every file of the
// folder is then opened relative to the descriptor (or its name /proc/self/fd/N), never by its path
// again. Answers the descriptor, the caller's to close, or why the folder cannot serve (naming
// `folder`).
Result<int> openCheckedFolder(const std::filesystem::path& folder);

// The folder `name` in the checked folder `folder` (a descriptor from
// openCheckedFolder), made there when missing and kept private (0700) as
// one of Pontil's own, relative to the descriptor alone: never through a
// link, never another user's. Fails with "could not keep NAME private:
// WHY".
Result<void> makePrivateFolderIn(int folder, const char* name);

// An existing folder a link of the user's leads into (the folder of a
// dotfiles checkout's file), opened and checked on the descriptor as a
// linked data folder is: the user's, no group or other write, and nothing on
// the way that another user may change (refused, as there, where the
// program's own id is not mapped). Nothing is made or narrowed.
// Answers the descriptor, the caller's to close, or why it cannot serve.
Result<int> openLinkedFolder(const std::filesystem::path& folder);

// A file as it is reached at this moment: its folder open on a descriptor
// that was checked, and its name there, which is no link.
struct CheckedPlace {
    int folder = -1;  // the caller's to close
    std::string name;
    bool linked = false;  // reached through a link
    // The file named through the descriptor (/proc/self/fd/N/NAME).
    std::filesystem::path path() const;
};

// Follows a link at `name` in `folder`, a descriptor checked by
// openCheckedFolder or openLinkedFolder (taken over: handed on in the
// answer, or closed): each link read relative to the folder that holds it,
// and the folder it leads into opened and checked then (openLinkedFolder),
// so a link in, or into, a folder another user may change is refused.
// `file` names the start in what is said; a link into a folder that is not
// there fails with ENOENT, "FILE links to TARGET, whose folder does not
// exist".
Result<CheckedPlace> followCheckedLinks(int folder, std::string name,
                                        const std::filesystem::path& file);

// replaceFile for a file in a folder the caller has checked (one of the
// program's own, named through its descriptor): a link there (a dotfiles
// manager's) stays and the file it names is replaced, followed only through
// folders checked then (followCheckedLinks). Why it could not, or nothing.
std::optional<std::string> replaceLinkedFile(const std::filesystem::path& file,
                                             std::string_view bytes, mode_t mode = 0600);

// replaceFile for a file of the user's outside the program's own folders (a
// desktop's or a browser's): its folder opened and checked at this moment as
// a linked folder is (openLinkedFolder: the user's, no group or other write,
// nothing on the way another user may change), a link at the file followed
// only through such folders (followCheckedLinks), and the file replaced
// relative to the folder's descriptor. Why it could not, or nothing.
std::optional<std::string> replaceUsersFile(const std::filesystem::path& file,
                                            std::string_view bytes, mode_t mode);

// `path` as another program can find it: a checked folder named through
// this process's descriptor (/proc/self/fd/N/...) put as the folder's real
// path; any other path as it is.
std::filesystem::path realName(const std::filesystem::path& path);

// Renames `from` to `to` only when nothing is at `to`: 0, or the system's
// error number (EEXIST when `to` is taken).
using NoReplaceRename = int (*)(const char* from, const char* to);
int renameNoReplace(const char* from, const char* to);

// Moves `file` aside to the first name of `file` + `suffix`, then
// `suffix`.2, ... up to .100, that nothing holds: an earlier copy, or a
// link there, stays. Where the file system cannot rename without replacing
// (NFS, many FUSE file systems), the name is claimed by creating it
// exclusively and the file renamed onto it. Answers the name taken, or
// nothing when `file` is gone; fails with "could not set FILE aside:
// REASON". `rename` is the one step a file system may refuse.
Result<std::optional<std::filesystem::path>> moveAside(const std::filesystem::path& file,
                                                       std::string_view suffix,
                                                       NoReplaceRename rename = renameNoReplace);

// Writes all of `bytes` to `fd`, going on after interruptions. Answers 0, or
// the system's error number (EIO when nothing could be written).
int writeFully(int fd, std::string_view bytes);

}  // namespace pontil
