// pontil-files DEVICE-ID MOUNT-POINT
//
// Mounts one phone's storage at MOUNT-POINT until it is unmounted or the
// control pipe on descriptor 3 closes (the app went away, so no mount
// outlives it). Each byte read from the pipe is a signal: the folders the
// file manager follows are listed again and what changed is dropped from the
// kernel's caches.
#define FUSE_USE_VERSION 314

#include <fcntl.h>
#include <fuse3/fuse.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PontilFiles/DriveExtension.h"
#include "PontilKit/base/FileReplace.h"

extern char** environ;

namespace pontil {
namespace {

namespace fs = std::filesystem;
using Entry = PhoneDriveMessage::Item;
constexpr int kControlFd = 3;
constexpr uint64_t kRootInode = 1;
constexpr const char* kTypeAttribute = "user.mime_type";

int errnoOf(DriveError error) {
    switch (error.code) {
        case DriveError::serverUnreachable:
            return EHOSTDOWN;
        case DriveError::notAuthenticated:
            return EACCES;
        case DriveError::noSuchItem:
            return ENOENT;
        case DriveError::filenameCollision:
            return EEXIST;
        case DriveError::userCancelled:
            return EINTR;
        case DriveError::featureUnsupported:
            return EPERM;
        case DriveError::fileWriteUnknown:
            break;
    }
    return EIO;
}

// The request a worker thread waits on, cancelled when the kernel interrupts
// the file operation (libfuse signals the worker).
thread_local DriveCancel* tCurrent = nullptr;
void onInterrupt(int) {
    if (tCurrent) tCurrent->cancel();
}
struct Operation {
    DriveCancel cancel;
    Operation() { tCurrent = &cancel; }
    ~Operation() { tCurrent = nullptr; }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
};

uint64_t inodeOf(const std::string& identifier) {
    if (identifier == DriveItem::kRootContainer) return kRootInode;
    uint64_t value = 0;
    int digits = 0;
    for (char c : identifier) {
        if (digits == 16) break;
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) continue;
        value = value << 4 | uint64_t(v);
        ++digits;
    }
    return value <= kRootInode ? value + 2 : value;
}

// A file open on the mount. Reading: the cached download. Writing: a staged
// private copy, filled from the phone on first use unless truncated, sent on
// close when it changed.
struct Handle {
    std::mutex lock;
    std::string path;  // current, follows renames
    std::string identifier;
    bool writable = false;
    bool isNew = false;
    bool filled = false;
    bool dirty = false;
    int fd = -1;
    fs::path staged;
};

class Mount {
  public:
    Mount(std::string device, fs::path cache, const fs::path& folder)
        : device_(std::move(device)), cache_(std::move(cache)) {
        DriveState::Options stateOptions;
        stateOptions.folder = folder;
        state_ = std::make_shared<DriveState>(device_, stateOptions);
        DriveClient::Options clientOptions;
        clientOptions.folder = folder;
        client_ = std::make_shared<DriveClient>(device_, clientOptions);
        DriveExtension::Options options;
        options.folder = folder;
        options.cache = cache_;
        extension_ = std::make_unique<DriveExtension>(state_, client_, options);
    }

    DriveExtension& extension() { return *extension_; }
    DriveState& state() { return *state_; }
    const fs::path& cache() const { return cache_; }

    void fill(struct stat* st, const DriveItem& item) {
        std::memset(st, 0, sizeof *st);
        st->st_ino = inodeOf(item.itemIdentifier());
        st->st_mode = item.isFolder() ? (S_IFDIR | 0755) : (S_IFREG | 0644);
        st->st_nlink = item.isFolder() ? 2 : 1;
        st->st_uid = ::getuid();
        st->st_gid = ::getgid();
        st->st_size = item.documentSize().value_or(0);
        if (auto when = item.contentModificationDate()) {
            auto ms = when->time_since_epoch().count();
            st->st_mtim = {time_t(ms / 1000), long(ms % 1000) * 1'000'000};
        } else if (item.itemIdentifier() == DriveItem::root().itemIdentifier()) {
            // The phone gives its storage's root no date; the time it was
            // mounted reads better in a file manager than 1 January 1970.
            st->st_mtim = mountedAt_;
        }
        st->st_atim = st->st_ctim = st->st_mtim;
    }

