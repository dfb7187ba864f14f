#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pontil {

// One Pontil per user's data folders, whatever session bus each runs on (or
// none): an exclusive lock on a file in each, taken before anything else is
// written, held until the process ends. The bus name alone cannot say so:
// a program started on another bus would own the name there and rewrite
// the first one's files. The holder's process id is written into the file.
//
// Only the user can hold it: the folder is made private, opened once and
// checked on its descriptor (the user's, no group or other bits), and the
// file is found relative to it; a folder on the way that another user may
// change (theirs, or open for anyone to write in without the sticky bit)
// refuses the lock, saying why. The file must be a regular file of the
// user's and is made private before it is locked (one left read-only is
// locked through a read-only descriptor), and a file another user holds
// open, or anything else in its place but a folder, is replaced by a new
// private one. A program of the user's that holds it is named by its
// process id. Nothing another user may hold is ever waited on.
//
// Any thread; the lock is the process's, not the thread's.
class InstanceLock final {
  public:
    // What stopped a lock from being taken.
    struct Refusal {
        // A live process of the user's holds it.
        bool held = false;
        // That process's id, when it can be told.
        std::optional<pid_t> holder;
        std::string message;
    };

    // Takes the lock on `file`, making the file and its folder when they
    // are missing; nothing, with `refusal` filled in, when it cannot.
    static std::unique_ptr<InstanceLock> take(const std::filesystem::path& file,
                                              Refusal* refusal = nullptr);
    // Takes the locks on every one of `files` (the same file spelt twice is
    // locked once), or none of them.
    static std::unique_ptr<InstanceLock> take(const std::vector<std::filesystem::path>& files,
                                              Refusal* refusal = nullptr);

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The file in a data folder.
    static std::filesystem::path fileIn(const std::filesystem::path& dataFolder) {
        return dataFolder / "pontil.lock";
    }

  private:
    explicit InstanceLock(std::vector<int> fds) : fds_(std::move(fds)) {}
    std::vector<int> fds_;
};

}  // namespace pontil
