#include "Pontil/platform/linux/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/FileReplace.h"

namespace pontil {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the process `pid`, a live one of the user's, holds a lock through
// a descriptor of the file `about` describes. Only the user's own processes
// are looked at, each through its own descriptor table: nothing that
// another user can grow or that the kernel serialises for the whole system.
bool holdsIt(pid_t pid, const struct stat& about) {
    const std::string process = "/proc/" + std::to_string(pid);
    struct stat whose {};
    if (pid <= 0 || ::stat(process.c_str(), &whose) != 0 || whose.st_uid != ::geteuid())
        return false;
    std::error_code error;
    std::filesystem::directory_iterator fds(process + "/fd", error), end;
    for (int seen = 0; !error && fds != end && seen < 4096; fds.increment(error), ++seen) {
        struct stat named {};
        if (::stat(fds->path().c_str(), &named) != 0 || !sameFile(named, about)) continue;
        auto info = BoundedFile::readText(process + "/fdinfo/" + fds->path().filename().string(),
                                          64 * 1024);
        if (info && info->find("\nlock:") != std::string::npos) return true;
    }
    return false;
}

// The program of the user's that holds the lock file `fd` names: the
// process whose id the holder wrote there, or this one, when either holds
// it. The file's word alone is never taken: it is checked against the
// holder's own descriptors. With `search`, when neither holds it (the id
// was written over, by the user or a restore), every process of the user's
// is looked at for a lock on that very file (its device and inode).
std::optional<pid_t> verifiedHolder(int fd, const struct stat& about, bool search) {
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got > 0) {
        char* end = nullptr;
        const long pid = std::strtol(text, &end, 10);
        if (end != text && pid > 0 && pid < (1L << 30) && holdsIt(pid_t(pid), about))
            return pid_t(pid);
    }
    if (holdsIt(::getpid(), about)) return ::getpid();
    if (!search) return std::nullopt;
    std::error_code error;
    std::filesystem::directory_iterator processes("/proc", error), end;
    for (; !error && processes != end; processes.increment(error)) {
        const std::string name = processes->path().filename().string();
        char* last = nullptr;
        const long pid = std::strtol(name.c_str(), &last, 10);
        if (name.empty() || *last != '\0' || pid <= 0) continue;
        if (holdsIt(pid_t(pid), about)) return pid_t(pid);
    }
    return std::nullopt;
}

// Removes `name` in the folder `folder` when it still is what `about`
// describes: never a newer lock file another program of the user's just
// made there. Two programs of the user's replacing the same file take turns
// on a lock on the (private) folder. Another user may hold that lock
// through a descriptor opened before the folder was private, and who holds
// it cannot be asked without the system-wide lock table: the turn is waited
// for a second at most, then taken without it.
void removeIfStill(int folder, const std::string& name, const struct stat& about) {
    bool turn = false;
    for (int tries = 0; tries < 100; ++tries) {
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0) {
            turn = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) break;
        ::usleep(10 * 1000);
    }
    struct stat now {};
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, about))
        ::unlinkat(folder, name.c_str(), 0);
    if (turn) ::flock(folder, LOCK_UN);
}

