#include "Pontil/platform/linux/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/FileReplace.h"

namespace pontil {

namespace {

// The processes that hold a whole-file lock on the file `about` describes,
// as the kernel lists them; nothing when it cannot be told.
std::optional<std::vector<pid_t>> lockHolders(const struct stat& about) {
    auto table = BoundedFile::readText("/proc/locks", 16 * 1024 * 1024);
    if (!table) return std::nullopt;
    std::vector<pid_t> holders;
    std::istringstream lines(*table);
    for (std::string line; std::getline(lines, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; waiters read
        // "1: -> FLOCK ..." and hold nothing.
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, file;
        long pid = 0;
        if (!(fields >> number >> kind >> advisory >> mode >> pid >> file)) continue;
        if (kind != "FLOCK") continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (inode == about.st_ino && major == ::major(about.st_dev) &&
            minor == ::minor(about.st_dev) && pid > 0)
            holders.push_back(pid_t(pid));
    }
    return holders;
}

// Whether `pid` is a live process of this user's.
bool ours(pid_t pid) {
    struct stat about {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &about) == 0 &&
           about.st_uid == ::geteuid();
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes what stands at `file` when it still is what `about` describes:
// never a newer lock file another program of the user's just made there.
// The look and the removal happen under a lock on the (private) folder, so
// two programs replacing the same file take turns.
void removeIfStill(const std::filesystem::path& file, const struct stat& about) {
    int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    int locked;
    do {
        locked = ::flock(folder, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat now {};
    if (locked == 0 && ::lstat(file.c_str(), &now) == 0 && sameFile(now, about))
        ::unlink(file.c_str());
    ::close(folder);
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::take(const std::filesystem::path& file,
                                                 Refusal* refusal) {
    auto refuse = [&](std::string message) -> std::unique_ptr<InstanceLock> {
        if (refusal) refusal->message = std::move(message);
        return nullptr;
    };
    if (auto made = makePrivateFolder(file.parent_path()); !made)
        return refuse(made.error().description());
    // A few rounds: each replaces what may not serve as the lock, and a
    // program of the user's starting at the same time may replace it too.
    for (int round = 0; round < 5; ++round) {
        struct stat found {};
        const bool exists = ::lstat(file.c_str(), &found) == 0;
        if (exists) {
            if (S_ISDIR(found.st_mode)) return refuse(file.string() + " is a folder");
            // A link, a FIFO or a file of another user's can only misdirect
            // or withhold the lock; nothing of the user's is in it.
            if (!S_ISREG(found.st_mode) || found.st_uid != ::geteuid()) {
                removeIfStill(file, found);
                continue;
            }
        }
        // Not inherited: a program this one starts must not keep the lock
        // after it ends.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENXIO) continue;  // replaced since: look again
            // A file of the user's left read-only (by a restore, say): only
            // a process id is in it, so a new one takes its place.
            if (errno == EACCES && exists) {
                removeIfStill(file, found);
                continue;
            }
            return refuse("cannot open " + file.string() + ": " + std::strerror(errno));
        }
        struct stat about {};
        if (::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode) || about.st_uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        // Private before it is locked: no other user opens it from now on.
        if ((about.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
            const int why = errno;
            ::close(fd);
            return refuse("cannot make " + file.string() + " private: " + std::strerror(why));
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0) {
            struct stat now {};
            if (::lstat(file.c_str(), &now) != 0 || !sameFile(now, about)) {
                // Replaced while it was being locked: lock what is there now.
                ::close(fd);
                continue;
            }
            // The holder's id, for a reader; the lock holds without it.
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) == 0) {
                [[maybe_unused]] auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
            }
            return std::unique_ptr<InstanceLock>(new InstanceLock({fd}));
        }
        const int why = errno;
        ::close(fd);
        if (why != EWOULDBLOCK)
            return refuse("cannot lock " + file.string() + ": " + std::strerror(why));
        auto holders = lockHolders(about);
        if (holders && !holders->empty()) {
            std::optional<pid_t> mine;
            for (pid_t pid : *holders)
                if (ours(pid)) mine = pid;
            if (!mine) {
                // Only other users hold it, opened before it was private:
                // a new file of the user's takes its place.
                removeIfStill(file, about);
                continue;
            }
            if (refusal) refusal->holder = mine;
        }
        if (refusal) refusal->held = true;
        return refuse(file.string() + " is held");
    }
    return refuse("cannot take " + file.string() + ": it keeps being replaced");
}

std::unique_ptr<InstanceLock> InstanceLock::take(const std::vector<std::filesystem::path>& files,
                                                 Refusal* refusal) {
    std::vector<int> fds;
    std::vector<std::filesystem::path> taken;
    for (const auto& file : files) {
        std::error_code error;
        bool again = false;
        for (const auto& done : taken)
            again = again || std::filesystem::equivalent(done, file, error);
        if (again) continue;
        auto lock = take(file, refusal);
        if (!lock) {
            for (int fd : fds) ::close(fd);
            return nullptr;
        }
        fds.insert(fds.end(), lock->fds_.begin(), lock->fds_.end());
        lock->fds_.clear();
        taken.push_back(file);
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(fds)));
}

InstanceLock::~InstanceLock() {
    // Closing the last descriptor releases the lock.
    for (int fd : fds_) ::close(fd);
}

}  // namespace pontil
