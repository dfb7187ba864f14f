#include "Pontil/share/SharePlugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <tuple>

#include "Pontil/share/Bytes.h"
#include "PontilKit/base/SafeName.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/TransferProgress.h"
#include "PontilKit/messages/PontDrop.h"
#include "PontilKit/messages/Share.h"
#include "PontilKit/tv/Url.h"

namespace pontil {

namespace {

constexpr const char* kCouldNotSave = "We couldn't save it to Downloads";

Activity newEntry(Activity::Kind kind, std::string title, std::string detail,
                  SharePlugin::Clock::time_point date) {
    Activity entry;
    entry.kind = kind;
    entry.title = std::move(title);
    entry.detail = std::move(detail);
    entry.date = date;
    return entry;
}

std::string pausedDetail(const std::string& device) {
    return "Paused · resumes when " + device + " reconnects";
}

std::string stoppedDetail(const std::string& device) {
    return "Stopped · resumes when " + device + " reconnects";
}

// The receiver dropped the file while connected: waiting for a reconnect
// would wait for nothing.
std::string notSavedDetail(const std::string& device) {
    return "Stopped · " + device + " couldn't save it";
}

// Whether the device's link is up; an atomic read, so it may be asked
// under the plugin's lock.
bool linkOpen(const std::shared_ptr<Device>& device) {
    return device && device->link() && device->link()->isOpen();
}

// Cuts well-formed UTF-8 to at most `max` bytes without splitting a character.
std::string cutUtf8(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

// "base (n).extension", its base cut so the whole still makes a file name: a
// taken name already at the length limit must not leave its copy unstorable.
// An extension too long to keep beside a number is cut with the base.
std::string numberedName(const std::string& base, const std::string& extension, uint64_t n) {
    const std::string number = " (" + std::to_string(n) + ")";
    const std::string suffix = extension.empty() ? number : number + "." + extension;
    if (base.size() + suffix.size() <= SafeName::maxNameBytes) return base + suffix;
    if (suffix.size() < SafeName::maxNameBytes) {
        auto stem = cutUtf8(base, SafeName::maxNameBytes - suffix.size());
        if (!stem.empty()) return stem + suffix;
    }
    const std::string whole = extension.empty() ? base : base + "." + extension;
    return cutUtf8(whole, SafeName::maxNameBytes - number.size()) + number;
}

// The first non-empty line, split at every line break Unicode names; the
// whole text when there is none.
std::string firstLine(const std::string& text) {
    static const std::string_view breaks[] = {"\n",       "\v",           "\f",          "\r",
                                              "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.size(), width = 0;
        for (auto mark : breaks) {
            size_t at = text.find(mark, start);
            if (at < end) end = at, width = mark.size();
        }
        if (end > start) return text.substr(start, end - start);
        start = end + width;
    }
    return text;
}

// Whether `file` sits directly in `folder`, by their names alone.
bool directlyIn(const std::filesystem::path& file, const std::filesystem::path& folder) {
    return (file.parent_path() / "").lexically_normal() == (folder / "").lexically_normal();
}

// Makes `folder` and each missing one above it owner-only, as on a fresh
// home without Downloads; folders that exist keep their mode.
bool makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path at;
    for (const auto& part : folder) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int64_t nanosOf(const struct timespec& t) {
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Offers one device may have open at once in answer to its resume requests:
// the payload ports are few, and the user's own sends need them too.
constexpr size_t kResumesPerDevice = 4;

// Whether the open file is the one a record was made for: the same file
// system and inode. The same file edited since still starts over from its
// first byte (its size and time tell); records made before files were told
// apart by identity go by size and time alone.
bool sameFile(const TransferStore::Offered& record, const struct stat& info) {
    if (!record.device || !record.inode) return true;
    return S_ISREG(info.st_mode) && *record.device == static_cast<int64_t>(info.st_dev) &&
           *record.inode == static_cast<int64_t>(info.st_ino);
}

}  // namespace

// One incoming file while it moves.
struct SharePlugin::Receipt {
    Receipt(int64_t total, int64_t done) : progress(total, done) {}
    std::string key;
    std::optional<std::string> transferId;
    std::filesystem::path file;
    int fd = -1;
    std::shared_ptr<Device> device;
    std::string deviceName;
    int64_t total = 0;
    Activity entry;
    TransferProgress progress;
    std::atomic<bool> finished{false};
};

// One try at sending a file; a resume makes a new one under the same id.
struct SharePlugin::Attempt {
    Attempt(int64_t total, int64_t done) : progress(total, done) {}
    uint64_t number = 0;
    std::string id;
    std::optional<std::string> pontDropId;
    std::string deviceId;
    std::string deviceName;
    Activity entry;
    std::function<void(int64_t)> onBytes;
    Done onDone;
    TransferProgress progress;
    std::atomic<bool> finished{false};
    // Set when this attempt starts a changed source over: the source's size
    // and time now, recorded only once the receiver fetches bytes of this
    // attempt, as only then has it set its old bytes aside.
    struct Source {
        int64_t size = 0;
        int64_t modifiedNanos = 0;
    };
    std::optional<Source> renewal;
    std::atomic<bool> renewed{false};
    // The device's link dropped: the entry shows the send stopped until its
    // device is back and bytes move again.
    std::atomic<bool> held{false};
    // Its offer (empty until it listens), under offerLock, and whether the
    // receiver has fetched any of it: an offer nobody fetched can be
    // withdrawn.
    mutable std::mutex offerLock;
    PayloadOffer offer;
    std::atomic<bool> moving{false};
    // Whose link tells, when the transfer fails, whether the receiver was
    // still there.
    std::weak_ptr<Device> device;
};

const PacketTypeSet& SharePlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::shareRequest),
                                                  std::string(PacketType::shareResume)};
    return types;
}

