#include "Pontil/platform/linux/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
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

// Why a folder on the way to `folder` (the one itself aside) lets another
// user put something else in its place: owned by someone but the user or
// root, or open for anyone to write in without the sticky bit. Both the
// path as spelt and the folder's real path (links followed) are looked at.
std::optional<std::string> changeableOnTheWay(const std::filesystem::path& folder, int fd) {
    std::error_code error;
    std::vector<std::filesystem::path> ways = {
        std::filesystem::absolute(folder, error).lexically_normal()};
    auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (!error) ways.push_back(real);
    for (const auto& way : ways) {
        std::filesystem::path at;
        for (auto part = way.begin(); part != way.end(); ++part) {
            at /= *part;
            if (std::next(part) == way.end()) break;
            // One the path cannot reach is no way to the folder.
            struct stat about {};
            if (::lstat(at.c_str(), &about) != 0) continue;
            const std::string whose =
                "another user could put another folder in place of " + folder.string() + ": ";
            if (about.st_uid != 0 && about.st_uid != ::geteuid())
                return whose + at.string() + " is theirs";
            if (S_ISDIR(about.st_mode) && (about.st_mode & S_IWOTH) && !(about.st_mode & S_ISVTX))
                return whose + "anyone may write in " + at.string();
        }
    }
    return std::nullopt;
}

// Removes `name` in the folder `folder` when it still is what `about`
// describes: never a newer lock file another program of the user's just
// made there. Two programs of the user's replacing the same file take turns
// on a lock on the (private) folder; one waits only while a program of the
// user's holds it, never on another user's hold on a descriptor opened
// before the folder was private.
void removeIfStill(int folder, const std::string& name, const struct stat& about) {
    bool turn = false;
    for (int tries = 0; tries < 200; ++tries) {
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0) {
            turn = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) break;
        struct stat self {};
        auto holders = ::fstat(folder, &self) == 0 ? lockHolders(self) : std::nullopt;
        if (!holders || std::none_of(holders->begin(), holders->end(), ours)) break;
        ::usleep(10 * 1000);
    }
    struct stat now {};
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, about))
        ::unlinkat(folder, name.c_str(), 0);
    if (turn) ::flock(folder, LOCK_UN);
}

// Writes the holder's id into the lock file `fd` holds: through it, or,
// when it was opened read-only, through a second opening of the same file.
void writeHolder(int fd, bool readOnly, int folder, const std::string& name,
                 const struct stat& about) {
    int out = fd;
    if (readOnly) {
        out = ::openat(folder, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat now {};
        if (out >= 0 && (::fstat(out, &now) != 0 || !sameFile(now, about))) {
            ::close(out);
            out = -1;
        }
        if (out < 0) return;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(out, 0) == 0) {
        [[maybe_unused]] auto written = ::pwrite(out, pid.data(), pid.size(), 0);
    }
    // A second description of the file: closing it leaves the lock alone.
    if (out != fd) ::close(out);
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
    if (auto made = makePrivateFolder(folderPath); !made) return refuse(made.error().description());
    // The folder is opened once and checked on the descriptor; the lock
    // file is found relative to it, whatever the path names later.
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0 && errno == ELOOP)
        return refuse(folderPath.string() + " is a link, which another folder could replace");
    if (folder < 0)
        return refuse("cannot open " + folderPath.string() + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{folder};
    struct stat own {};
    if (::fstat(folder, &own) != 0 || own.st_uid != ::geteuid() || (own.st_mode & 077) != 0)
        return refuse(folderPath.string() + " is not the user's alone");
    if (auto why = changeableOnTheWay(folderPath, folder)) return refuse(*why);
    // A few rounds: each replaces what may not serve as the lock, and a
    // program of the user's starting at the same time may replace it too.
    for (int round = 0; round < 5; ++round) {
        struct stat found {};
        const bool exists = ::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists) {
            if (S_ISDIR(found.st_mode)) return refuse(file.string() + " is a folder");
            // A link, a FIFO or a file of another user's can only misdirect
            // or withhold the lock; nothing of the user's is in it.
            if (!S_ISREG(found.st_mode) || found.st_uid != ::geteuid()) {
                removeIfStill(folder, name, found);
                continue;
            }
        }
        // Not inherited: a program this one starts must not keep the lock
        // after it ends.
        int fd = ::openat(folder, name.c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        // A file of the user's left read-only (by a restore, say): reading
        // is enough to lock it, and whether a program of the user's holds
        // it decides, as for any other.
        bool readOnly = false;
        if (fd < 0 && errno == EACCES && exists) {
            fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            readOnly = true;
        }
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
            if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                !sameFile(now, about)) {
                // Replaced while it was being locked: lock what is there now.
                ::close(fd);
                continue;
            }
            // The holder's id, for a reader; the lock holds without it.
            writeHolder(fd, readOnly, folder, name, about);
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
                removeIfStill(folder, name, about);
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
