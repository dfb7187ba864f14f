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

Result<void> makePrivateFolder(const std::filesystem::path& folder) {
    auto failure = [](const char* step, const std::filesystem::path& at, int error) {
        return Unexpected(ProtocolError(std::string("could not ") + step + " " + at.string() +
                                        ": " + std::strerror(error)));
    };
    std::filesystem::path at;
    for (const auto& part : folder) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return failure("create", at, errno);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return failure("read", folder, errno);
    if (!S_ISDIR(info.st_mode)) return failure("create", folder, ENOTDIR);
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return failure("narrow", folder, errno);
    return {};
}

std::optional<std::filesystem::path> linkedFile(std::filesystem::path file) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return file;
        std::error_code error;
        std::filesystem::path target = std::filesystem::read_symlink(file, error);
        if (error) return std::nullopt;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return std::nullopt;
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