    // Open new files by path, so they can be looked up before they reach
    // the phone.
    std::shared_ptr<Handle> pending(const std::string& path) {
        std::lock_guard guard(lock_);
        auto found = pending_.find(path);
        return found == pending_.end() ? nullptr : found->second;
    }
    void addPending(const std::shared_ptr<Handle>& handle) {
        std::lock_guard guard(lock_);
        pending_[handle->path] = handle;
    }
    void dropPending(const std::string& path) {
        std::lock_guard guard(lock_);
        pending_.erase(path);
    }
    void renamePending(const std::string& from, const std::string& to) {
        std::lock_guard guard(lock_);
        auto found = pending_.find(from);
        if (found == pending_.end()) return;
        auto handle = found->second;
        pending_.erase(found);
        handle->path = to;
        pending_[to] = handle;
    }

    // The local copy of a file for reading, reused while its version holds.
    DriveResult<fs::path> download(const DriveItem& item, const DriveCancel* cancel) {
        {
            std::lock_guard guard(lock_);
            auto found = downloads_.find(item.itemIdentifier());
            if (found != downloads_.end() && found->second.first == item.itemVersion())
                return found->second.second;
        }
        DriveExtension::Progress progress;
        auto fetched = extension_->fetchContents(item.itemIdentifier(), progress, cancel);
        if (!fetched) return fetched.error();
        std::lock_guard guard(lock_);
        auto& slot = downloads_[item.itemIdentifier()];
        // Open readers keep the old copy alive until they close.
        if (!slot.second.empty()) ::unlink(slot.second.c_str());
        slot = {fetched->item.itemVersion(), fetched->file};
        return fetched->file;
    }
    void forgetDownload(const std::string& identifier) {
        std::lock_guard guard(lock_);
        auto found = downloads_.find(identifier);
        if (found == downloads_.end()) return;
        ::unlink(found->second.second.c_str());
        downloads_.erase(found);
    }

  private:
    std::string device_;
    fs::path cache_;
    const timespec mountedAt_ = [] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now;
    }();
    std::shared_ptr<DriveState> state_;
    std::shared_ptr<DriveClient> client_;
    std::unique_ptr<DriveExtension> extension_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<Handle>> pending_;
    std::map<std::string, std::pair<std::string, fs::path>> downloads_;
};

Mount* gMount = nullptr;

// Plain handles are unique_ptr, created ones shared: the low bit tells.
Handle* resolve(fuse_file_info* fi) {
    if (fi->fh & 1) return reinterpret_cast<std::shared_ptr<Handle>*>(fi->fh & ~uint64_t(1))->get();
    return reinterpret_cast<Handle*>(fi->fh);
}

// Makes the staged copy of an open file; fetches the phone's contents first
// unless they are to be thrown away.
int stage(Handle& h, bool fetch, const DriveCancel* cancel) {
    if (h.filled) return 0;
    h.staged = gMount->cache() / ("staged-" + DriveState::newUuid());
    h.fd = ::open(h.staged.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (h.fd < 0) return -EIO;
    if (fetch) {
        auto item = gMount->extension().item(h.identifier, cancel);
        if (!item) return -errnoOf(item.error());
        auto local = gMount->download(*item, cancel);
        if (!local) return -errnoOf(local.error());
        int in = ::open(local->c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return -EIO;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(in, buffer, sizeof buffer)) > 0)
            if (::write(h.fd, buffer, size_t(n)) != n) {
                n = -1;
                break;
            }
        ::close(in);
        if (n < 0) return -EIO;
    }
    h.filled = true;
    return 0;
}

