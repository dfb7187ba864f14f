#include "Pontil/platform/linux/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pontil {

std::unique_ptr<InstanceLock> InstanceLock::take(const std::filesystem::path& file,
                                                 Refusal* refusal) {
    auto refuse = [&](std::string message) -> std::unique_ptr<InstanceLock> {
        if (refusal) refusal->message = std::move(message);
        return nullptr;
    };
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return refuse("cannot make " + file.parent_path().string() + ": " + error.message());
    // Not inherited: a program this one starts must not keep the lock
    // after it ends.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return refuse("cannot open " + file.string() + ": " + std::strerror(errno));
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int why = errno;
        if (refusal) {
            refusal->held = why == EWOULDBLOCK;
            char text[32] = {};
            auto n = ::pread(fd, text, sizeof text - 1, 0);
            char* end = nullptr;
            long pid = n > 0 ? std::strtol(text, &end, 10) : 0;
            if (pid > 0 && end != text) refusal->holder = pid_t(pid);
        }
        ::close(fd);
        return refuse(why == EWOULDBLOCK
                          ? file.string() + " is held"
                          : "cannot lock " + file.string() + ": " + std::strerror(why));
    }
    // The holder's id, for a later program's message; the lock holds
    // without it.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
    // Closing the last descriptor releases the lock.
    ::close(fd_);
}

}  // namespace pontil
