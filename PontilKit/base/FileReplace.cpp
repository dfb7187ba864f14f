#include "PontilKit/base/FileReplace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PontilKit/base/BoundedFile.h"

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

std::filesystem::path realName(const std::filesystem::path& path) {
    auto part = path.begin();
    std::filesystem::path held;
    for (int step = 0; step < 5 && part != path.end(); ++step, ++part) held /= *part;
    if (held.parent_path() != "/proc/self/fd") return path;
    std::error_code error;
    auto real = std::filesystem::read_symlink(held, error);
    if (error) return path;
    for (; part != path.end(); ++part) real /= *part;
    return real;
}

namespace {

// Pontil's own folders are its "Pontil" folders of the user's and what lies
// inside them; a folder it did not make outside those may be the user's.
bool insidePontilFolder(const std::filesystem::path& folder) {
    const auto real = realName(folder);
    for (const auto& name : real)
        if (name == "Pontil") return true;
    return false;
}

}  // namespace

Result<void> makePrivateFolder(const std::filesystem::path& folder) {
    auto failure = [](const char* step, const std::filesystem::path& at, int error) {
        return Unexpected(ProtocolError::ofFile(
            error,
            std::string("could not ") + step + " " + at.string() + ": " + std::strerror(error)));
    };
    auto refused = [](const std::filesystem::path& at, const std::string& why) {
        return Unexpected(ProtocolError::ofFile(
            EPERM, "could not keep " + at.string() + " private: " + why + "; it is left as it is"));
    };
    std::filesystem::path at;
    bool made = false;  // whether the last folder is one made here
    for (const auto& part : folder.lexically_normal()) {
        if (part.empty()) continue;
        at /= part;
        made = ::mkdir(at.c_str(), 0700) == 0;
        if (!made && errno != EEXIST) return failure("create", at, errno);
    }
    // Opened without following a link, so what is checked is what is
    // narrowed, and a link's target is never touched.
    int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        if (::lstat(at.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A link to a folder of the user's (a dotfiles checkout, 0755 as
            // git makes it) serves as it is: its files are made owner-only,
            // and its mode is the user's to set. Another user's folder, or
            // one others may write, would let them at what is kept there.
            struct stat target {};
            if (::stat(at.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
                return refused(at, "it is a link that leads to no folder");
            if (target.st_uid != ::geteuid())
                return refused(at, "it is a link to another user's folder");
            if (target.st_mode & 022)
                return refused(at, "it is a link to a folder other users may write");
            return {};
        }
        if (error == ENOTDIR) return failure("create", at, ENOTDIR);
        return failure("read", at, error);
    }
    struct stat info {};
    std::optional<Unexpected> failed;
    if (::fstat(fd, &info) != 0)
        failed = failure("read", at, errno);
    else if (info.st_uid != ::geteuid())
        failed = refused(at, "it belongs to another user");
    else if ((info.st_mode & 077) == 0)
        failed = std::nullopt;  // private already
    else if (info.st_mode & S_ISVTX)
        failed = refused(at, "it is a shared folder (sticky bit)");
    else if (!made && !insidePontilFolder(at))
        failed = refused(at, "it is open to other users and is not Pontil's own");
    else if (::fchmod(fd, 0700) != 0)
        failed = failure("narrow", at, errno);
    ::close(fd);
    if (failed) return std::move(*failed);
    return {};
}

namespace {

// The id a user namespace shows for an owner it does not map (65534 unless
// the system says otherwise).
uid_t overflowUid() {
    auto text = BoundedFile::readText("/proc/sys/kernel/overflowuid", 64);
    const long id = text ? std::strtol(text->c_str(), nullptr, 10) : 0;
    return id > 0 ? uid_t(id) : uid_t(65534);
}

// What this process's user namespace map says of the id `id` as seen
// inside: how many ranges the map has, and whether one gives `id` an id
// outside. Nothing when the map cannot be read.
struct InMap {
    int ranges = 0;
    bool mapped = false;
};
std::optional<InMap> inUidMap(uid_t id) {
    auto text = BoundedFile::readText("/proc/self/uid_map", 64 * 1024);
    if (!text) return std::nullopt;
    InMap found;
    const char* at = text->c_str();
    for (;;) {
        unsigned long long numbers[3] = {};  // inside, outside, count
        for (auto& number : numbers) {
            char* end = nullptr;
            number = std::strtoull(at, &end, 10);
            if (end == at) return found;
            at = end;
        }
        ++found.ranges;
        if (id >= numbers[0] && id - numbers[0] < numbers[2]) {
            found.mapped = true;
            return found;
        }
    }
}

// Whether an owner shown as `overflow` may be the system's: only inside a
// user namespace whose map gives no id to it. Outside one (the identity map
// "0 0 4294967295") it is a real user (nobody, or what root makes on a
// root-squashed share), and a mapped id is whoever it is mapped to. An
// unreadable or empty map counts as the identity map.
bool overflowMayBeTheSystems(uid_t overflow) {
    auto map = inUidMap(overflow);
    return map && map->ranges > 0 && !map->mapped;
}

// Whether this process's own id is one its user namespace does not map
// (started with `unshare -U` and no map written): it then reads as the
// overflow id, and so does every file's owner the namespace does not map,
// another user's included, so no owner can be told from the user. An
// unreadable map tells nothing and counts as mapped.
bool ownIdUnmapped() {
    const uid_t own = ::geteuid();
    if (own != overflowUid()) return false;
    auto map = inUidMap(own);
    return map && !map->mapped;
}

std::optional<std::string> ownersUntellable(const std::filesystem::path& folder) {
    if (!ownIdUnmapped()) return std::nullopt;
    return folder.string() +
           " cannot be checked: Pontil runs in a user namespace that maps no user id to it, "
           "where no file's owner can be told from the user";
}

// Whether `at` is a folder above the user's home ("/", "/home"), where a
// user namespace that maps only the user shows the system's folders as the
// overflow id's: there it cannot be told from root, so it is taken as the
// system's. Inside the home the overflow id is another user as any is.
bool aboveHome(const std::filesystem::path& at) {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return false;
    const auto inside = std::filesystem::path(home).lexically_normal();
    auto part = inside.begin();
    for (const auto& step : at) {
        if (part == inside.end() || *part != step) return false;
        ++part;
    }
    return part != inside.end();
}

// Why a folder on the way to `folder` (the one itself aside) lets another
// user put something else in its place: owned by someone but the user or
// root, or open for anyone to write in without the sticky bit. Each of
// `ways` (the path as spelt, the real path) is looked at; a part that is
// not there is no way to it.
std::optional<std::string> changeableOnTheWay(const std::filesystem::path& folder,
                                              const std::vector<std::filesystem::path>& ways) {
    const uid_t overflow = overflowUid();
    const bool overflowSystems = overflowMayBeTheSystems(overflow);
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
            const bool system =
                about.st_uid == 0 || (overflowSystems && about.st_uid == overflow && aboveHome(at));
            if (!system && about.st_uid != ::geteuid()) return whose + at.string() + " is theirs";
            if (S_ISDIR(about.st_mode) && (about.st_mode & S_IWOTH) && !(about.st_mode & S_ISVTX))
                return whose + "anyone may write in " + at.string();
        }
    }
    return std::nullopt;
}

// The way to the folder `fd` holds, as `folder` spells it and by its real
// path (links followed).
std::optional<std::string> changeableOnTheWay(const std::filesystem::path& folder, int fd) {
    std::error_code error;
    std::vector<std::filesystem::path> ways = {
        std::filesystem::absolute(folder, error).lexically_normal()};
    auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (!error) ways.push_back(real);
    return changeableOnTheWay(folder, ways);
}

// The way to a folder that is not there yet, checked before anything is
// made on it: the deepest part that is there is opened (following links,
// as making would) and the way to the folder through it looked at, that
// part included. Nothing to say when the folder is there, or when nothing
// of it can be opened (making it then fails and says why).
std::optional<std::string> changeableBeforeMaking(const std::filesystem::path& folder) {
    std::error_code error;
    const auto spelt = std::filesystem::absolute(folder, error).lexically_normal();
    if (error) return std::nullopt;
    std::filesystem::path there = spelt;
    struct stat about {};
    while (::lstat(there.c_str(), &about) != 0 && there.has_relative_path())
        there = there.parent_path();
    if (there == spelt) return std::nullopt;
    const int fd = ::open(there.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::filesystem::path> ways = {spelt};
    auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    ::close(fd);
    if (!error) ways.push_back(real / spelt.lexically_relative(there));
    return changeableOnTheWay(folder, ways);
}

}  // namespace

Result<int> openCheckedFolder(const std::filesystem::path& folder) {
    auto refused = [](std::string why) { return Unexpected(ProtocolError::ofFile(EPERM, why)); };
    // Nothing is made where it would not serve: a refused place gets no
    // empty folder of the user's.
    if (auto why = ownersUntellable(folder)) return refused(*why);
    if (auto why = changeableBeforeMaking(folder)) return refused(*why);
    if (auto made = makePrivateFolder(folder); !made) return Unexpected(std::move(made).error());
    // A link the user made to a private folder of the user's (a dotfiles
    // setup) serves: its target is what is opened and checked.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool linked = false;
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        const int why = errno;
        struct stat link {};
        linked = ::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        if (linked)
            fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        else
            errno = why;
    }
    if (fd < 0) {
        const int why = errno;
        return Unexpected(ProtocolError::ofFile(
            why, "cannot open " + folder.string() + ": " + std::strerror(why)));
    }
    // A linked folder keeps the mode the user gave it (a checkout is 0755),
    // as the settings' folder does: what is kept in it is owner-only, and
    // only a folder others may write would let them at it.
    struct stat own {};
    if (::fstat(fd, &own) != 0 || own.st_uid != ::geteuid() ||
        (own.st_mode & (linked ? 022 : 077)) != 0) {
        ::close(fd);
        return refused(folder.string() +
                       (linked
                            ? " links to a folder that is not the user's or that others may write"
                            : " is not the user's alone"));
    }
    if (auto why = changeableOnTheWay(folder, fd)) {
        ::close(fd);
        return refused(*why);
    }
    return fd;
}