// Writes the holder's id into the lock file `fd` holds, for a later start
// to check.
void writeHolder(int fd) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Only into the lock file alone: a name linked to it since is another
    // file the user keeps.
    struct stat about {};
    if (::fstat(fd, &about) != 0 || about.st_nlink != 1) return;
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::take(const std::filesystem::path& file,
                                                 Refusal* refusal) {
    auto refuse = [&](std::string message) -> std::unique_ptr<InstanceLock> {
        if (refusal) refusal->message = std::move(message);
        return nullptr;
    };
    const auto folderPath = file.parent_path();
    const std::string name = file.filename().string();
    // The folder is opened once and checked on the descriptor; the lock
    // file, and every other file of the folder after it, is found relative
    // to it, whatever the path names later.
    auto opened = openCheckedFolder(folderPath);
    if (!opened) return refuse(opened.error().description());
    const int folder = *opened;
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{folder};
    // A few rounds: each replaces what may not serve as the lock, and a
    // program of the user's starting at the same time may replace it too.
    for (int round = 0; round < 5; ++round) {
        struct stat found {};
        const bool exists = ::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists) {
            if (S_ISDIR(found.st_mode)) return refuse(file.string() + " is a folder");
            // A link, a FIFO or a file of another user's can only misdirect
            // or withhold the lock; nothing of the user's is in it. A file
            // with another name besides (a hard link of one the user keeps)
            // is no lock file of ours: only this name is taken away, so the
            // holder's id is never written into it.
            if (!S_ISREG(found.st_mode) || found.st_uid != ::geteuid() || found.st_nlink > 1) {
                removeIfStill(folder, name, found);
                continue;
            }
        }
        // A file that was ever open to other users (an older version's
        // 0644) may be held by one of them through a descriptor opened back
        // then; one made private, in a private folder, only by the user.
        const bool onlyTheUsers = !exists || (found.st_mode & 07777) == 0600;
        // Not inherited: a program this one starts must not keep the lock
        // after it ends.
        const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        int fd = ::openat(folder, name.c_str(), flags, 0600);
        // A file of the user's left unreadable (mode 000, or read-only after
        // a restore) is the user's to open: made private again, and whether
        // a program of the user's holds it decides, as for any other. The
        // folder is the user's alone, so the name still is that file.
        if (fd < 0 && errno == EACCES && exists && ::fchmodat(folder, name.c_str(), 0600, 0) == 0)
            fd = ::openat(folder, name.c_str(), flags, 0600);
        if (fd < 0) {
            // Replaced or removed since: look again.
            if (errno == ELOOP || errno == ENXIO || errno == ENOENT) continue;
            return refuse("cannot open " + file.string() + ": " + std::strerror(errno));
        }
        struct stat about {};
        if (::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode) || about.st_uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        // Private before it is locked: no other user opens it from now on.
        // One that was open to others is never narrowed in place, which
        // would leave their descriptors to it: it is replaced instead.
        if (onlyTheUsers && (about.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
            const int why = errno;
            ::close(fd);
            return refuse("cannot make " + file.string() + " private: " + std::strerror(why));
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        const int why = errno;
        if (locked == 0 && onlyTheUsers) {
            struct stat now {};
            if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                !sameFile(now, about)) {
                // Replaced while it was being locked: lock what is there now.
                ::close(fd);
                continue;
            }
            // The holder's id, for a later start to check.
            writeHolder(fd);
            closer.fd = -1;
            return std::unique_ptr<InstanceLock>(new InstanceLock({fd}, {folder}));
        }
        if (locked != 0 && why != EWOULDBLOCK) {
            ::close(fd);
            return refuse("cannot lock " + file.string() + ": " + std::strerror(why));
        }
        // A program of the user's writes its id there just after taking the
        // lock: the id is waited for a little.
        std::optional<pid_t> mine;
        if (locked != 0)
            for (int tries = 0; tries < 50 && !(mine = verifiedHolder(fd, about, false)); ++tries)
                ::usleep(10 * 1000);
        // Whatever id the file says, a program of the user's that holds it
        // keeps it (one open to others would be replaced) and is named.
        if (locked != 0 && !mine) mine = verifiedHolder(fd, about, true);
        // Closing it lets go of the lock, when this one took it.
        ::close(fd);
        if (!mine && !onlyTheUsers) {
            // No program of the user's holds it: a new file of the user's
            // takes its place.
            removeIfStill(folder, name, about);
            continue;
        }
        if (refusal) {
            refusal->held = true;
            refusal->holder = mine;
        }
        return refuse(file.string() + " is held");
    }
    return refuse("cannot take " + file.string() + ": it keeps being replaced");
}

std::unique_ptr<InstanceLock> InstanceLock::take(const std::vector<std::filesystem::path>& files,
                                                 Refusal* refusal) {
    std::vector<int> fds, folders;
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
            for (int fd : folders) ::close(fd);
            return nullptr;
        }
        fds.insert(fds.end(), lock->fds_.begin(), lock->fds_.end());
        lock->fds_.clear();
        folders.insert(folders.end(), lock->folders_.begin(), lock->folders_.end());
        lock->folders_.clear();
        taken.push_back(file);
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(fds), std::move(folders)));
}

InstanceLock::~InstanceLock() {
    // Closing the last descriptor releases the lock.
    for (int fd : fds_) ::close(fd);
    for (int fd : folders_) ::close(fd);
}

std::filesystem::path InstanceLock::folder() const {
    if (folders_.empty()) return {};
    return "/proc/self/fd/" + std::to_string(folders_.front());
}

}  // namespace pontil
