#include "PontilShare/ShareCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "Pontil/share/Activity.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/SafeName.h"

namespace pontil {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// A folder the user alone may enter, made as the application makes its own.
void makeShareFolder(const fs::path& folder) {
    if (auto made = makePrivateFolder(folder); !made)
        throw std::system_error(made.error().fileError().value_or(EIO), std::generic_category(),
                                made.error().description());
}

// Copies everything `from` holds into `to`.
void copyAll(int from, int to, const std::string& what) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(errno, what);
        if (got == 0) return;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) fail(errno, what);
            done += put;
        }
    }
}

// When the entry was made: its birth time where the file system keeps one,
// else its last change of content (a folder's, when a file went in).
std::optional<ShareCollector::Clock::time_point> madeAt(int folder, const char* name) {
    struct statx info {};
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::nullopt;
    struct statx_timestamp t {};
    if (info.stx_mask & STATX_BTIME)
        t = info.stx_btime;
    else if (info.stx_mask & STATX_MTIME)
        t = info.stx_mtime;
    else
        return std::nullopt;
    return ShareCollector::Clock::time_point(
        std::chrono::duration_cast<ShareCollector::Clock::duration>(
            std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

}  // namespace

std::optional<std::vector<ShareCommand::Item>> ShareCommand::parse(
    const std::vector<std::string>& arguments, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<std::vector<Item>> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    std::vector<Item> items;
    bool standardInput = false, options = true;
    std::optional<std::string> name;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (options && argument == "--") {
            options = false;
        } else if (options &&
                   (argument == "--text" || argument == "--url" || argument == "--name")) {
            if (i + 1 == arguments.size()) return fail(argument + " needs a value");
            const std::string& value = arguments[++i];
            if (argument == "--name") {
                if (name) return fail("--name is given twice");
                name = value;
            } else {
                items.push_back({Item::Kind::text, value});
            }
        } else if (options && argument == "--stdin") {
            if (standardInput) return fail("--stdin is given twice");
            standardInput = true;
            items.push_back({Item::Kind::standardInput, {}});
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            return fail("unknown option " + argument);
        } else {
            items.push_back({Item::Kind::file, argument});
        }
    }
    if (standardInput != bool(name)) return fail("--stdin and --name go together");
    for (auto& item : items)
        if (item.kind == Item::Kind::standardInput) item.value = *name;
    return items;
}

int ShareCollector::newFolder(fs::path& path) const {
    // The data folder as the application makes it; the inbox and what it
    // holds are the user's alone.
    makeShareFolder(inbox_);
    auto attachments = ShareRequest::attachments(inbox_);
    makeShareFolder(attachments);
    std::string id = Activity::newId();
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    path = attachments / id;
    if (::mkdir(path.c_str(), 0700) != 0) fail(errno, path.string());
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        ::rmdir(path.c_str());
        fail(error, path.string());
    }
    return fd;
}

fs::path ShareCollector::keep(const fs::path& file) const {
    Descriptor source(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (source.fd < 0) fail(errno, file.string());
    struct stat info {};
    if (::fstat(source.fd, &info) != 0) fail(errno, file.string());
    if (!S_ISREG(info.st_mode)) fail(EINVAL, file.string() + " is no regular file");
    const std::string name = file.filename().string();
    if (name.empty() || name == "." || name == "..") fail(EINVAL, file.string());

    fs::path folder;
    Descriptor into(newFolder(folder));
    struct stat there {};
    // The user's own file on the same file system is linked: no second copy
    // of a large file, and the application reads the very file shared.
    if (info.st_uid == ::getuid() && ::fstat(into.fd, &there) == 0 && there.st_dev == info.st_dev) {
        // Through the open descriptor, so the file linked is the file checked.
        auto self = "/proc/self/fd/" + std::to_string(source.fd);
        if (::linkat(AT_FDCWD, self.c_str(), into.fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return folder / name;
    }
    Descriptor copy(::openat(into.fd, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    try {
        if (copy.fd < 0) fail(errno, (folder / name).string());
        ::fcntl(source.fd, F_SETFL, 0);
        copyAll(source.fd, copy.fd, file.string());
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw;
    }
    return folder / name;
}

fs::path ShareCollector::keepData(int fd, std::string_view name) const {
    const std::string safe = SafeName::fileName(name);
    fs::path folder;
    Descriptor into(newFolder(folder));
    Descriptor copy(::openat(into.fd, safe.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    try {
        if (copy.fd < 0) fail(errno, (folder / safe).string());
        copyAll(fd, copy.fd, "standard input");
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw;
    }
    return folder / safe;
}

void ShareCollector::sweepOldAttachments() const {
    auto attachments = ShareRequest::attachments(inbox_);
    Descriptor folder(::open(attachments.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) return;
    const auto cutoff = now_() - kKeepFor;
    std::error_code error;
    std::vector<fs::path> old;
    // Stepped with an error code: a folder that fails half way is left for
    // the next sweep.
    for (fs::directory_iterator it(attachments, error), end; !error && it != end;
         it.increment(error)) {
        auto made = madeAt(folder.fd, it->path().filename().c_str());
        if (made && *made < cutoff) old.push_back(it->path());
    }
    for (const auto& entry : old) {
        std::error_code ignored;
        fs::remove_all(entry, ignored);
    }
}

ShareRequest ShareCollector::collect(const std::vector<ShareCommand::Item>& items,
                                     int standardInput, std::vector<std::string>* skipped) const {
    sweepOldAttachments();
    ShareRequest request;
    for (const auto& item : items) {
        try {
            switch (item.kind) {
                case ShareCommand::Item::Kind::text:
                    request.texts.push_back(item.value);
                    break;
                case ShareCommand::Item::Kind::file:
                    request.files.push_back(keep(item.value));
                    break;
                case ShareCommand::Item::Kind::standardInput:
                    request.files.push_back(keepData(standardInput, item.value));
                    break;
            }
        } catch (const std::system_error& e) {
            if (skipped) skipped->push_back(e.what());
        }
    }
    return request;
}

}  // namespace pontil