Result<void> makePrivateFolderIn(int folder, const char* name) {
    auto failed = [name](int error, const char* why) {
        return Unexpected(
            ProtocolError::ofFile(error, std::string("could not keep ") + name +
                                             " private: " + (why ? why : std::strerror(error))));
    };
    if (::mkdirat(folder, name, 0700) != 0 && errno != EEXIST) return failed(errno, nullptr);
    const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failed(errno, errno == ELOOP ? "it is a link" : nullptr);
    struct stat about {};
    std::optional<Unexpected> refused;
    if (::fstat(fd, &about) != 0)
        refused = failed(errno, nullptr);
    else if (about.st_uid != ::geteuid())
        refused = failed(EPERM, "it belongs to another user");
    else if ((about.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        refused = failed(errno, nullptr);
    ::close(fd);
    if (refused) return std::move(*refused);
    return {};
}

Result<int> openLinkedFolder(const std::filesystem::path& folder) {
    if (auto why = ownersUntellable(folder)) return Unexpected(ProtocolError::ofFile(EPERM, *why));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        return Unexpected(ProtocolError::ofFile(
            why, "cannot open " + folder.string() + ": " + std::strerror(why)));
    }
    struct stat own {};
    std::optional<std::string> refused;
    if (::fstat(fd, &own) != 0 || own.st_uid != ::geteuid() || (own.st_mode & 022) != 0)
        refused = folder.string() + " is not the user's or others may write it";
    else
        refused = changeableOnTheWay(folder, fd);
    if (refused) {
        ::close(fd);
        return Unexpected(ProtocolError::ofFile(EPERM, *refused));
    }
    return fd;
}

int renameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

Result<std::optional<std::filesystem::path>> moveAside(const std::filesystem::path& file,
                                                       std::string_view suffix,
                                                       NoReplaceRename rename) {
    using Aside = Result<std::optional<std::filesystem::path>>;
    auto failure = [&](int error) {
        return Aside(Unexpected(ProtocolError::ofFile(
            error, "could not set " + file.string() + " aside: " + std::strerror(error))));
    };
    auto taken = [](std::filesystem::path aside) { return Aside(std::optional(std::move(aside))); };
    const Aside gone = Aside(std::optional<std::filesystem::path>());
    bool claim = false;  // the file system renames only by replacing
    for (int copy = 1; copy <= 100; ++copy) {
        std::filesystem::path aside = file;
        aside += std::string(suffix) + (copy == 1 ? "" : "." + std::to_string(copy));
        if (!claim) {
            int error = rename(file.c_str(), aside.c_str());
            if (error == 0) return taken(aside);
            if (error == ENOENT) return gone;
            if (error == EEXIST) continue;
            if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return failure(error);
            claim = true;
        }
        // The name is ours once created here; a plain rename then replaces
        // only what was just made.
        int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return failure(errno);
        ::close(fd);
        if (::rename(file.c_str(), aside.c_str()) == 0) return taken(aside);
        const int error = errno;
        ::unlink(aside.c_str());
        if (error == ENOENT) return gone;
        return failure(error);
    }
    return failure(EEXIST);
}

std::optional<ReplaceFailure> replaceFileAt(int folder, const std::string& name,
                                            std::string_view bytes, mode_t mode) {
    // A hidden name beside the file that nothing holds: created exclusively
    // and never through a link, 0600 whatever the umask's leave of it, a
    // wider mode set before anything is written.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        static constexpr char kLetters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        unsigned char random[6] = {};
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            for (auto& byte : random) byte = static_cast<unsigned char>(std::rand());
        temporary = "." + name + ".";
        for (unsigned char byte : random) temporary += kLetters[byte % (sizeof kLetters - 1)];
        fd = ::openat(folder, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return ReplaceFailure{"create", errno};
    }
    if (fd < 0) return ReplaceFailure{"create", EEXIST};
    std::optional<ReplaceFailure> failed;
    if (mode != 0600 && ::fchmod(fd, mode) != 0) failed = ReplaceFailure{"create", errno};
    if (!failed)
        if (int code = writeFully(fd, bytes)) failed = ReplaceFailure{"write", code};
    if (!failed && ::fsync(fd) != 0) failed = ReplaceFailure{"sync", errno};
    if (::close(fd) != 0 && !failed) failed = ReplaceFailure{"close", errno};
    if (!failed && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
        failed = ReplaceFailure{"replace", errno};
    if (failed) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return failed;
    }
    ::fsync(folder);
    return std::nullopt;
}

std::optional<ReplaceFailure> replaceFile(const std::filesystem::path& file, std::string_view bytes,
                                          mode_t mode) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    // A folder the user may write but not list is still written in, only
    // not made durable.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ReplaceFailure{"create", errno};
    auto failed = replaceFileAt(fd, file.filename().string(), bytes, mode);
    ::close(fd);
    return failed;
}