void SharePlugin::report(const Activity& activity) const {
    if (onActivity) onActivity(activity);
}

void SharePlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    if (auto request = Share::resumeRequest(packet)) {
        resume(request->transferId, request->offset, from);
        return;
    }
    auto share = Share::fromPacket(packet);
    if (!share) return;
    if (auto file = share->asFile())
        receive(packet, file->name, file->size, file->transferId, file->offset, from);
    else if (auto link = share->asLink())
        open(link->url, from);
    else if (auto text = share->asText())
        paste(text->text, from);
}

// ---------------------------------------------------------------- receiving

void SharePlugin::receive(const NetworkPacket& packet, const std::string& name, int64_t size,
                          std::optional<std::string> transferId, int64_t offset,
                          const std::shared_ptr<Device>& from) {
    // A guest's file never resumes, so its id means nothing here.
    if (!from->isPaired()) transferId.reset();
    auto refuse = [&] { report(newEntry(Activity::Kind::failed, name, kCouldNotSave, now())); };
    if (size < 0 || offset < 0 || offset > std::numeric_limits<int64_t>::max() - size)
        return refuse();
    const int64_t total = offset + size;
    if (transferId) {
        // Two writers on one file would interleave their bytes.
        bool busy = false;
        {
            std::lock_guard guard(lock);
            busy = !receiving_.emplace(*transferId, false).second;
        }
        if (busy) return refuse();
    }
    auto release = [&] {
        if (!transferId) return;
        std::lock_guard guard(lock);
        receiving_.erase(*transferId);
    };

    std::optional<TransferStore::Partial> record;
    if (transferId) {
        auto table = store->partial();
        auto found = table.find(*transferId);
        if (found != table.end() && found->second.deviceId == from->id()) record = found->second;
    }
    std::filesystem::path file;
    int fd = -1;
    // The partial continues only when it holds exactly what came before
    // and the whole is what the record expects.
    if (record && record->total == total) {
        fd = openForAppend(record->path, offset);
        if (fd >= 0) file = record->path;
    }
    if (fd < 0) {
        if (offset != 0) return release(), refuse();
        std::optional<std::pair<std::filesystem::path, int>> reserved;
        {
            std::lock_guard guard(lock);
            reserved = reserveFile(Share::safeName(name));
        }
        if (!reserved) return release(), refuse();
        std::tie(file, fd) = *reserved;
        // The partial the record named is superseded (unless it was gone
        // and its name was just taken again).
        if (record && record->path != file.string()) deleteInFolder(record->path);
    }

    auto receipt = std::make_shared<Receipt>(total, offset);
    receipt->key = transferId ? *transferId : Activity::newId();
    receipt->transferId = transferId;
    receipt->file = file;
    receipt->fd = fd;
    receipt->device = from;
    receipt->deviceName = from->name();
    receipt->total = total;
    {
        std::lock_guard guard(lock);
        auto found = activities.find(receipt->key);
        Activity entry = found != activities.end() ? found->second
                                                   : newEntry(Activity::Kind::receiving,
                                                              file.filename().string(), "", now());
        entry.kind = Activity::Kind::receiving;
        entry.url.clear();
        entry.canTryAgain = false;
        entry.detail = std::string(record ? "Resuming" : "Receiving") + " from " + from->name();
        activities[receipt->key] = entry;
        receipt->entry = entry;
    }
    report(receipt->entry);
    if (transferId)
        store->setPartial(*transferId,
                          TransferStore::Partial{file.string(), from->id(), from->name(), total,
                                                 now() + kResumeWindow});

    std::weak_ptr<SharePlugin> weak = weak_from_this();
    auto onProgress = [weak, receipt](int64_t bytes) {
        auto snapshot = receipt->progress.advance(bytes);
        auto self = weak.lock();
        if (!snapshot || !self) return;
        Activity entry = receipt->entry;
        entry.progress = snapshot;
        {
            std::lock_guard guard(self->lock);
            if (receipt->finished) return;
            self->activities[receipt->key] = entry;
        }
        self->report(entry);
    };
    auto onDone = [weak, receipt](Result<void> outcome) {
        if (auto self = weak.lock()) {
            self->finishReceive(receipt,
                                outcome ? std::nullopt : std::optional(std::move(outcome).error()));
        } else if (!receipt->finished.exchange(true)) {
            ::close(receipt->fd);
        }
    };
    try {
        from->receivePayload(packet, fd, onProgress, onDone);
    } catch (const ProtocolError& error) {
        finishReceive(receipt, error);
    }
}