// Sends a changed staged copy to the phone.
int send(Handle& h, const DriveCancel* cancel) {
    if (!h.dirty) return 0;
    if (!h.filled) {
        if (int r = stage(h, false, cancel); r < 0) return r;
    }
    // A rename while open moved the identifier: the upload goes to where
    // the file is now.
    if (!h.isNew)
        if (auto now = gMount->state().path(h.identifier)) h.path = *now;
    DriveExtension::Template t;
    auto parent = PhoneDriveMessage::parent(h.path);
    t.parentItemIdentifier = gMount->state().identifier(parent);
    t.filename = PhoneDriveMessage::name(h.path);
    DriveResult<DriveItem> result = DriveError{DriveError::fileWriteUnknown};
    if (h.isNew) {
        result = gMount->extension().createItem(t, h.staged, cancel);
    } else {
        t.itemIdentifier = h.identifier;
        result =
            gMount->extension().modifyItem(t, DriveExtension::Field::contents, h.staged, cancel);
    }
    if (!result) return -errnoOf(result.error());
    if (h.isNew) {
        gMount->dropPending(h.path);
        h.isNew = false;
    }
    h.identifier = result->itemIdentifier();
    gMount->forgetDownload(h.identifier);
    h.dirty = false;
    return 0;
}

int opGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
    Handle* h = fi ? resolve(fi) : nullptr;
    std::shared_ptr<Handle> open;
    if (!h) {
        open = gMount->pending(path);
        h = open.get();
    }
    if (h && h->writable && (h->isNew || h->filled)) {
        std::lock_guard guard(h->lock);
        std::memset(st, 0, sizeof *st);
        struct stat local {};
        if (h->fd >= 0) ::fstat(h->fd, &local);
        st->st_ino = h->isNew ? 0 : inodeOf(h->identifier);
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_uid = ::getuid();
        st->st_gid = ::getgid();
        st->st_size = local.st_size;
        st->st_mtim = st->st_atim = st->st_ctim = local.st_mtim;
        return 0;
    }
    Operation op;
    auto item = gMount->extension().lookup(path, &op.cancel);
    if (!item) return -errnoOf(item.error());
    gMount->fill(st, *item);
    return 0;
}

