#include "Pontil/platform/MountDomainManager.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Pontil/platform/Log.h"
#include "Pontil/platform/Workspace.h"
#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/ChildEnvironment.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/JSONValue.h"

namespace pontil {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxRegistry = 1 << 20;
// GTK's bookmarks are a line a place; no real list comes near this.
constexpr size_t kMaxBookmarks = 4 << 20;

Unexpected failure(const std::string& what, int error) {
    return Unexpected(ProtocolError(what + ": " + std::strerror(error)));
}

struct HeldFile {
    bool exists = false;
    std::string text;
    mode_t mode = 0644;  // a new file's
};

// The whole of the file at `place` and its permissions, or that there is
// none; nothing when something is there that could not be read whole, or
// that is not the user's.
std::optional<HeldFile> readWhole(const CheckedPlace& place) {
    auto read = BoundedFile::read(place.path(), kMaxBookmarks, BoundedFile::Links::refuse,
                                  BoundedFile::Owner::user);
    if (read.found == BoundedFile::Found::missing) return HeldFile{};
    if (!read.whole()) return std::nullopt;
    HeldFile held{true, std::move(read.text)};
    struct stat info {};
    if (::fstatat(place.folder, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        held.mode = info.st_mode & 0777;
    return held;
}

}  // namespace

MountDomainManager::MountDomainManager(fs::path folder, Runner run, fs::path program,
                                       fs::path bookmarks)
    : folder_(std::move(folder)),
      run_(std::move(run)),
      program_(std::move(program)),
      bookmarks_(std::move(bookmarks)) {
    std::error_code error;
    auto real = fs::weakly_canonical(folder_, error);
    mounts_ = (error ? folder_ : real) / "Phones";
}

void MountDomainManager::bookmark(const fs::path& point, std::optional<std::string> name) const {
    if (bookmarks_.empty()) return;
    // Read and written only in GTK's folder as it is at this moment: the
    // user's, that no other user may write or put another in place of
    // (openLinkedFolder, as it stays readable to others), and through a
    // dotfiles link only into such a folder; relative to its descriptor.
    const fs::path folder = bookmarks_.parent_path();
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(folder, ignored))) {
        if (!name) return;
        fs::create_directories(folder, ignored);
    }
    auto opened = openLinkedFolder(folder);
    if (!opened) {
        Log("files").error(opened.error().description() + "; the phone is not kept there");
        return;
    }
    auto place = followCheckedLinks(*opened, bookmarks_.filename().string(), bookmarks_);
    if (!place) {
        // A link into a folder that is gone (a dotfiles folder moved away)
        // is the user's to mend; folders made for it would be litter.
        if (name || place.error().fileError() != ENOENT)
            Log("files").error(place.error().description() + "; the phone is not kept there");
        return;
    }
    const CheckedPlace at = *place;
    auto written = [&]() -> std::optional<std::string> {
        auto held = readWhole(at);
        // Written over, the user's other bookmarks would be lost.
        if (!held)
            return "could not read " + realName(at.path()).string() +
                   "; the phone is not kept there";
        if (!held->exists && !name) return std::nullopt;
        // A line is "URL" or "URL label"; ours are found by their URL. Every
        // other line stays as it was.
        const std::string url = fileUrl(point);
        const std::string& text = held->text;
        std::string kept;
        for (size_t from = 0; from < text.size();) {
            const size_t end = std::min(text.find('\n', from), text.size());
            const std::string_view line(text.data() + from, end - from);
            const size_t next = std::min(end + 1, text.size());
            if (line.substr(0, line.find(' ')) != url) kept.append(text, from, next - from);
            from = next;
        }
        if (name) {
            // A label is one line of text.
            for (auto& c : *name)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
            if (!kept.empty() && kept.back() != '\n') kept += '\n';
            kept += url + " " + (name->empty() ? std::string("Phone") : *name) + "\n";
        }
        if (held->exists && kept == text) return std::nullopt;
        if (replaceFileAt(at.folder, at.name, kept, held->mode))
            return "could not keep the phone in " + realName(at.path()).string();
        return std::nullopt;
    }();
    ::close(at.folder);
    if (written) Log("files").error(*written);
}

MountDomainManager::~MountDomainManager() {
    std::lock_guard guard(lock_);
    while (!children_.empty()) stop(children_.begin()->first);
}

void MountDomainManager::launch(const std::string& id, const fs::path& point) {
    if (program_.empty()) return;
    if (auto running = children_.find(id); running != children_.end()) {
        if (::waitpid(running->second.pid, nullptr, WNOHANG) == 0) return;
        ::close(running->second.control);
        children_.erase(running);
    }
    // A socket pair rather than a pipe: a signal sent after the child died
    // must not raise SIGPIPE in the app.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end becomes descriptor 3 of the child (dup2 clears CLOEXEC).
    posix_spawn_file_actions_adddup2(&actions, ends[0], 3);
    std::string program = program_.string(), where = point.string();
    std::string copy = id;
    char* argv[] = {program.data(), copy.data(), where.data(), nullptr};
    pid_t pid = -1;
    ChildEnvironment environment;
    int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment.get());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (failed != 0) {
        ::close(ends[1]);
        return;
    }
    children_[id] = {pid, ends[1]};
}