int SharePlugin::openForAppend(const std::filesystem::path& file, int64_t offset) const {
    // Only a regular file directly in the folder, never through a link.
    if (!directlyIn(file, folder)) return -1;
    int fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    off_t end = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || int64_t(end) != offset) {
        ::close(fd);
        return -1;
    }
    if (info.st_mode & 0111) ::fchmod(fd, info.st_mode & 0666);  // received files never run
    return fd;
}

std::optional<std::pair<std::filesystem::path, int>> SharePlugin::reserveFile(
    const std::string& safeName) {
    std::filesystem::path name(safeName);
    std::string extension = name.has_extension() ? name.extension().string().substr(1) : "";
    std::string base = name.has_extension() ? name.stem().string() : safeName;
    if (!makeFolders(folder)) return std::nullopt;
    for (uint64_t n = 1;; ++n) {
        std::string candidate = n > 1 ? numberedName(base, extension, n) : safeName;
        auto path = folder / candidate;
        // Made here and now, so nothing already at the name (a file, a
        // dangling or outward link) is ever written through.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{path, fd};
        if (errno != EEXIST) return std::nullopt;
    }
}

std::optional<std::string> SharePlugin::whyNotSaved(const ProtocolError& error) {
    auto number = error.fileError();
    if (!number) return std::nullopt;
    if (*number == ENOSPC || *number == EDQUOT) return "Downloads is full";
    return "couldn't write to Downloads: " + error.description();
}

