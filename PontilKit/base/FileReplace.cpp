#include "PontilKit/base/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pontil {

std::string ReplaceFailure::describe(const std::string& what) const {
    std::string text = "could not ";
    text.append(step).append(" ").append(what).append(": ").append(std::strerror(code));
    return text;
}

int writeFully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        bytes.remove_prefix(size_t(n));
    }
    return 0;
}

std::optional<ReplaceFailure> replaceFile(const std::filesystem::path& file, std::string_view bytes,
                                          mode_t mode) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    std::string name = file.filename().string();
    name.insert(0, 1, '.');
    name.append(".XXXXXX");
    std::string temporary = (folder / name).string();
    // mkostemp makes the file 0600 whatever the umask, and never through a
    // link; a wider mode is set before anything is written.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return ReplaceFailure{"create", errno};
    std::optional<ReplaceFailure> failed;
    if (mode != 0600 && ::fchmod(fd, mode) != 0) failed = ReplaceFailure{"create", errno};
    if (!failed)
        if (int code = writeFully(fd, bytes)) failed = ReplaceFailure{"write", code};
    if (!failed && ::fsync(fd) != 0) failed = ReplaceFailure{"sync", errno};
    if (::close(fd) != 0 && !failed) failed = ReplaceFailure{"close", errno};
    if (!failed && ::rename(temporary.c_str(), file.c_str()) != 0)
        failed = ReplaceFailure{"replace", errno};
    if (failed) {
        ::unlink(temporary.c_str());
        return failed;
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

}  // namespace pontil
