#include "PontilKit/base/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pontil {

BoundedFile BoundedFile::read(const std::filesystem::path& file, size_t maxBytes, Links links,
                              Owner owner) {
    BoundedFile result;
    auto unreadable = [&](std::string why) {
        result.found = Found::unreadable;
        result.text.clear();
        result.why = std::move(why);
        return result;
    };
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    int fd = ::open(file.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        // A link to what is not there (a dotfiles link to a place not
        // mounted now) is something there, not nothing.
        struct stat link {};
        if (error == ENOENT && ::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return unreadable("a link to something that is not there");
        if (error == ENOENT || error == ENOTDIR) return result;
        return unreadable(std::strerror(error));
    }
    struct stat about {};
    if (::fstat(fd, &about) != 0) {
        const int error = errno;
        ::close(fd);
        return unreadable(std::strerror(error));
    }
    const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
    if (!S_ISREG(about.st_mode)) {
        ::close(fd);
        return unreadable("not a regular file");
    }
    if (owner == Owner::user && about.st_uid != ::geteuid()) {
        ::close(fd);
        return unreadable("another user's file");
    }
    if (about.st_size < 0 || uint64_t(about.st_size) > maxBytes) {
        ::close(fd);
        return unreadable(tooLarge);
    }
    // The size may be 0 for files the kernel makes up as they are read.
    result.text.reserve(size_t(about.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return unreadable(std::strerror(error));
        }
        if (n == 0) break;
        // It may have grown since: the limit holds for what is read.
        if (result.text.size() + size_t(n) > maxBytes) {
            ::close(fd);
            return unreadable(tooLarge);
        }
        result.text.append(chunk, size_t(n));
    }
    ::close(fd);
    result.found = Found::whole;
    return result;
}

std::optional<std::string> BoundedFile::readText(const std::filesystem::path& file, size_t maxBytes,
                                                 Links links, Owner owner) {
    auto read = BoundedFile::read(file, maxBytes, links, owner);
    if (!read.whole()) return std::nullopt;
    return std::move(read.text);
}

}  // namespace pontil