void SharePlugin::finishReceive(const std::shared_ptr<Receipt>& receipt,
                                const std::optional<ProtocolError>& error) {
    if (receipt->finished.exchange(true)) return;
    ::close(receipt->fd);
    Activity entry = receipt->entry;
    entry.date = now();
    entry.progress.reset();
    const auto& name = receipt->deviceName;
    const bool ok = !error;
    const auto why = error ? whyNotSaved(*error) : std::nullopt;
    bool paused = !ok && receipt->transferId;
    if (paused) {
        entry.kind = Activity::Kind::failed;
        entry.detail = why ? "Paused · " + *why : pausedDetail(name);
    } else if (!ok) {
        deleteInFolder(receipt->file.string());
        entry.kind = Activity::Kind::failed;
        entry.detail = "Transfer from " + name + " stopped" + (why ? " · " + *why : "");
    } else {
        entry.kind = Activity::Kind::received;
        entry.url = fileUrl(receipt->file);
        entry.detail = "Received · " + Bytes::count(receipt->total);
        if (receipt->transferId) store->setPartial(*receipt->transferId, std::nullopt);
    }
    bool askNow = false;
    std::shared_ptr<Device> current;
    {
        std::lock_guard guard(lock);
        if (receipt->transferId) {
            auto running = receiving_.find(*receipt->transferId);
            askNow = running != receiving_.end() && running->second;
        }
        // While its sender stays connected nothing else resumes it (a
        // device that came back is asked below); checked under the lock, as
        // a drop clears the offer under it.
        entry.canTryAgain = paused && !askNow && linkOpen(receipt->device);
        if (paused)
            activities[receipt->key] = entry;
        else
            activities.erase(receipt->key);
        if (receipt->transferId) {
            receiving_.erase(*receipt->transferId);
            auto found = paired_.find(receipt->device->id());
            if (found != paired_.end()) current = found->second.lock();
        }
    }
    report(entry);
    if (ok && onFileReceived) onFileReceived(receipt->file, receipt->device);
    if (why && onNotSaved) onNotSaved(entry.title, receipt->device, *why);
    // The device came back while this attempt was still running: its
    // request to continue was held until now.
    if (paused && askNow && current && current->isPaired() && current->link()->isOpen()) {
        auto table = store->partial();
        auto found = table.find(*receipt->transferId);
        if (found != table.end()) askToResume(current, found->first, found->second);
    }
}

void SharePlugin::onPaired(const std::shared_ptr<Device>& device) {
    {
        std::lock_guard guard(lock);
        paired_[device->id()] = device;
        // Sends held when its link dropped show their progress again as
        // soon as their bytes move.
        for (const auto& [id, weak] : sending_)
            if (auto attempt = weak.lock(); attempt && attempt->deviceId == device->id())
                attempt->held = false;
    }
    for (const auto& [id, record] : store->partial()) {
        if (record.deviceId != device->id()) continue;
        {
            // A receive still running may be an old attempt on a dead
            // connection; ask once it has ended.
            std::lock_guard guard(lock);
            auto running = receiving_.find(id);
            if (running != receiving_.end()) {
                running->second = true;
                continue;
            }
        }
        askToResume(device, id, record);
    }
}

void SharePlugin::onDisconnected(const std::string& deviceId) {
    // Its paused receives and the sends it did not save now wait for it to
    // come back.
    std::set<std::string> pausedHere;
    for (const auto& [id, record] : store->partial())
        if (record.deviceId == deviceId) pausedHere.insert(id);
    std::vector<Activity> changed;
    {
        std::lock_guard guard(lock);
        for (const auto& id : pausedHere) {
            auto found = activities.find(id);
            if (found == activities.end() || !found->second.canTryAgain) continue;
            found->second.canTryAgain = false;
            changed.push_back(found->second);
        }
        for (auto it = notSaved_.begin(); it != notSaved_.end();) {
            auto found = activities.find(it->first);
            if (it->second.id != deviceId || found == activities.end()) {
                ++it;
                continue;
            }
            found->second.detail = stoppedDetail(it->second.name);
            changed.push_back(found->second);
            it = notSaved_.erase(it);
        }
        for (const auto& [id, weak] : sending_) {
            auto attempt = weak.lock();
            if (!attempt || attempt->deviceId != deviceId || attempt->pontDropId ||
                attempt->finished)
                continue;
            attempt->held = true;
            Activity entry = attempt->entry;
            entry.kind = Activity::Kind::failed;
            entry.detail = stoppedDetail(attempt->deviceName);
            entry.progress.reset();
            activities[id] = entry;
            changed.push_back(entry);
        }
    }
    for (const auto& entry : changed) report(entry);
}

