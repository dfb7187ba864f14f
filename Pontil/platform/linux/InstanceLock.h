#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace pontil {

// One Pontil per user's data folder, whatever session bus each runs on (or
// none): an exclusive lock on a file there, taken before anything else is
// written, held until the process ends. The bus name alone cannot say so:
// a program started on another bus would own the name there and rewrite
// the first one's files. The holder's process id is written into the file
// for the message of a later program.
//
// Any thread; the lock is the process's, not the thread's.
class InstanceLock final {
  public:
    // What stopped a lock from being taken.
    struct Refusal {
        // Another process holds it.
        bool held = false;
        // That process's id, when its file says it.
        std::optional<pid_t> holder;
        std::string message;
    };

    // Takes the lock on `file`, making the file and its folder when they
    // are missing; nothing, with `refusal` filled in, when it cannot.
    static std::unique_ptr<InstanceLock> take(const std::filesystem::path& file,
                                              Refusal* refusal = nullptr);

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The file in a data folder.
    static std::filesystem::path fileIn(const std::filesystem::path& dataFolder) {
        return dataFolder / "pontil.lock";
    }

  private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace pontil