int opReaddir(const char* path, void* buffer, fuse_fill_dir_t filler, off_t, fuse_file_info*,
              fuse_readdir_flags) {
    Operation op;
    auto folder = gMount->extension().lookup(path, &op.cancel);
    if (!folder) return -errnoOf(folder.error());
    if (!folder->isFolder()) return -ENOTDIR;
    auto items = gMount->extension().children(folder->itemIdentifier(), &op.cancel);
    if (!items) return -errnoOf(items.error());
    filler(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
    filler(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
    for (const auto& item : *items) {
        struct stat st;
        gMount->fill(&st, item);
        filler(buffer, item.filename().c_str(), &st, 0, fuse_fill_dir_flags(0));
    }
    return 0;
}

int opOpen(const char* path, fuse_file_info* fi) {
    Operation op;
    auto item = gMount->extension().lookup(path, &op.cancel);
    if (!item) return -errnoOf(item.error());
    if (item->isFolder()) return -EISDIR;
    auto h = std::make_unique<Handle>();
    h->path = path;
    h->identifier = item->itemIdentifier();
    h->writable = (fi->flags & O_ACCMODE) != O_RDONLY;
    if (!h->writable) {
        auto local = gMount->download(*item, &op.cancel);
        if (!local) return -errnoOf(local.error());
        h->fd = ::open(local->c_str(), O_RDONLY | O_CLOEXEC);
        if (h->fd < 0) return -EIO;
    } else if (fi->flags & O_TRUNC) {
        if (int r = stage(*h, false, &op.cancel); r < 0) return r;
        h->dirty = item->documentSize().value_or(0) != 0;
    }
    fi->fh = reinterpret_cast<uint64_t>(h.release());
    return 0;
}

int opCreate(const char* path, mode_t, fuse_file_info* fi) {
    Operation op;
    auto parent = gMount->extension().lookup(PhoneDriveMessage::parent(path), &op.cancel);
    if (!parent) return -errnoOf(parent.error());
    auto h = std::make_shared<Handle>();
    h->path = path;
    h->writable = true;
    h->isNew = true;
    h->dirty = true;
    if (int r = stage(*h, false, &op.cancel); r < 0) return r;
    gMount->addPending(h);
    // The table keeps the handle alive; the kernel holds a plain pointer.
    fi->fh = reinterpret_cast<uint64_t>(new std::shared_ptr<Handle>(h));
    fi->fh |= 1;  // marks a shared handle
    return 0;
}

int opRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    Handle& h = *resolve(fi);
    std::lock_guard guard(h.lock);
    if (h.writable && !h.filled) {
        Operation op;
        if (int r = stage(h, true, &op.cancel); r < 0) return r;
    }
    ssize_t n = ::pread(h.fd, buffer, size, offset);
    return n < 0 ? -errno : int(n);
}

int opWrite(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    Handle& h = *resolve(fi);
    std::lock_guard guard(h.lock);
    Operation op;
    if (int r = stage(h, true, &op.cancel); r < 0) return r;
    ssize_t n = ::pwrite(h.fd, buffer, size, offset);
    if (n < 0) return -errno;
    h.dirty = true;
    return int(n);
}

int opTruncate(const char* path, off_t size, fuse_file_info* fi) {
    Operation op;
    if (fi) {
        Handle& h = *resolve(fi);
        std::lock_guard guard(h.lock);
        if (int r = stage(h, size != 0, &op.cancel); r < 0) return r;
        if (::ftruncate(h.fd, size) != 0) return -errno;
        h.dirty = true;
        return 0;
    }
    auto item = gMount->extension().lookup(path, &op.cancel);
    if (!item) return -errnoOf(item.error());
    if (item->isFolder()) return -EISDIR;
    Handle h;
    h.path = path;
    h.identifier = item->itemIdentifier();
    h.writable = true;
    int r = stage(h, size != 0, &op.cancel);
    if (r == 0 && ::ftruncate(h.fd, size) != 0) r = -errno;
    h.dirty = true;
    if (r == 0) r = send(h, &op.cancel);
    if (h.fd >= 0) ::close(h.fd);
    if (!h.staged.empty()) ::unlink(h.staged.c_str());
    return r;
}

int opFlush(const char*, fuse_file_info* fi) {
    Handle& h = *resolve(fi);
    std::lock_guard guard(h.lock);
    if (!h.writable) return 0;
    Operation op;
    return send(h, &op.cancel);
}

int opRelease(const char*, fuse_file_info* fi) {
    Handle* h = resolve(fi);
    {
        std::lock_guard guard(h->lock);
        if (h->writable) {
            Operation op;
            (void)send(*h, &op.cancel);
            if (h->isNew) gMount->dropPending(h->path);
            if (!h->staged.empty()) ::unlink(h->staged.c_str());
        }
        if (h->fd >= 0) ::close(h->fd);
    }
    if (fi->fh & 1)
        delete reinterpret_cast<std::shared_ptr<Handle>*>(fi->fh & ~uint64_t(1));
    else
        delete h;
    return 0;
}

int opMkdir(const char* path, mode_t) {
    Operation op;
    auto parent = gMount->extension().lookup(PhoneDriveMessage::parent(path), &op.cancel);
    if (!parent) return -errnoOf(parent.error());
    DriveExtension::Template t;
    t.parentItemIdentifier = parent->itemIdentifier();
    t.filename = PhoneDriveMessage::name(path);
    t.contentType = std::string(DriveItem::kFolderType);
    auto made = gMount->extension().createItem(t, std::nullopt, &op.cancel);
    return made ? 0 : -errnoOf(made.error());
}

int opUnlink(const char* path) {
    Operation op;
    auto item = gMount->extension().lookup(path, &op.cancel);
    if (!item) return -errnoOf(item.error());
    if (item->isFolder()) return -EISDIR;
    auto done = gMount->extension().deleteItem(item->itemIdentifier(), &op.cancel);
    if (!done) return -errnoOf(done.error());
    gMount->forgetDownload(item->itemIdentifier());
    return 0;
}

int opRmdir(const char* path) {
    Operation op;
    auto item = gMount->extension().lookup(path, &op.cancel);
    if (!item) return -errnoOf(item.error());
    if (!item->isFolder()) return -ENOTDIR;
    if (std::string_view(path) == "/") return -EBUSY;
    // The phone may remove a folder with everything in it; rmdir never does.
    auto children = gMount->extension().children(item->itemIdentifier(), &op.cancel);
    if (!children) return -errnoOf(children.error());
    if (!children->empty()) return -ENOTEMPTY;
    auto done = gMount->extension().deleteItem(item->itemIdentifier(), &op.cancel);
    return done ? 0 : -errnoOf(done.error());
}

int opRename(const char* from, const char* to, unsigned int flags) {
    if (flags & RENAME_EXCHANGE) return -EINVAL;
    Operation op;
    if (auto open = gMount->pending(from)) {
        // Not on the phone yet: it will be created under its new name.
        std::lock_guard guard(open->lock);
        gMount->renamePending(from, to);
        return 0;
    }
    auto item = gMount->extension().lookup(from, &op.cancel);
    if (!item) return -errnoOf(item.error());
    auto parent = gMount->extension().lookup(PhoneDriveMessage::parent(to), &op.cancel);
    if (!parent) return -errnoOf(parent.error());
    if (flags & RENAME_NOREPLACE) {
        auto target = gMount->extension().lookup(to, &op.cancel);
        if (target) return -EEXIST;
        if (target.error().code != DriveError::noSuchItem) return -errnoOf(target.error());
    }
    DriveExtension::Template t;
    t.itemIdentifier = item->itemIdentifier();
    t.parentItemIdentifier = parent->itemIdentifier();
    t.filename = PhoneDriveMessage::name(to);
    if (item->isFolder()) t.contentType = std::string(DriveItem::kFolderType);
    t.documentSize = item->documentSize();
    t.contentModificationDate = item->contentModificationDate();
    auto moved = gMount->extension().modifyItem(
        t, DriveExtension::Field::filename | DriveExtension::Field::parentItemIdentifier,
        std::nullopt, &op.cancel);
    return moved ? 0 : -errnoOf(moved.error());
}

int opRefuse(const char*, const char*) {
    return -EPERM;
}

int opChmod(const char*, mode_t, fuse_file_info*) {
    return 0;
}

int opUtimens(const char*, const struct timespec[2], fuse_file_info*) {
    return 0;
}

int opGetxattr(const char* path, const char* name, char* value, size_t size) {
    if (std::strcmp(name, kTypeAttribute) != 0) return -ENODATA;
    Operation op;
    auto item = gMount->extension().lookup(path, &op.cancel);
    if (!item) return -errnoOf(item.error());
    const auto& type = item->contentType();
    if (size == 0) return int(type.size());
    if (size < type.size()) return -ERANGE;
    std::memcpy(value, type.data(), type.size());
    return int(type.size());
}

int opListxattr(const char*, char* list, size_t size) {
    size_t need = std::strlen(kTypeAttribute) + 1;
    if (size == 0) return int(need);
    if (size < need) return -ERANGE;
    std::memcpy(list, kTypeAttribute, need);
    return int(need);
}

int opSetxattr(const char*, const char*, const char*, size_t, int) {
    return 0;
}

int opRemovexattr(const char*, const char*) {
    return 0;
}

void* opInit(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;
    // A killed reader interrupts the worker (SIGUSR1), which cancels its
    // request.
    config->intr = 1;
    config->intr_signal = SIGUSR1;
    // Reads come from the local copy; the kernel may keep pages only while
    // the version holds, which the signal's invalidation takes care of.
    config->kernel_cache = 0;
    return nullptr;
}

// Lists the followed folders again and drops what changed from the kernel's
// caches.
void refresh(fuse* f) {
    struct Paths final : DriveEnumerator::ChangeObserver {
        void didUpdateItems(std::vector<DriveItem> items) override { updated = std::move(items); }
        void didDeleteItems(std::vector<std::string>) override { anyDeleted = true; }
        void finishEnumeratingChanges(std::string) override {}
        std::vector<DriveItem> updated;
        bool anyDeleted = false;
    } changes;
    auto folders = gMount->state().watchedFolders();
    auto enumerator = gMount->extension().enumerator(std::string(DriveItem::kWorkingSet));
    if (!enumerator) return;
    (*enumerator)->enumerateChanges(changes, gMount->state().anchor());
    for (const auto& item : changes.updated) {
        auto path = gMount->state().path(item.itemIdentifier());
        if (!path) continue;
        fuse_invalidate_path(f, path->c_str());
        fuse_invalidate_path(f, PhoneDriveMessage::parent(*path).c_str());
    }
    if (changes.anyDeleted)
        for (const auto& folder : folders) fuse_invalidate_path(f, folder.c_str());
}

void detach(const std::string& point) {
    const char* argv[] = {"fusermount3", "-u", "-z", point.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "fusermount3", nullptr, nullptr, const_cast<char**>(argv), environ) ==
        0)
        ::waitpid(pid, nullptr, 0);
}