void SharePlugin::tryAgain(const std::string& entryId) {
    std::string key;
    Activity changed;
    {
        std::lock_guard guard(lock);
        auto found = std::find_if(activities.begin(), activities.end(), [&](const auto& entry) {
            return entry.second.id == entryId && entry.second.canTryAgain;
        });
        if (found == activities.end() || receiving_.contains(found->first)) return;
        // Asked once: a second request would start a second offer beside
        // the first.
        found->second.canTryAgain = false;
        key = found->first;
        changed = found->second;
    }
    report(changed);
    auto table = store->partial();
    auto record = table.find(key);
    if (record == table.end()) return;
    std::shared_ptr<Device> device;
    {
        std::lock_guard guard(lock);
        auto found = paired_.find(record->second.deviceId);
        if (found != paired_.end()) device = found->second.lock();
    }
    if (device && device->isPaired() && linkOpen(device)) askToResume(device, key, record->second);
}

void SharePlugin::askToResume(const std::shared_ptr<Device>& device, const std::string& transferId,
                              const TransferStore::Partial& record) {
    struct stat info {};
    int64_t have = 0;
    if (::lstat(record.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) have = info.st_size;
    device->send(Share::resumePacket(transferId, have));
}

void SharePlugin::open(const std::string& link, const std::shared_ptr<Device>& from) {
    auto url = Url::parse(link);
    if (!url || (url->scheme != "http" && url->scheme != "https")) return paste(link, from);
    auto address = url->absolute;
    auto openIt = [workspace = surroundings.workspace, address] {
        if (workspace) workspace->open(address);
    };
    if (surroundings.main)
        surroundings.main->post(openIt);
    else
        openIt();
    auto entry = newEntry(Activity::Kind::link, url->host.empty() ? link : url->host,
                          "Opened from " + from->name(), now());
    entry.url = address;
    report(entry);
}

void SharePlugin::paste(const std::string& text, const std::shared_ptr<Device>& from) {
    auto putIt = [pasteboard = surroundings.pasteboard, text] {
        if (pasteboard) pasteboard->setString(text);
    };
    if (surroundings.main)
        surroundings.main->post(putIt);
    else
        putIt();
    report(newEntry(Activity::Kind::text, "\u201c" + firstLine(text) + "\u201d",
                    "Copied from " + from->name(), now()));
}

// ---------------------------------------------------------------- sending

void SharePlugin::send(const std::filesystem::path& file, const std::shared_ptr<Device>& to,
                       const std::optional<std::string>& pontDropId,
                       std::function<void(int64_t)> onBytes, Done onDone) {
    const auto& name = to->name();
    auto entry =
        newEntry(Activity::Kind::sending, file.filename().string(), "Sending to " + name, now());
    const auto id = entry.id;
    {
        std::lock_guard guard(lock);
        activities[id] = entry;
    }
    report(entry);
    if (!pontDropId) {
        // Only the records go: restore alone deletes expired partial files,
        // so a send never pulls a file from under a receive still writing it.
        store->removeExpired(now());
        TransferStore::Offered record{file.string(),         to->id(),     name,
                                      now() + kResumeWindow, std::nullopt, std::nullopt};
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0) {
            record.size = info.st_size;
            record.modifiedNanos = nanosOf(info.st_mtim);
            record.device = static_cast<int64_t>(info.st_dev);
            record.inode = static_cast<int64_t>(info.st_ino);
            // A resume opens the path without following a link: the file
            // the user chose through one is recorded where it really is.
            struct stat entry {};
            std::error_code ec;
            if (::lstat(file.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))
                if (auto real = std::filesystem::canonical(file, ec); !ec) record.path = real;
        }
        store->setOffered(id, record);
    }
    offer(file, id, pontDropId, 0, to, entry, std::move(onBytes), std::move(onDone));
}

void SharePlugin::offer(const std::filesystem::path& file, const std::string& id,
                        const std::optional<std::string>& pontDropId, int64_t offset,
                        const std::shared_ptr<Device>& to, const Activity& activity,
                        std::function<void(int64_t)> onBytes, Done onDone) {
    offerFile(file, id, pontDropId, offset, to, activity, std::move(onBytes), std::move(onDone),
              false);
}