void MountDomainManager::stop(const std::string& id) {
    auto child = children_.find(id);
    if (child == children_.end()) return;
    ::close(child->second.control);
    // It unmounts and exits on its own; wait briefly so the unmount below
    // finds nothing left, without holding the caller long.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(child->second.pid, nullptr, WNOHANG) != 0) break;
        ::usleep(10'000);
    }
    children_.erase(child);
}

bool MountDomainManager::isValidId(const std::string& id) {
    if (id.size() < 32 || id.size() > 38) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

bool MountDomainManager::isMountPoint(const fs::path& path) {
    struct stat self {
    }, parent{};
    // A file system whose server has gone answers "not connected".
    if (::lstat(path.c_str(), &self) != 0) return errno == ENOTCONN;
    if (::lstat(path.parent_path().c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev;
}

bool MountDomainManager::spawnAndWait(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ChildEnvironment environment;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environment.get()) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Result<std::vector<DomainManager::Domain>> MountDomainManager::load() const {
    auto read = BoundedFile::read(registryFile(), kMaxRegistry, BoundedFile::Links::refuse);
    if (read.found == BoundedFile::Found::missing) return std::vector<Domain>{};
    if (!read.whole())
        return Unexpected(ProtocolError("could not read the domain registry: " + read.why));
    const std::string& text = read.text;
    auto value = JSONValue::decode(text);
    const JSONObject* object = value ? value->asObject() : nullptr;
    auto entries =
        object && object->contains("domains") ? object->at("domains").asArray() : nullptr;
    if (!entries) return Unexpected(ProtocolError("the domain registry is damaged"));
    std::vector<Domain> domains;
    for (const auto& entry : *entries) {
        auto fields = entry.asObject();
        if (!fields || !fields->contains("id") || !fields->contains("name")) continue;
        auto id = fields->at("id").stringValue();
        auto name = fields->at("name").stringValue();
        // An id that may not name a folder is not ours to act on.
        if (id && name && isValidId(*id)) domains.push_back({*id, *name});
    }
    return domains;
}

Result<void> MountDomainManager::save(const std::vector<Domain>& domains) const {
    if (auto made = makePrivateFolder(folder_); !made) return made;
    JSONArray entries;
    for (const auto& domain : domains)
        entries.push_back(JSONObject{{"id", domain.id}, {"name", domain.name}});
    auto text = JSONValue(JSONObject{{"domains", std::move(entries)}}).encoded();
    if (!text) return Unexpected(ProtocolError("could not encode the domain registry"));
    if (auto failed = replaceFile(registryFile(), *text))
        return Unexpected(ProtocolError(failed->describe("the domain registry")));
    return {};
}

Result<fs::path> MountDomainManager::makeMountPoint(const std::string& id) const {
    if (auto made = makePrivateFolder(mounts()); !made) return Unexpected(made.error());
    fs::path point = mounts() / id;
    if (::mkdir(point.c_str(), 0700) == 0) return point;
    if (errno != EEXIST) return failure("could not create " + point.string(), errno);
    if (isMountPoint(point)) return point;
    struct stat info {};
    if (::lstat(point.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return Unexpected(ProtocolError(point.string() + " is not a folder"));
    return point;
}

Result<void> MountDomainManager::add(const Domain& domain) {
    if (!isValidId(domain.id)) return Unexpected(ProtocolError("not a device id: " + domain.id));
    std::lock_guard guard(lock_);
    auto domains = load();
    if (!domains) return Unexpected(domains.error());
    auto point = makeMountPoint(domain.id);
    if (!point) return Unexpected(point.error());
    launch(domain.id, *point);
    auto same = std::find_if(domains->begin(), domains->end(),
                             [&](const Domain& d) { return d.id == domain.id; });
    if (same != domains->end())
        same->name = domain.name;
    else
        domains->push_back(domain);
    auto saved = save(*domains);
    if (saved) bookmark(*point, domain.name);
    return saved;
}

Result<void> MountDomainManager::remove(const std::string& id) {
    if (!isValidId(id)) return {};
    std::lock_guard guard(lock_);
    auto domains = load();
    if (!domains) return Unexpected(domains.error());
    stop(id);
    fs::path point = mounts() / id;
    if (isMountPoint(point) && !run_({"fusermount3", "-u", point.string()}))
        return Unexpected(ProtocolError("could not unmount " + point.string()));
    // Left in place when something other than an empty folder is there.
    ::rmdir(point.c_str());
    bookmark(point, std::nullopt);
    auto kept = std::erase_if(*domains, [&](const Domain& d) { return d.id == id; });
    return kept == 0 ? Result<void>() : save(*domains);
}

Result<std::vector<DomainManager::Domain>> MountDomainManager::list() {
    std::lock_guard guard(lock_);
    return load();
}

bool MountDomainManager::signal(const std::string& id) {
    if (!rootLocation(id)) return false;
    std::lock_guard guard(lock_);
    if (auto child = children_.find(id); child != children_.end()) {
        char byte = 1;
        // A full pipe already holds a signal not yet read.
        [[maybe_unused]] auto sent =
            ::send(child->second.control, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return true;
}

std::optional<fs::path> MountDomainManager::rootLocation(const std::string& id) {
    auto domains = list();
    if (!domains || !isValidId(id)) return std::nullopt;
    for (const auto& domain : *domains)
        if (domain.id == id) return mounts() / id;
    return std::nullopt;
}

}  // namespace pontil
