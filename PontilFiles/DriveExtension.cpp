#include "PontilFiles/DriveExtension.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "PontilKit/base/FileReplace.h"

namespace pontil {

namespace fs = std::filesystem;
using Action = PhoneDriveMessage::Action;

namespace {

constexpr DriveError kNoSuchItem{DriveError::noSuchItem};
constexpr DriveError kWriteUnknown{DriveError::fileWriteUnknown};

// Copies `from` into the open descriptor `out`; false on any failure.
bool copyInto(const fs::path& from, int out) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    return ok;
}

// A new private file at `to` holding `from`'s bytes, or nothing at `to`.
bool copyNew(const fs::path& from, const fs::path& to) {
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    bool ok = copyInto(from, out);
    ok = ::close(out) == 0 && ok;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

}  // namespace

DriveExtension::DriveExtension(std::shared_ptr<DriveState> state,
                               std::shared_ptr<const DriveClient> client, Options options)
    : state_(std::move(state)), client_(std::move(client)), options_(std::move(options)) {}

DriveResult<DriveExtension::Entry> DriveExtension::fromListing(const std::string& path,
                                                               const DriveCancel* cancel) {
    auto parent = PhoneDriveMessage::parent(path);
    auto reply = client_->send(Action::list, parent, std::nullopt, std::nullopt, cancel);
    if (!reply) return reply.error();
    auto entries = DriveItem::listable(parent, reply->files.value_or(std::vector<Entry>{}));
    state_->listed(parent, entries);
    for (auto& entry : entries)
        if (entry.path == path) return std::move(entry);
    return kNoSuchItem;
}

DriveResult<DriveItem> DriveExtension::item(const std::string& identifier,
                                            const DriveCancel* cancel) {
    if (identifier == DriveItem::kRootContainer) return DriveItem::root();
    auto path = state_->path(identifier);
    if (!path) return kNoSuchItem;
    if (auto entry = state_->cached(*path)) return state_->item(*entry);
    auto entry = fromListing(*path, cancel);
    if (!entry) return entry.error();
    return state_->item(*entry);
}

DriveResult<DriveItem> DriveExtension::lookup(const std::string& path, const DriveCancel* cancel) {
    if (path == "/") return DriveItem::root();
    if (auto entry = state_->cached(path)) return state_->item(*entry);
    auto entry = fromListing(path, cancel);
    if (!entry) return entry.error();
    return state_->item(*entry);
}

DriveResult<std::vector<DriveItem>> DriveExtension::children(const std::string& identifier,
                                                             const DriveCancel* cancel) {
    struct Collect final : DriveEnumerator::ItemObserver {
        void didEnumerateItems(std::vector<DriveItem> batch) override {
            items.insert(items.end(), batch.begin(), batch.end());
        }
        void finishEnumerating() override {}
        void finishEnumeratingWithError(DriveError e) override { error = e; }
        std::vector<DriveItem> items;
        std::optional<DriveError> error;
    } collect;
    auto made = enumerator(identifier);
    if (!made) return made.error();
    (*made)->enumerateItems(collect, cancel);
    if (collect.error) return *collect.error;
    return std::move(collect.items);
}

DriveResult<DriveExtension::Fetched> DriveExtension::fetchContents(const std::string& identifier,
                                                                   Progress& progress,
                                                                   const DriveCancel* cancel) {
    auto path = state_->path(identifier);
    if (!path) return kNoSuchItem;
    auto reply = client_->send(Action::download, *path, std::nullopt, std::nullopt, cancel);
    if (!reply) return reply.error();
    if (!reply->saved || !reply->file) return kNoSuchItem;
    auto local = handOver(*reply->saved);
    if (!local) return local.error();
    state_->stored(*reply->file);
    progress.completed = 1;
    return Fetched{std::move(*local), state_->item(*reply->file)};
}

DriveResult<fs::path> DriveExtension::handOver(const std::string& saved) {
    // The reply names the file we move, and remove should the move fail: only
    // a plain file the application left directly in "Downloads" qualifies,
    // never a link or anything elsewhere, so a forged or buggy reply cannot
    // make us move or delete a user's file.
    // The application may spell the folder otherwise (its real path where
    // ours goes through a link): it must be our very "Downloads" folder,
    // and the file is then found in ours.
    fs::path named(saved);
    auto downloads = PhoneDriveMessage::downloads(options_.folder);
    struct stat folder {
    }, ours{}, info{};
    if (!named.is_absolute() || named.lexically_normal() != named || !named.has_filename() ||
        ::lstat(named.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        ::lstat(downloads.c_str(), &ours) != 0 || folder.st_dev != ours.st_dev ||
        folder.st_ino != ours.st_ino)
        return kWriteUnknown;
    const auto file = downloads / named.filename();
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return kWriteUnknown;

    auto target = options_.cache / DriveState::newUuid();
    if (::rename(file.c_str(), target.c_str()) == 0) return target;
    // Another file system: copy, then drop the original either way.
    bool copied = errno == EXDEV && copyNew(file, target);
    ::unlink(file.c_str());
    if (copied) return target;
    return kWriteUnknown;
}

DriveResult<DriveItem> DriveExtension::change(DriveResult<Entry> entry) {
    if (!entry) return entry.error();
    state_->stored(*entry);
    return state_->item(*entry);
}

DriveResult<DriveExtension::Entry> DriveExtension::makeFolder(const std::string& path,
                                                              const DriveCancel* cancel) {
    auto reply = client_->send(Action::folder, path, std::nullopt, std::nullopt, cancel);
    if (reply) {
        if (reply->file) return *reply->file;
        return kWriteUnknown;
    }
    if (reply.error().code != DriveError::filenameCollision) return reply.error();
    // The phone has it already: a folder of that name is what was asked for.
    return Entry{path, true, 0, options_.now().time_since_epoch().count()};
}

DriveResult<DriveExtension::Entry> DriveExtension::upload(const std::optional<fs::path>& contents,
                                                          const std::string& path,
                                                          const DriveCancel* cancel) {
    auto uploads = PhoneDriveMessage::uploads(options_.folder);
    std::error_code ec;
    fs::create_directories(uploads, ec);
    if (ec) return kWriteUnknown;
    auto staged = uploads / DriveState::newUuid();
    if (contents) {
        if (!copyNew(*contents, staged)) return kWriteUnknown;
    } else {
        int out =
            ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) return kWriteUnknown;
        if (::close(out) != 0) {
            ::unlink(staged.c_str());
            return kWriteUnknown;
        }
    }
    // The staged copy never outlives its request.
    struct Remove {
        const fs::path& file;
        ~Remove() { ::unlink(file.c_str()); }
    } remove{staged};
    // Named where the folder really is: the application cannot follow this
    // process's descriptor.
    auto reply = client_->send(Action::upload, path, std::nullopt, realName(staged), cancel);
    if (!reply) return reply.error();
    if (!reply->file) return kWriteUnknown;
    return *reply->file;
}

DriveResult<DriveItem> DriveExtension::createItem(const Template& item,
                                                  const std::optional<fs::path>& contents,
                                                  const DriveCancel* cancel) {
    bool isFolder = item.contentType == DriveItem::kFolderType;
    auto parent = state_->path(item.parentItemIdentifier);
    if (!parent) return kNoSuchItem;
    if (item.contentType == kSymbolicLinkType || item.isPackage)
        return DriveError{DriveError::featureUnsupported};
    auto path = PhoneDriveMessage::join(*parent, item.filename);
    if (isFolder) return change(makeFolder(path, cancel));
    return change(upload(contents, path, cancel));
}

DriveResult<DriveItem> DriveExtension::modifyItem(const Template& item, unsigned changed,
                                                  const std::optional<fs::path>& contents,
                                                  const DriveCancel* cancel) {
    auto oldPath = state_->path(item.itemIdentifier);
    auto parent = state_->path(item.parentItemIdentifier);
    if (!oldPath || !parent) return kNoSuchItem;
    auto newPath = PhoneDriveMessage::join(*parent, item.filename);
    bool moves = newPath != *oldPath && (changed & (filename | parentItemIdentifier)) != 0;
    bool writes = (changed & Field::contents) != 0 && contents.has_value();
    auto synthesised = [&] {
        auto modified = item.contentModificationDate
                            ? item.contentModificationDate->time_since_epoch().count()
                            : 0;
        return Entry{newPath, item.contentType == DriveItem::kFolderType,
                     item.documentSize.value_or(0), modified};
    };

    auto cached = state_->cached(*oldPath);
    if (moves) {
        auto reply = client_->send(Action::move, *oldPath, newPath, std::nullopt, cancel);
        if (!reply) return reply.error();
        state_->moved(*oldPath, newPath);
        if (writes) return change(upload(contents, newPath, cancel));
        return change(reply->file ? *reply->file : synthesised());
    }
    if (writes) return change(upload(contents, newPath, cancel));
    return change(cached ? *cached : synthesised());
}

DriveResult<std::monostate> DriveExtension::deleteItem(const std::string& identifier,
                                                       const DriveCancel* cancel) {
    auto path = state_->path(identifier);
    if (!path || *path == "/") return kNoSuchItem;
    auto reply = client_->send(Action::delete_, *path, std::nullopt, std::nullopt, cancel);
    if (!reply) return reply.error();
    state_->deleted(*path);
    return std::monostate{};
}

DriveResult<std::unique_ptr<DriveEnumerator>> DriveExtension::enumerator(
    const std::string& container) {
    if (container != DriveItem::kWorkingSet && !state_->path(container)) return kNoSuchItem;
    return std::make_unique<DriveEnumerator>(container, state_, client_);
}

Result<fs::path> openFilesFolder(const fs::path& folder) {
    auto checked = openCheckedFolder(folder.parent_path());
    if (!checked) return Unexpected(std::move(checked).error());
    return fs::path("/proc/self/fd/" + std::to_string(*checked)) / folder.filename();
}

}  // namespace pontil