void SharePlugin::offerFile(const std::filesystem::path& file, const std::string& id,
                            const std::optional<std::string>& pontDropId, int64_t offset,
                            const std::shared_ptr<Device>& to, const Activity& activity,
                            std::function<void(int64_t)> onBytes, Done onDone, bool resuming) {
    // What a device asks for again is the file that was offered, never
    // what a link now at its path points to. Records made before files were
    // told apart by identity keep following the path.
    bool byIdentity = false;
    if (resuming && !pontDropId) {
        auto table = store->offered();
        auto record = table.find(id);
        byIdentity = record != table.end() && record->second.device && record->second.inode;
    }
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | (byIdentity ? O_NOFOLLOW : 0));
    bool anotherFile = byIdentity && fd < 0 && errno == ELOOP;
    struct stat info {};
    bool readable = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const int64_t size = readable ? info.st_size : 0;
    int64_t start = std::clamp<int64_t>(offset, 0, size);

    std::optional<Attempt::Source> renewal;
    if (readable && !pontDropId) {
        // A source changed since the bytes the receiver holds were sent
        // would be spliced: start over under the same id instead. The record
        // keeps the old state until the receiver fetches this restart; a
        // request it sent from its old bytes meanwhile (or after this offer
        // was lost with the link) must start over too.
        const int64_t modified = nanosOf(info.st_mtim);
        auto table = store->offered();
        auto record = table.find(id);
        bool same = record != table.end() && record->second.size == size &&
                    record->second.modifiedNanos == modified;
        if (!same) start = 0;
        if (!same && record != table.end()) renewal = Attempt::Source{size, modified};
        anotherFile |= resuming && record != table.end() && !sameFile(record->second, info);
    }

    auto attempt = std::make_shared<Attempt>(size, start);
    attempt->renewal = std::move(renewal);
    attempt->id = id;
    attempt->pontDropId = pontDropId;
    attempt->deviceId = to->id();
    attempt->deviceName = to->name();
    attempt->device = to;
    attempt->entry = activity;
    attempt->onBytes = std::move(onBytes);
    attempt->onDone = std::move(onDone);
    std::shared_ptr<Attempt> replaced;
    {
        std::lock_guard guard(lock);
        attempt->number = ++attempts_;
        latestAttempt_[id] = attempt->number;
        if (auto previous = sending_.find(id); resuming && previous != sending_.end())
            replaced = previous->second.lock();
        sending_[id] = attempt;
        if (auto asked = resuming_.find(id); resuming && asked != resuming_.end())
            asked->second.attempt = attempt->number;
    }
    // The request replaces an offer of this transfer nobody fetched: its
    // port goes back, so one device's requests never hold more than one
    // offer per transfer.
    if (replaced) withdraw(*replaced);
    if (!readable || anotherFile) {
        if (fd >= 0) ::close(fd);
        // A missing file may come back; another file at the path never
        // becomes the one offered.
        return finishSend(attempt, "could not open " + file.filename().string(),
                          anotherFile ? Failure::final : Failure::other);
    }
    if (::lseek(fd, start, SEEK_SET) < 0) {
        std::string error = std::strerror(errno);
        ::close(fd);
        return finishSend(attempt, error);
    }
    auto name = file.filename().string();
    int64_t modifiedMillis = int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    auto packet = pontDropId ? PontDrop::file(*pontDropId, PontDrop::Item{name, size})
                             : Share::filePacket(name, size, modifiedMillis, id, start);

    std::weak_ptr<SharePlugin> weak = weak_from_this();
    auto progress = [weak, attempt](int64_t bytes) {
        attempt->moving = true;
        if (attempt->onBytes) attempt->onBytes(bytes);
        auto snapshot = attempt->progress.advance(bytes);
        auto self = weak.lock();
        if (self && attempt->renewal && !attempt->renewed.exchange(true)) self->renew(*attempt);
        // Bytes still leaving into the socket's buffers after the link
        // dropped do not bring back a rate nobody is receiving at.
        if (!snapshot || !self || attempt->held) return;
        Activity entry = attempt->entry;
        entry.progress = snapshot;
        {
            std::lock_guard guard(self->lock);
            auto latest = self->latestAttempt_.find(attempt->id);
            if (attempt->finished || latest == self->latestAttempt_.end() ||
                latest->second != attempt->number)
                return;
            self->activities[attempt->id] = entry;
        }
        self->report(entry);
    };
    auto completion = [weak, attempt](Result<void> outcome) {
        std::optional<std::string> error;
        if (!outcome) error = outcome.error().description();
        // Only a receiver that ended the connection without the whole file
        // dropped it; anything else (nobody fetched, the network) may
        // still resume once the device is back.
        const auto failure =
            !outcome && outcome.error().receiverEnded() ? Failure::receiver : Failure::other;
        if (auto self = weak.lock())
            self->finishSend(attempt, error, failure);
        else if (!attempt->finished.exchange(true) && attempt->onDone)
            attempt->onDone(error);
    };
    // On true the offer owns the descriptor; on false it stays ours, and
    // the send ends here as broken (once, also when the completion already
    // reported a bind error).
    PayloadOffer offer;
    if (!to->sendWithPayload(packet, size - start, fd, progress, completion, &offer)) {
        ::close(fd);
        return finishSend(attempt, "the device took no payload");
    }
    {
        std::lock_guard guard(attempt->offerLock);
        attempt->offer = offer;
    }
    // A request that came in meanwhile replaced this attempt before it knew
    // its offer.
    if (!isLatest(*attempt)) withdraw(*attempt);
}