void emptyFolder(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

fs::path cacheFolder(const std::string& device) {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    fs::path base =
        xdg && *xdg == '/' ? fs::path(xdg) : fs::path(std::getenv("HOME") ?: "/") / ".cache";
    return base / "Pontil" / "Files" / device;
}

int run(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pontil-files DEVICE-ID MOUNT-POINT\n");
        return 2;
    }
    std::string device = argv[1];
    std::string point = argv[2];
    // The data folder is checked once; the state, the staged uploads and
    // the downloads are reached through it from then on.
    auto folder = openFilesFolder();
    if (!folder) {
        std::fprintf(stderr, "pontil-files: cannot use the data folder: %s\n",
                     folder.error().description().c_str());
        return 1;
    }
    auto cache = cacheFolder(device);
    if (auto made = makePrivateFolder(cache); !made) {
        std::fprintf(stderr, "pontil-files: cannot make %s: %s\n", cache.c_str(),
                     made.error().description().c_str());
        return 1;
    }
    emptyFolder(cache);

    struct sigaction interrupt {};
    interrupt.sa_handler = onInterrupt;  // no SA_RESTART: waits end on it
    ::sigaction(SIGUSR1, &interrupt, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    Mount mount(device, cache, *folder);
    gMount = &mount;

    fuse_operations ops{};
    ops.getattr = opGetattr;
    ops.readdir = opReaddir;
    ops.open = opOpen;
    ops.create = opCreate;
    ops.read = opRead;
    ops.write = opWrite;
    ops.truncate = opTruncate;
    ops.flush = opFlush;
    ops.release = opRelease;
    ops.mkdir = opMkdir;
    ops.unlink = opUnlink;
    ops.rmdir = opRmdir;
    ops.rename = opRename;
    ops.symlink = opRefuse;
    ops.link = opRefuse;
    ops.chmod = opChmod;
    ops.utimens = opUtimens;
    ops.getxattr = opGetxattr;
    ops.listxattr = opListxattr;
    ops.setxattr = opSetxattr;
    ops.removexattr = opRemovexattr;
    ops.init = opInit;

    // Fixed options only: nothing the phone says reaches the mount table.
    const char* args[] = {"pontil-files", "-o", "fsname=pontil-files,subtype=pontil"};
    fuse_args fargs = FUSE_ARGS_INIT(3, const_cast<char**>(args));
    fuse* f = fuse_new(&fargs, &ops, sizeof ops, nullptr);
    if (!f) return 1;
    if (fuse_mount(f, point.c_str()) != 0) {
        fuse_destroy(f);
        return 1;
    }

    std::thread control;
    if (::fcntl(kControlFd, F_GETFD) != -1) {
        control = std::thread([f, point] {
            char byte[64];
            for (;;) {
                ssize_t n = ::read(kControlFd, byte, sizeof byte);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                refresh(f);
            }
            // The app is gone or asked us to stop: no mount outlives it.
            fuse_exit(f);
            detach(point);
        });
    }

    fuse_loop_config* config = fuse_loop_cfg_create();
    int result = fuse_loop_mt(f, config);
    fuse_loop_cfg_destroy(config);
    fuse_unmount(f);
    if (control.joinable()) {
        ::close(kControlFd);
        control.detach();
    }
    fuse_destroy(f);
    emptyFolder(cache);
    return result == 0 ? 0 : 1;
}

}  // namespace
}  // namespace pontil

int main(int argc, char** argv) {
    return pontil::run(argc, argv);
}