namespace {

// Replaces `file` in the folder `opened` holds, links at it followed only
// through checked folders.
std::optional<std::string> replaceThroughLinks(Result<int> opened,
                                               const std::filesystem::path& file,
                                               std::string_view bytes, mode_t mode) {
    if (!opened) return opened.error().description();
    auto place = followCheckedLinks(*opened, file.filename().string(), file);
    if (!place) return place.error().description();
    std::optional<std::string> failed;
    if (auto replaced = replaceFileAt(place->folder, place->name, bytes, mode))
        failed = replaced->describe(realName(place->path()).string());
    ::close(place->folder);
    return failed;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    auto folder = file.parent_path();
    return folder.empty() ? "." : folder;
}

}  // namespace

std::optional<std::string> replaceLinkedFile(const std::filesystem::path& file,
                                             std::string_view bytes, mode_t mode) {
    const int fd = ::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        return "could not create " + file.string() + ": " + std::strerror(why);
    }
    return replaceThroughLinks(fd, file, bytes, mode);
}

std::optional<std::string> replaceUsersFile(const std::filesystem::path& file,
                                            std::string_view bytes, mode_t mode) {
    return replaceThroughLinks(openLinkedFolder(folderOf(file)), file, bytes, mode);
}

std::filesystem::path CheckedPlace::path() const {
    return std::filesystem::path("/proc/self/fd/" + std::to_string(folder)) / name;
}