void SharePlugin::withdraw(const Attempt& attempt) {
    if (attempt.moving || attempt.finished) return;
    PayloadOffer offer;
    {
        std::lock_guard guard(attempt.offerLock);
        offer = attempt.offer;
    }
    if (!offer) return;
    // By the offer itself: once fetched, its port may be another send's.
    if (auto device = attempt.device.lock()) device->withdrawPayload(offer);
}

void SharePlugin::renew(const Attempt& attempt) {
    // Only while the transfer is still on record: a finished or forgotten
    // one stays gone.
    auto table = store->offered();
    auto record = table.find(attempt.id);
    if (record == table.end()) return;
    auto renewed = record->second;
    renewed.size = attempt.renewal->size;
    renewed.modifiedNanos = attempt.renewal->modifiedNanos;
    store->setOffered(attempt.id, renewed);
}

bool SharePlugin::isLatest(const Attempt& attempt) {
    std::lock_guard guard(lock);
    auto latest = latestAttempt_.find(attempt.id);
    return latest != latestAttempt_.end() && latest->second == attempt.number;
}

void SharePlugin::finishSend(const std::shared_ptr<Attempt>& attempt,
                             const std::optional<std::string>& error, Failure failure) {
    if (attempt->finished.exchange(true)) return;
    // A later attempt of the same transfer owns its entry and record now.
    if (!isLatest(*attempt)) return;
    Activity entry = attempt->entry;
    entry.date = now();
    entry.progress.reset();
    const auto& name = attempt->deviceName;
    bool stopped = error && !attempt->pontDropId && failure != Failure::final;
    if (stopped) {
        entry.kind = Activity::Kind::failed;
        entry.detail = stoppedDetail(name);
    } else {
        entry.kind = error ? Activity::Kind::failed : Activity::Kind::sent;
        entry.detail = (error ? "Couldn't finish sending to " : "Sent to ") + name;
        store->setOffered(attempt->id, std::nullopt);
    }
    // Held here, so the device is never let go under the lock.
    const auto device = attempt->device.lock();
    {
        std::lock_guard guard(lock);
        auto latest = latestAttempt_.find(attempt->id);
        if (latest == latestAttempt_.end() || latest->second != attempt->number) return;
        latestAttempt_.erase(latest);
        sending_.erase(attempt->id);
        notSaved_.erase(attempt->id);
        resuming_.erase(attempt->id);
        // The receiver dropped it with its link up: it did not keep the
        // file. Read under the lock, as a drop of the link turns the entry
        // back to waiting for a reconnect under it.
        if (stopped && failure == Failure::receiver && linkOpen(device)) {
            entry.detail = notSavedDetail(name);
            notSaved_[attempt->id] = {attempt->deviceId, name};
        }
        if (stopped)
            activities[attempt->id] = entry;
        else
            activities.erase(attempt->id);
    }
    report(entry);
    if (attempt->onDone) attempt->onDone(error);
}

