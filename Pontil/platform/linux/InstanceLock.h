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
// checked on its descriptor (the user's, no group or other bits; a link the
// user made to such a folder serves), and the file is found relative to it;
// a folder on the way that another user may change (theirs, or open for
// anyone to write in without the sticky bit; above the home, the overflow
// id of a user namespace counts as the system's) refuses the lock, saying
// why. The file must be a regular file of the user's and is made private
// before it is locked (one left unreadable is made readable again). A held
// file that was only ever private is held by a program of the user's; one
// that was open to others (an older version's 0644) is replaced by a new
// private one unless a program of the user's holds it, as told by the id
// the holder wrote there, checked against that process's own descriptors,
// or, when that id is not the holder's (written over since), by a lock on
// that very file (its device and inode) among the descriptors of the
// user's own processes.
// The system-wide lock table is never read, and nothing another user may
// hold is waited on for more than a moment.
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

    // The checked folder the lock is in, held open for the lock's life and
    // named through that descriptor (/proc/self/fd/N): a file opened under
    // it is found in the folder that was checked, even after another folder
    // took its name. Only this process can use the name.
    std::filesystem::path folder() const;

  private:
    InstanceLock(std::vector<int> fds, std::vector<int> folders)
        : fds_(std::move(fds)), folders_(std::move(folders)) {}
    std::vector<int> fds_;
    std::vector<int> folders_;
};

}  // namespace pontil