Result<CheckedPlace> followCheckedLinks(int folder, std::string name,
                                        const std::filesystem::path& file) {
    auto refused = [&](int code, std::string why) {
        ::close(folder);
        return Unexpected(ProtocolError::ofFile(code, std::move(why)));
    };
    bool linked = false;
    for (int hops = 0; hops < 40; ++hops) {
        if (name.empty() || name == "." || name == "..")
            return refused(EISDIR, file.string() + " leads to no file");
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(info.st_mode))
            return CheckedPlace{folder, std::move(name), linked};
        std::string target(4096, '\0');
        const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (length < 0 || size_t(length) >= target.size())
            return refused(length < 0 ? errno : ENAMETOOLONG,
                           "could not follow the link at " + file.string());
        target.resize(size_t(length));
        // Relative to the folder that holds the link, as the system reads it.
        std::filesystem::path next = target;
        if (!next.is_absolute()) next = realName("/proc/self/fd/" + std::to_string(folder)) / next;
        auto into = openLinkedFolder(next.parent_path());
        ::close(folder);
        folder = -1;
        if (!into) {
            const auto code = into.error().fileError();
            if (code == ENOENT || code == ENOTDIR)
                return Unexpected(
                    ProtocolError::ofFile(ENOENT, file.string() + " links to " + next.string() +
                                                      ", whose folder does not exist"));
            return Unexpected(std::move(into).error());
        }
        folder = *into;
        name = next.filename().string();
        linked = true;
    }
    return refused(ELOOP, "the links at " + file.string() + " go round in circles");
}

}  // namespace pontil