void SharePlugin::resume(const std::string& transferId, int64_t offset,
                         const std::shared_ptr<Device>& to) {
    if (!to->isPaired()) return;
    auto table = store->offered();
    auto record = table.find(transferId);
    if (record == table.end() || record->second.deviceId != to->id()) return;
    std::filesystem::path file = record->second.path;
    Activity entry;
    {
        std::lock_guard guard(lock);
        if (!mayResume(transferId, to)) return;
        resuming_[transferId] = Resuming{to->id(), 0};
        auto found = activities.find(transferId);
        entry = found != activities.end()
                    ? found->second
                    : newEntry(Activity::Kind::sending, file.filename().string(), "", now());
        entry.kind = Activity::Kind::sending;
        entry.detail = "Resuming to " + to->name();
        entry.progress.reset();
        activities[transferId] = entry;
        notSaved_.erase(transferId);
    }
    report(entry);
    std::weak_ptr<SharePlugin> weak = weak_from_this();
    surroundings.workers->submit([weak, file, transferId, offset, to, entry] {
        if (auto self = weak.lock())
            self->offerFile(file, transferId, std::nullopt, offset, to, entry, nullptr, nullptr,
                            true);
    });
}

bool SharePlugin::mayResume(const std::string& id, const std::shared_ptr<Device>& to) {
    const auto& deviceId = to->id();
    // One offer per transfer. A request while one is being started is
    // dropped; one while the bytes move too, unless they move on an earlier
    // connection, which will not carry them to the device. An offer nobody
    // fetched is replaced (the new attempt withdraws it).
    auto asked = resuming_.find(id);
    if (asked != resuming_.end() && asked->second.attempt == 0) return false;
    auto running = sending_.find(id);
    auto attempt = running != sending_.end() ? running->second.lock() : nullptr;
    if (attempt && !attempt->finished && attempt->moving && attempt->device.lock() == to)
        return false;
    size_t open = 0;
    for (const auto& [other, resuming] : resuming_)
        if (other != id && resuming.deviceId == deviceId) ++open;
    return open < kResumesPerDevice;
}

// ---------------------------------------------------------------- restoring and clearing

void SharePlugin::restore() {
    for (const auto& expired : store->removeExpired(now())) deleteInFolder(expired.path);
    auto restoreEntry = [this](const std::string& id, const std::string& path, std::string detail) {
        auto entry =
            newEntry(Activity::Kind::failed, std::filesystem::path(path).filename().string(),
                     std::move(detail), now());
        {
            std::lock_guard guard(lock);
            activities[id] = entry;
        }
        report(entry);
    };
    for (const auto& [id, record] : store->partial())
        restoreEntry(id, record.path, pausedDetail(record.deviceName));
    for (const auto& [id, record] : store->offered())
        restoreEntry(id, record.path, stoppedDetail(record.deviceName));
}

void SharePlugin::forgetUnfinished() {
    std::set<std::string> running;
    {
        std::lock_guard guard(lock);
        for (const auto& [key, entry] : activities)
            if (entry.isUnderWay()) running.insert(key);
    }
    for (const auto& [id, record] : store->partial()) {
        if (running.contains(id)) continue;
        store->setPartial(id, std::nullopt);
        deleteInFolder(record.path);
    }
    for (const auto& [id, record] : store->offered())
        if (!running.contains(id)) store->setOffered(id, std::nullopt);
    std::lock_guard guard(lock);
    std::erase_if(activities, [&](const auto& entry) { return !running.contains(entry.first); });
    std::erase_if(notSaved_, [&](const auto& entry) { return !running.contains(entry.first); });
}

void SharePlugin::deleteInFolder(const std::string& path) const {
    std::filesystem::path file(path);
    if (!directlyIn(file, folder)) return;
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    ::unlink(file.c_str());
}

}  // namespace pontil
