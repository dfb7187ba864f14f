#include "Pontil/share/SharePlugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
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
#include "PontilKit/link/PayloadTransfer.h"
#include "PontilKit/link/TransferProgress.h"
#include "PontilKit/messages/PontDrop.h"
#include "PontilKit/messages/Share.h"
#include "PontilKit/tv/Url.h"

namespace pontil {

namespace {

constexpr const char* kCouldNotSave = "We couldn't save it to Downloads";
// A paused receive whose partial file is no longer the one it wrote (the
// user put another file of that name there): nothing is added to, deleted
// or asked for on that file.
constexpr const char* kPartialGone = "Stopped · the partial file is gone";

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
std::string notKeptDetail(const std::string& device) {
    return "Stopped · " + device + " didn't keep it";
}

// The receiver came back and asked for nothing of it: it holds none of it.
std::string unaskedDetail(const std::string& device) {
    return "Stopped · " + device + " didn't ask for the rest";
}

// A paused receive whose sender is connected asks it again by itself.
std::string askingDetail(const std::string& device) {
    return "Paused · asks " + device + " again shortly";
}

// A paused receive nothing asks for again by itself.
constexpr const char* kYouTryAgain = "Paused · resumes when you try again";

// The receiver stopped taking the bytes, or its connection broke, while its
// link stayed up: it asks for the rest when its user tries again (or when
// it reconnects, which the row says once the link drops).
std::string triesAgainDetail(const std::string& device) {
    return "Stopped · resumes when " + device + " tries again";
}

// No payload port can be bound for a lasting reason (the system's words).
std::string unboundDetail(const std::string& reason) {
    return "Stopped · couldn't open a port: " + reason;
}

// Every payload port is taken: the send starts as soon as one is free.
std::string waitingDetail(const std::string& device) {
    return "Waiting to send to " + device;
}

// Whether the device's link is up; an atomic read, so it may be asked
// under the plugin's lock.
bool linkOpen(const std::shared_ptr<Device>& device) {
    return device && device->link() && device->link()->isOpen();
}

// Whether `held` names the device `device`, without taking a reference under
// the plugin's lock (a device let go there would end under it).
bool sameDevice(const std::weak_ptr<Device>& held, const std::shared_ptr<Device>& device) {
    return !held.owner_before(device) && !device.owner_before(held) && !held.expired();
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

// Offers one device may have open at once in answer to its resume requests:
// the payload ports are few, and the user's own sends need them too.
constexpr size_t kResumesPerDevice = 4;

// What the kernel says of an open file, through its descriptor.
struct Seen {
    bool regular = false;
    int64_t device = 0;
    int64_t inode = 0;
    std::optional<int64_t> birthNanos;
    int64_t size = 0;
    int64_t modifiedNanos = 0;
};

int64_t nanosOf(const struct statx_timestamp& t) {
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::optional<Seen> look(int fd) {
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;
    Seen seen;
    seen.regular = S_ISREG(info.stx_mode);
    seen.device = static_cast<int64_t>(makedev(info.stx_dev_major, info.stx_dev_minor));
    seen.inode = static_cast<int64_t>(info.stx_ino);
    if (info.stx_mask & STATX_BTIME) seen.birthNanos = nanosOf(info.stx_btime);
    seen.size = static_cast<int64_t>(info.stx_size);
    seen.modifiedNanos = nanosOf(info.stx_mtime);
    return seen;
}

// Whether the open file is the one a record was made for: the same file
// system and inode, born at the same time where the file system keeps
// birth times, else still of the recorded size and time (a freed inode
// number is soon given to a new file).
template <typename Record>
bool sameIdentity(const Record& record, const Seen& seen) {
    if (!seen.regular || record.device != seen.device || record.inode != seen.inode) return false;
    if (record.birthNanos) return record.birthNanos == seen.birthNanos;
    return record.size == seen.size && record.modifiedNanos == seen.modifiedNanos;
}

// The same for the file offered. The same file edited since still starts
// over from its first byte where birth times tell it apart (its size and
// time tell it was edited); records made before files were told apart by
// identity go by size and time alone.
bool sameFile(const TransferStore::Offered& record, const Seen& seen) {
    if (!record.device || !record.inode) return true;
    return sameIdentity(record, seen);
}

// What a received file's name holds now: the file open as `fd`, nothing,
// or another file.
enum class AtName { ours, missing, another };
AtName atName(int fd, const std::filesystem::path& name) {
    struct stat open {
    }, named{};
    if (::fstat(fd, &open) != 0) return AtName::another;
    if (::lstat(name.c_str(), &named) != 0)
        return errno == ENOENT ? AtName::missing : AtName::another;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino ? AtName::ours
                                                                      : AtName::another;
}

void noteIdentity(TransferStore::Partial& record, const Seen& seen) {
    record.device = seen.device;
    record.inode = seen.inode;
    record.birthNanos = seen.birthNanos;
    record.size = seen.size;
    record.modifiedNanos = seen.modifiedNanos;
}

}  // namespace

// One incoming file while it moves.
struct SharePlugin::Receipt {
    Receipt(int64_t total, int64_t done) : progress(total, done) {}
    std::string key;
    std::optional<std::string> transferId;
    std::filesystem::path file;
    int fd = -1;
    // Its record as this attempt wrote it, with the file's identity.
    TransferStore::Partial record;
    std::shared_ptr<Device> device;
    std::string deviceName;
    int64_t total = 0;
    Activity entry;
    TransferProgress progress;
    std::atomic<bool> finished{false};
    // Every byte came, but the name no longer held the file they went into:
    // the sender was told the file was not kept.
    std::atomic<bool> lost{false};
    std::atomic<bool> gotBytes{false};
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
    // It answers the device's request to resume.
    bool resuming = false;
    // While its offer is being made: an outcome that came meanwhile (a bind
    // error, or an end reported early), under `offering`.
    std::mutex offering;
    bool binding = false;
    std::optional<std::pair<std::optional<std::string>, Failure>> early;
    bool portsTaken = false;                              // the early outcome: every port was taken
    std::optional<std::chrono::milliseconds> portFreeIn;  // and when one may be free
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
        record = store->partialRecord(*transferId);
        if (record && record->deviceId != from->id()) record.reset();
    }
    std::filesystem::path file;
    int fd = -1;
    // The partial continues only when it holds exactly what came before
    // and the whole is what the record expects.
    if (record && record->total == total) {
        fd = openForAppend(*record, offset);
        if (fd >= 0) file = record->path;
    }
    if (fd < 0) {
        if (offset != 0) return release(), refuse();
        std::optional<std::pair<std::filesystem::path, int>> reserved;
        {
            std::lock_guard guard(lock);
            // The partial the record named is superseded: it goes first, so
            // the transfer starts over under the name its first receive
            // took, not a numbered copy beside it. A file of the user's now
            // at its name stays.
            if (record) removePartial(*record);
            reserved = reserveFile(Share::safeName(name));
        }
        if (!reserved) return release(), refuse();
        std::tie(file, fd) = *reserved;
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
    receipt->record = TransferStore::Partial{file.string(), from->id(), from->name(), total,
                                             now() + kResumeWindow};
    if (auto seen = look(fd)) noteIdentity(receipt->record, *seen);
    if (transferId) store->setPartial(*transferId, receipt->record);

    std::weak_ptr<SharePlugin> weak = weak_from_this();
    auto onProgress = [weak, receipt](int64_t bytes) {
        if (bytes > 0) receipt->gotBytes = true;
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
    // Whole bytes under another file's name are nobody's: the sender must
    // not count them delivered.
    auto kept = [receipt]() -> std::optional<ProtocolError> {
        if (atName(receipt->fd, receipt->file) == AtName::ours) return std::nullopt;
        receipt->lost = true;
        return ProtocolError("the file's name went to another file");
    };
    try {
        from->receivePayload(packet, fd, onProgress, onDone, kept);
    } catch (const ProtocolError& error) {
        finishReceive(receipt, error);
    }
}

int SharePlugin::openForAppend(const TransferStore::Partial& record, int64_t offset) const {
    auto [state, fd] = openPartial(record, O_WRONLY);
    if (state != PartialFile::ours) return -1;
    struct stat info {};
    off_t end = -1;
    if (::fstat(fd, &info) == 0) end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || int64_t(end) != offset) {
        ::close(fd);
        return -1;
    }
    if (info.st_mode & 0111) ::fchmod(fd, info.st_mode & 0666);  // received files never run
    return fd;
}

std::pair<SharePlugin::PartialFile, int> SharePlugin::openPartial(
    const TransferStore::Partial& record, int flags) const {
    // Only a regular file directly in the folder, never through a link.
    if (!directlyIn(record.path, folder)) return {PartialFile::another, -1};
    int fd = ::open(record.path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {errno == ENOENT ? PartialFile::missing : PartialFile::another, -1};
    // A record kept before files were told apart cannot tell its file from
    // the user's: it counts as another.
    auto seen = look(fd);
    if (record.device && record.inode && seen && sameIdentity(record, *seen))
        return {PartialFile::ours, fd};
    ::close(fd);
    // Without the file's identity, or on the same inode where no birth time
    // tells a new file from ours grown after its record (a kill mid-write),
    // nothing says whose it is.
    if (seen && seen->regular &&
        (!record.device || !record.inode ||
         (*record.device == seen->device && *record.inode == seen->inode && !record.birthNanos)))
        return {PartialFile::unknown, -1};
    return {PartialFile::another, -1};
}

void SharePlugin::removePartial(const TransferStore::Partial& record) const {
    auto [state, fd] = openPartial(record, O_RDONLY);
    if (state == PartialFile::unknown) setAside(record);
    if (state != PartialFile::ours) return;
    // Right after the descriptor showed the name still holds our file.
    ::unlink(record.path.c_str());
    ::close(fd);
}

std::optional<std::filesystem::path> SharePlugin::setAside(
    const TransferStore::Partial& record) const {
    if (!directlyIn(record.path, folder)) return std::nullopt;
    const std::filesystem::path from = record.path;
    int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat held {};
    std::optional<std::filesystem::path> moved;
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode)) {
        const std::string name = from.filename().string(), mark = ".incomplete";
        for (uint64_t n = 1; n < 1000 && !moved; ++n) {
            const auto to = from.parent_path() /
                            (n > 1 ? numberedName(name, "incomplete", n)
                                   : cutUtf8(name, SafeName::maxNameBytes - mark.size()) + mark);
            // Never over another file.
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
                if (errno == EEXIST) continue;
                break;
            }
            // The name was checked on the descriptor: another file put there
            // since goes back.
            struct stat now {};
            if (::lstat(to.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
                now.st_ino == held.st_ino)
                moved = to;
            else
                ::renameat2(AT_FDCWD, to.c_str(), AT_FDCWD, from.c_str(), RENAME_NOREPLACE);
            break;
        }
    }
    ::close(fd);
    return moved;
}

void SharePlugin::partialGone(const std::string& transferId, const TransferStore::Partial& record) {
    endPartial(transferId, record, kPartialGone);
}

void SharePlugin::partialUnknown(const std::string& transferId,
                                 const TransferStore::Partial& record) {
    // It may be our bytes cut short: never left under the final name where
    // it would pass for the whole file.
    if (auto moved = setAside(record))
        return endPartial(transferId, record,
                          "Stopped · incomplete, kept as " + moved->filename().string());
    endPartial(transferId, record, "Stopped · may be incomplete: " + record.path);
}

void SharePlugin::endPartial(const std::string& transferId, const TransferStore::Partial& record,
                             const std::string& detail) {
    store->setPartial(transferId, std::nullopt);
    Activity entry;
    {
        std::lock_guard guard(lock);
        auto found = activities.find(transferId);
        entry = found != activities.end()
                    ? found->second
                    : newEntry(Activity::Kind::failed,
                               std::filesystem::path(record.path).filename().string(), "", now());
        activities.erase(transferId);
    }
    entry.kind = Activity::Kind::failed;
    entry.detail = detail;
    entry.canTryAgain = false;
    entry.progress.reset();
    entry.date = now();
    report(entry);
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
    const bool ok = !error;
    // The bytes are the user's only while the name holds the file they went
    // into: a file moved over it took the name, and they went with the one
    // it replaced. A whole receive counts only at its own name; a cut one
    // whose name went to another file has no partial left to continue.
    const auto holding = atName(receipt->fd, receipt->file);
    if (receipt->lost || (ok ? holding != AtName::ours : holding == AtName::another)) {
        ::close(receipt->fd);
        {
            std::lock_guard guard(lock);
            if (receipt->transferId) receiving_.erase(*receipt->transferId);
        }
        return endPartial(receipt->key, receipt->record, kPartialGone);
    }
    bool paused = !ok && receipt->transferId;
    if (paused) {
        // What the file is as this attempt leaves it: where birth times are
        // not kept, its size and time are what tell it from a later file.
        if (auto seen = look(receipt->fd)) noteIdentity(receipt->record, *seen);
        // A partial the store refused (it is full) would never resume nor
        // be cleared, and would stay under the final name: it goes as a
        // receive without an id does, and any older record of it with it.
        paused = store->setPartial(*receipt->transferId, receipt->record);
        if (!paused) store->setPartial(*receipt->transferId, std::nullopt);
    }
    // Only while the name still holds the file being written. A paused
    // receive that never got a byte keeps its record and not the empty
    // file: its resume asks from the first byte and takes the name anew.
    // One Downloads refused keeps it, to hold the name until there is room.
    const auto why = error ? whyNotSaved(*error) : std::nullopt;
    struct stat written {};
    const bool empty = ::fstat(receipt->fd, &written) == 0 && written.st_size == 0;
    if (holding == AtName::ours && !ok && (!paused || (empty && !why)))
        ::unlink(receipt->file.c_str());
    ::close(receipt->fd);
    Activity entry = receipt->entry;
    entry.date = now();
    entry.progress.reset();
    const auto& name = receipt->deviceName;
    if (paused) {
        entry.kind = Activity::Kind::failed;
        entry.detail = why ? "Paused · " + *why : pausedDetail(name);
    } else if (!ok) {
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
    const bool full = error && error->fileError() &&
                      (*error->fileError() == ENOSPC || *error->fileError() == EDQUOT);
    uint64_t loop = 0;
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
        if (receipt->gotBytes || !paused) fruitless_.erase(receipt->key);
        askLoops_.erase(receipt->key);
        // It asks again by itself: at once when the break was the
        // connection's, once there is room when Downloads was full. Any
        // other write error waits for the user.
        if (entry.canTryAgain && (!why || full) && surroundings.main &&
            fruitless_[receipt->key] < kAsks)
            loop = askLoops_[receipt->key] = ++loops_;
        if (entry.canTryAgain && !why) entry.detail = loop ? askingDetail(name) : kYouTryAgain;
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
    // Due before anyone reads the row that says so.
    if (loop) askLater(receipt->key, loop, 0, full);
    report(entry);
    if (ok && onFileReceived) onFileReceived(receipt->file, receipt->device);
    if (why && onNotSaved) onNotSaved(entry.title, receipt->device, *why);
    // The device came back while this attempt was still running: its
    // request to continue was held until now.
    if (paused && askNow && current && current->isPaired() && current->link()->isOpen()) {
        if (auto record = store->partialRecord(*receipt->transferId))
            askToResume(current, *receipt->transferId, *record);
    }
}

void SharePlugin::onPaired(const std::shared_ptr<Device>& device) {
    std::vector<std::string> unstarted;
    std::vector<Waiting> parked;
    {
        std::lock_guard guard(lock);
        // This link is the one kept: requests that came on it before now are
        // answered, those of the links it won over are not.
        if (auto found = parked_.find(device->id()); found != parked_.end()) {
            for (auto& request : found->second)
                if (sameDevice(request.device, device)) parked.push_back(std::move(request));
            parked_.erase(found);
        }
        for (auto it = unstarted_.begin(); it != unstarted_.end();) {
            if (it->second != device->id()) {
                ++it;
                continue;
            }
            unstarted.push_back(it->first);
            it = unstarted_.erase(it);
        }
        paired_[device->id()] = device;
        // Sends held when its link dropped show their progress again as
        // soon as their bytes move.
        for (const auto& [id, weak] : sending_)
            if (auto attempt = weak.lock(); attempt && attempt->deviceId == device->id())
                attempt->held = false;
        // Offers it never fetched on an earlier connection went with that
        // link: they are made again on this one now, not once their old
        // offers run out (an answer to its own request it asks for again).
        for (const auto& [id, weak] : sending_) {
            auto attempt = weak.lock();
            if (!attempt || attempt->deviceId != device->id() || attempt->finished ||
                attempt->moving || attempt->pontDropId || sameDevice(attempt->device, device) ||
                (attempt->resuming && !offeredAgain_.contains(id)))
                continue;
            unstarted.push_back(id);
        }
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
    // Its stopped sends this side does not offer again are its to ask for
    // (it asks as soon as it knows the link is kept); those it does not
    // ask for, it holds nothing of.
    std::vector<std::string> stopped;
    uint64_t check = 0;
    if (surroundings.main) {
        auto offered = store->offered();
        std::lock_guard guard(lock);
        check = ++loops_;
        for (const auto& [id, record] : offered) {
            auto found = activities.find(id);
            if (record.deviceId != device->id() || found == activities.end() ||
                found->second.kind != Activity::Kind::failed || sending_.contains(id) ||
                std::find(unstarted.begin(), unstarted.end(), id) != unstarted.end())
                continue;
            awaitingAsk_[id] = check;
            stopped.push_back(id);
        }
    }
    if (!stopped.empty()) {
        std::weak_ptr<SharePlugin> weak = weak_from_this();
        surroundings.main->postAfter(kAskGrace, [weak, id = device->id(), stopped, check] {
            if (auto self = weak.lock()) self->unasked(id, stopped, check);
        });
    }
    // As if it asked for them from their first byte.
    for (const auto& id : unstarted) resume(id, 0, device, false);
    for (const auto& request : parked) resume(request.transferId, request.offset, device);
    // Its sends waiting for a port are tried again on this connection.
    portWaits().freed(device->id());
}

void SharePlugin::unasked(const std::string& deviceId, const std::vector<std::string>& ids,
                          uint64_t check) {
    auto device = connected(deviceId);
    if (!device || !device->isPaired()) return;
    const auto name = device->name();
    std::vector<Activity> changed;
    {
        std::lock_guard guard(lock);
        for (const auto& id : ids) {
            auto waiting = awaitingAsk_.find(id);
            if (waiting == awaitingAsk_.end() || waiting->second != check) continue;
            awaitingAsk_.erase(waiting);
            auto found = activities.find(id);
            if (found == activities.end() || found->second.kind != Activity::Kind::failed ||
                sending_.contains(id))
                continue;
            found->second.detail = unaskedDetail(name);
            found->second.canSendAgain = true;
            notSaved_[id] = {deviceId, name};
            changed.push_back(found->second);
        }
    }
    for (const auto& entry : changed) report(entry);
}

void SharePlugin::onDisconnected(const std::string& deviceId) {
    // Its paused receives and the sends it did not save now wait for it to
    // come back.
    std::map<std::string, std::string> pausedHere;  // id to the sender's name
    for (const auto& [id, record] : store->partial())
        if (record.deviceId == deviceId) pausedHere[id] = record.deviceName;
    std::vector<Activity> changed;
    {
        std::lock_guard guard(lock);
        // Its link is gone: it asks again when it is back.
        waitingResumes_.erase(deviceId);
        for (const auto& [id, name] : pausedHere) {
            askLoops_.erase(id);
            auto found = activities.find(id);
            if (found == activities.end() || !found->second.canTryAgain) continue;
            found->second.canTryAgain = false;
            auto& detail = found->second.detail;
            if (detail == askingDetail(name) || detail == kYouTryAgain) detail = pausedDetail(name);
            changed.push_back(found->second);
        }
        for (auto it = notSaved_.begin(); it != notSaved_.end();) {
            auto found = activities.find(it->first);
            if (it->second.id != deviceId || found == activities.end()) {
                ++it;
                continue;
            }
            found->second.detail = stoppedDetail(it->second.name);
            found->second.canSendAgain = false;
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
    // Sends waiting for a port to it end now as stopped (they are offered
    // again when it is back).
    portWaits().freed(deviceId);
}

void SharePlugin::tryAgain(const std::string& entryId) {
    std::string key;
    Activity changed;
    {
        std::lock_guard guard(lock);
        auto found = std::find_if(activities.begin(), activities.end(), [&](const auto& entry) {
            return entry.second.id == entryId &&
                   (entry.second.canTryAgain || entry.second.canSendAgain);
        });
        if (found == activities.end() || receiving_.contains(found->first) ||
            sending_.contains(found->first))
            return;
        // Asked once: a second request would start a second offer beside
        // the first.
        found->second.canTryAgain = false;
        key = found->first;
        changed = found->second;
    }
    if (changed.canSendAgain) return sendAgain(key);
    report(changed);
    auto record = store->partialRecord(key);
    if (!record) return;
    auto device = connected(record->deviceId);
    if (device && device->isPaired()) askToResume(device, key, *record);
}

std::shared_ptr<Device> SharePlugin::connected(const std::string& deviceId) {
    std::shared_ptr<Device> device;
    {
        std::lock_guard guard(lock);
        auto found = paired_.find(deviceId);
        if (found != paired_.end()) device = found->second.lock();
    }
    return linkOpen(device) ? device : nullptr;
}

void SharePlugin::sendAgain(const std::string& id) {
    auto record = store->offeredRecord(id);
    if (!record) return;
    // From the first byte, as an offer this side makes unasked: the
    // receiver kept nothing it would continue.
    auto device = connected(record->deviceId);
    if (device && device->isPaired()) resume(id, 0, device, false);
}

void SharePlugin::askLater(const std::string& key, uint64_t loop, int round, bool full) {
    std::weak_ptr<SharePlugin> weak = weak_from_this();
    const auto wait = std::chrono::milliseconds(kFirstAsk) * (int64_t(1) << std::min(round, 5));
    surroundings.main->postAfter(wait, [weak, key, loop, round, full] {
        if (auto self = weak.lock()) self->askAgain(key, loop, round, full);
    });
}

void SharePlugin::askAgain(const std::string& key, uint64_t loop, int round, bool full) {
    auto table = store->partial();
    auto record = table.find(key);
    std::shared_ptr<Device> device;  // let go outside the lock
    {
        std::lock_guard guard(lock);
        auto current = askLoops_.find(key);
        if (current == askLoops_.end() || current->second != loop) return;
        auto found = activities.find(key);
        const bool paused = record != table.end() && found != activities.end() &&
                            found->second.kind == Activity::Kind::failed &&
                            !receiving_.contains(key);
        if (paused)
            if (auto sender = paired_.find(record->second.deviceId); sender != paired_.end())
                device = sender->second.lock();
        // Gone, running, or its sender left (it asks again when back).
        if (!paused || !linkOpen(device)) {
            askLoops_.erase(current);
            return;
        }
    }
    if (full) {
        // Only once the rest fits: another ask would fill the disk again.
        struct statvfs space {};
        struct stat partial {};
        const int64_t have =
            ::stat(record->second.path.c_str(), &partial) == 0 ? partial.st_size : 0;
        const bool room = ::statvfs(folder.c_str(), &space) == 0 &&
                          __int128(space.f_bavail) * space.f_frsize >= record->second.total - have;
        if (!room) return askLater(key, loop, round + 1, true);
    }
    std::optional<Activity> gaveUp;
    {
        std::lock_guard guard(lock);
        if (fruitless_[key]++ >= kAsks) {
            askLoops_.erase(key);
            if (auto found = activities.find(key); found != activities.end()) {
                found->second.canTryAgain = true;
                found->second.detail = kYouTryAgain;
                gaveUp = found->second;
            }
        }
    }
    if (gaveUp) return report(*gaveUp);
    if (device->isPaired()) askToResume(device, key, record->second);
    askLater(key, loop, round + 1, false);
}

void SharePlugin::askToResume(const std::shared_ptr<Device>& device, const std::string& transferId,
                              const TransferStore::Partial& record) {
    // Asked from the bytes of the file this receiver wrote; from the first
    // byte when it is gone, and not at all for a file that took its name.
    auto [state, fd] = openPartial(record, O_RDONLY);
    if (state == PartialFile::another) return partialGone(transferId, record);
    if (state == PartialFile::unknown) return partialUnknown(transferId, record);
    int64_t have = 0;
    if (fd >= 0) {
        if (auto seen = look(fd)) have = seen->size;
        ::close(fd);
    }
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
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        auto seen = fd >= 0 ? look(fd) : std::nullopt;
        if (fd >= 0) ::close(fd);
        if (seen) {
            record.size = seen->size;
            record.modifiedNanos = seen->modifiedNanos;
            record.device = seen->device;
            record.inode = seen->inode;
            record.birthNanos = seen->birthNanos;
            // A resume opens the path without following a link: the file
            // the user chose through one is recorded where it really is.
            struct stat entry {};
            std::error_code ec;
            if (::lstat(file.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))
                if (auto real = std::filesystem::canonical(file, ec); !ec) record.path = real;
        }
        if (!store->setOffered(id, record)) {
            std::lock_guard guard(lock);
            unkept_.insert(id);
        }
    }
    offer(file, id, pontDropId, 0, to, entry, std::move(onBytes), std::move(onDone));
}

void SharePlugin::offer(const std::filesystem::path& file, const std::string& id,
                        const std::optional<std::string>& pontDropId, int64_t offset,
                        const std::shared_ptr<Device>& to, const Activity& activity,
                        std::function<void(int64_t)> onBytes, Done onDone) {
    offerFile(file, id, pontDropId, offset, to, activity, std::move(onBytes), std::move(onDone),
              false, std::nullopt);
}

void SharePlugin::offerFile(const std::filesystem::path& file, const std::string& id,
                            const std::optional<std::string>& pontDropId, int64_t offset,
                            const std::shared_ptr<Device>& to, const Activity& activity,
                            std::function<void(int64_t)> onBytes, Done onDone, bool resuming,
                            std::optional<uint64_t> retry) {
    // What a device asks for again, or what waited for a port, is the file
    // that was offered, never what a link now at its path points to.
    // Records made before files were told apart by identity keep following
    // the path.
    const bool again = resuming || retry;
    // Ports freed after this are news to the send, should it find none.
    const uint64_t mark = retry ? *retry : portWaits().mark(to->id());
    bool byIdentity = false;
    if (again && !pontDropId) {
        auto record = store->offeredRecord(id);
        byIdentity = record && record->device && record->inode;
    }
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | (byIdentity ? O_NOFOLLOW : 0));
    bool anotherFile = byIdentity && fd < 0 && errno == ELOOP;
    std::optional<Seen> seen = fd >= 0 ? look(fd) : std::nullopt;
    bool readable = seen && seen->regular;
    const int64_t size = readable ? seen->size : 0;
    int64_t start = std::clamp<int64_t>(offset, 0, size);

    std::optional<Attempt::Source> renewal;
    if (readable && !pontDropId) {
        // A source changed since the bytes the receiver holds were sent
        // would be spliced: start over under the same id instead. The record
        // keeps the old state until the receiver fetches this restart; a
        // request it sent from its old bytes meanwhile (or after this offer
        // was lost with the link) must start over too.
        const int64_t modified = seen->modifiedNanos;
        auto record = store->offeredRecord(id);
        bool same = record && record->size == size && record->modifiedNanos == modified;
        if (!same) start = 0;
        if (!same && record) renewal = Attempt::Source{size, modified};
        anotherFile |= again && record && !sameFile(*record, *seen);
    }

    auto attempt = std::make_shared<Attempt>(size, start);
    attempt->resuming = resuming;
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
    bool asked = false;
    {
        std::lock_guard guard(lock);
        // A request on another connection took this answer's place before it
        // started: that request's answer alone goes out.
        if (auto asked = resuming_.find(id);
            resuming && asked != resuming_.end() && !sameDevice(asked->second.device, to)) {
            if (fd >= 0) ::close(fd);
            return;
        }
        attempt->number = ++attempts_;
        latestAttempt_[id] = attempt->number;
        if (auto previous = sending_.find(id); resuming && previous != sending_.end())
            replaced = previous->second.lock();
        sending_[id] = attempt;
        if (auto asked = resuming_.find(id); resuming && asked != resuming_.end())
            asked->second.attempt = attempt->number;
        asked = resuming && askedAgain(id);
    }
    // The request replaces an offer of this transfer nobody fetched, so one
    // device's requests never hold more than one offer per transfer. Its
    // port goes back at once only when the device itself asked again: an
    // offer made again unasked (the device is back) leaves the old packet
    // in its hands, which must find nothing else on that port.
    if (replaced) withdraw(*replaced, asked ? WithdrawnPort::free : WithdrawnPort::held);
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
    const int64_t modifiedMillis =
        seen->modifiedNanos / 1'000'000 - (seen->modifiedNanos % 1'000'000 < 0 ? 1 : 0);
    auto packet = pontDropId ? PontDrop::file(*pontDropId, PontDrop::Item{name, size})
                             : Share::filePacket(name, size, modifiedMillis, id, start);

    std::weak_ptr<SharePlugin> weak = weak_from_this();
    auto progress = [weak, attempt](int64_t bytes) {
        // The receiver connected: the offer's listening port is free again.
        if (!attempt->moving.exchange(true))
            if (auto self = weak.lock()) self->portWaits().freed();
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
        // While the offer is being made, a failure is either the bind (no
        // port free: the send waits for one) or an outcome that came early;
        // the offer's result tells them apart below.
        {
            std::lock_guard guard(attempt->offering);
            if (attempt->binding) {
                attempt->early = std::pair{error, failure};
                attempt->portsTaken = !outcome && outcome.error().portsTaken();
                if (!outcome) attempt->portFreeIn = outcome.error().portFreeIn();
                return;
            }
        }
        if (auto self = weak.lock())
            self->finishSend(attempt, error, failure);
        else if (!attempt->finished.exchange(true) && attempt->onDone)
            attempt->onDone(error);
    };
    // A new send goes behind those to the same device already waiting for
    // a port, so they leave in the order the user gave them; sends to other
    // devices do not hold it back.
    if (!again) {
        PortWait wait{file,
                      id,
                      pontDropId,
                      offset,
                      to,
                      activity,
                      attempt->onBytes,
                      attempt->onDone,
                      resuming,
                      attempt->number};
        if (portWaits().joinBehind(to->id(), wait)) {
            ::close(fd);
            return waitForPort(attempt, {}, std::nullopt);
        }
    }
    // On true the offer owns the descriptor; on false it stays ours, and
    // the send ends here as broken (once, also when the completion already
    // reported a bind error).
    PayloadOffer offer;
    {
        std::lock_guard guard(attempt->offering);
        attempt->binding = true;
    }
    const bool offered =
        to->sendWithPayload(packet, size - start, fd, progress, completion, &offer);
    std::optional<std::pair<std::optional<std::string>, Failure>> early;
    bool portsTaken = false;
    std::optional<std::chrono::milliseconds> portFreeIn;
    {
        std::lock_guard guard(attempt->offering);
        attempt->binding = false;
        early = std::move(attempt->early);
        portsTaken = attempt->portsTaken;
        portFreeIn = attempt->portFreeIn;
    }
    if (!offered) {
        ::close(fd);
        if (!early) return finishSend(attempt, "the device took no payload");
        // Only a taken port comes free by itself; any other bind error
        // would leave the send waiting for nothing.
        if (!portsTaken) return finishSend(attempt, early->first, Failure::unbound);
        return waitForPort(attempt,
                           PortWait{file, id, pontDropId, offset, to, activity, attempt->onBytes,
                                    attempt->onDone, resuming},
                           NoPort{mark, retry.has_value(), portFreeIn});
    }
    {
        std::lock_guard guard(attempt->offerLock);
        attempt->offer = offer;
    }
    if (early) return finishSend(attempt, early->first, early->second);
    // A request that came in meanwhile replaced this attempt before it knew
    // its offer.
    if (!isLatest(*attempt)) {
        bool asked = false;
        {
            std::lock_guard guard(lock);
            asked = askedAgain(id);
        }
        withdraw(*attempt, asked ? WithdrawnPort::free : WithdrawnPort::held);
    }
}

void SharePlugin::waitForPort(const std::shared_ptr<Attempt>& attempt, PortWait wait,
                              std::optional<NoPort> noPort) {
    // This attempt gives way to the one made when a port is free; it ends
    // without a word.
    attempt->finished = true;
    Activity entry = attempt->entry;
    entry.kind = Activity::Kind::sending;
    entry.detail = waitingDetail(attempt->deviceName);
    entry.progress.reset();
    wait.attempt = attempt->number;
    std::shared_ptr<Device> current;  // let go outside the lock
    bool backElsewhere = false;
    {
        std::lock_guard guard(lock);
        // A later attempt took the transfer over (it may be the waiting
        // send's own, already taken from its line).
        auto latest = latestAttempt_.find(attempt->id);
        if (latest == latestAttempt_.end() || latest->second != attempt->number) return;
        // Its device came back on another connection meanwhile: the send
        // is tried there at once (offerWaiting takes that connection).
        if (auto found = paired_.find(attempt->deviceId); found != paired_.end())
            current = found->second.lock();
        backElsewhere = current && current.get() != wait.to.get() && linkOpen(current);
        activities[attempt->id] = entry;
    }
    report(entry);
    if (!noPort) return;
    portWaits().noPort(attempt->deviceId, std::move(wait), noPort->mark, noPort->retried,
                       noPort->freeIn);
    if (backElsewhere) portWaits().freed(attempt->deviceId);
}

PortWaits<SharePlugin::PortWait>& SharePlugin::portWaits() {
    std::call_once(portWaitsMade_, [this] {
        std::weak_ptr<SharePlugin> weak = weak_from_this();
        PortWaits<PortWait>::Hooks hooks;
        // Offers bind on the calling thread, never on a payload thread.
        hooks.run = [weak](const std::string& deviceId) {
            auto self = weak.lock();
            if (!self) return;
            self->surroundings.workers->submit([weak, deviceId] {
                if (auto self = weak.lock()) self->offerWaiting(deviceId);
            });
        };
        auto timers = surroundings.timers ? surroundings.timers : surroundings.main;
        if (timers)
            hooks.after = [timers](std::chrono::milliseconds delay, MainQueue::Job job) {
                return timers->postAfter(delay, std::move(job));
            };
        portWaits_ = std::make_shared<PortWaits<PortWait>>(std::move(hooks));
    });
    return *portWaits_;
}

void SharePlugin::offerWaiting(const std::string& deviceId) {
    while (auto taken = portWaits().next(deviceId)) {
        auto& [next, mark] = *taken;
        std::shared_ptr<Device> current;  // let go outside the lock
        {
            std::lock_guard guard(lock);
            // A later attempt (a resume, say) took the transfer over.
            auto latest = latestAttempt_.find(next.id);
            if (latest == latestAttempt_.end() || latest->second != next.attempt) continue;
            // Its device came back on another connection since: the send
            // goes there, as the old one's packets go nowhere.
            if (auto found = paired_.find(deviceId); found != paired_.end())
                current = found->second.lock();
            if (current && current != next.to && linkOpen(current)) std::swap(next.to, current);
        }
        auto to = std::move(next.to);
        // The waiting send reopens the file that was offered: by its record
        // and identity when it has one.
        auto file = next.file;
        if (!next.pontDropId)
            if (auto record = store->offeredRecord(next.id)) file = record->path;
        offerFile(file, next.id, next.pontDropId, next.offset, to, next.activity,
                  std::move(next.onBytes), std::move(next.onDone), next.resuming, mark);
    }
}

bool SharePlugin::askedAgain(const std::string& id) const {
    return resuming_.contains(id) && !offeredAgain_.contains(id);
}

void SharePlugin::withdraw(const Attempt& attempt, WithdrawnPort port) {
    if (attempt.moving || attempt.finished) return;
    PayloadOffer offer;
    {
        std::lock_guard guard(attempt.offerLock);
        offer = attempt.offer;
    }
    if (!offer) return;
    // By the offer itself, which outlives the connection that made it:
    // once fetched, its port may be another send's.
    PayloadTransfer::withdraw(offer, port);
    // It stopped listening: its port may serve another device (or, free,
    // this one) now.
    portWaits().freed();
}

void SharePlugin::renew(const Attempt& attempt) {
    // Only while the transfer is still on record: a finished or forgotten
    // one stays gone.
    auto renewed = store->offeredRecord(attempt.id);
    if (!renewed) return;
    renewed->size = attempt.renewal->size;
    renewed->modifiedNanos = attempt.renewal->modifiedNanos;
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
    bool unkept = false;
    {
        std::lock_guard guard(lock);
        unkept = unkept_.contains(attempt->id);
    }
    bool stopped = error && !attempt->pontDropId && failure != Failure::final && !unkept;
    if (stopped) {
        entry.kind = Activity::Kind::failed;
        entry.detail = stoppedDetail(name);
    } else {
        entry.kind = error ? Activity::Kind::failed : Activity::Kind::sent;
        entry.detail = (error ? "Couldn't finish sending to " : "Sent to ") + name;
        store->setOffered(attempt->id, std::nullopt);
    }
    // Waiting for the device would bring the same error again: the row
    // says what stands in the way.
    if (stopped && failure == Failure::unbound) entry.detail = unboundDetail(*error);
    // Held here, so the device is never let go under the lock.
    const auto device = attempt->device.lock();
    std::shared_ptr<Device> back;
    bool offerAgain = false;
    bool freedResume = false;
    {
        std::lock_guard guard(lock);
        auto latest = latestAttempt_.find(attempt->id);
        if (latest == latestAttempt_.end() || latest->second != attempt->number) return;
        latestAttempt_.erase(latest);
        sending_.erase(attempt->id);
        unkept_.erase(attempt->id);
        notSaved_.erase(attempt->id);
        freedResume = resuming_.erase(attempt->id) > 0;
        // The receiver dropped it with its link up: it did not keep the
        // file. Read under the lock, as a drop of the link turns the entry
        // back to waiting for a reconnect under it.
        if (stopped && failure == Failure::receiver && linkOpen(device)) {
            entry.detail = notKeptDetail(name);
            entry.canSendAgain = true;
            notSaved_[attempt->id] = {attempt->deviceId, name};
        } else if (stopped && attempt->moving && linkOpen(device)) {
            entry.detail = triesAgainDetail(name);
            notSaved_[attempt->id] = {attempt->deviceId, name};
        }
        // A send the receiver never took is offered again when the device
        // comes back: it has nothing to ask to resume (an answer to its
        // request it asks for again itself). Back already on another
        // connection: offered there now.
        const bool ours = offeredAgain_.erase(attempt->id) > 0;
        if (stopped && !attempt->moving && (!attempt->resuming || ours)) {
            if (auto found = paired_.find(attempt->deviceId); found != paired_.end())
                back = found->second.lock();
            offerAgain = back && back != device && linkOpen(back);
            if (offerAgain)
                unstarted_.erase(attempt->id);
            else
                unstarted_[attempt->id] = attempt->deviceId;
        } else {
            unstarted_.erase(attempt->id);
        }
        if (stopped)
            activities[attempt->id] = entry;
        else
            activities.erase(attempt->id);
    }
    report(entry);
    if (attempt->onDone) attempt->onDone(error);
    if (offerAgain) resume(attempt->id, 0, back, false);
    // One of the device's resumed offers ended: a request that waited for
    // it is answered now.
    if (freedResume) resumeNext(attempt->deviceId);
    // Its port (if it still held one) stopped listening.
    portWaits().freed();
}

void SharePlugin::resume(const std::string& transferId, int64_t offset,
                         const std::shared_ptr<Device>& to, bool asked) {
    if (!to->isPaired()) return;
    auto record = store->offeredRecord(transferId);
    if (!record || record->deviceId != to->id()) return;
    std::filesystem::path file = record->path;
    Activity entry;
    std::shared_ptr<Device> kept;  // let go outside the lock
    {
        std::lock_guard guard(lock);
        // It asked (or this side offers it again): its row no longer waits
        // to see whether it will.
        awaitingAsk_.erase(transferId);
        // Both sides connected at once: an offer on the link about to be
        // dropped would be lost with it, and its receiver, having asked
        // already, would not ask again. The request waits until the link is
        // known to be kept (onPaired).
        if (auto found = paired_.find(to->id()); found != paired_.end())
            kept = found->second.lock();
        if (kept && kept != to && linkOpen(kept)) {
            auto& parked = parked_[to->id()];
            std::erase_if(parked, [&](const Waiting& w) {
                return w.transferId == transferId && sameDevice(w.device, to);
            });
            parked.push_back(Waiting{transferId, offset, to});
            return;
        }
        switch (mayResume(transferId, to)) {
            case Answer::drop:
                return;
            case Answer::wait: {
                // Answered once one of the device's offers ends; a request
                // for the same transfer replaces the one waiting.
                auto& waiting = waitingResumes_[to->id()];
                std::erase_if(waiting,
                              [&](const Waiting& w) { return w.transferId == transferId; });
                waiting.push_back(Waiting{transferId, offset, to});
                return;
            }
            case Answer::start:
                break;
        }
        resuming_[transferId] = Resuming{to->id(), to, 0};
        if (asked)
            offeredAgain_.erase(transferId);
        else
            offeredAgain_.insert(transferId);
        auto found = activities.find(transferId);
        entry = found != activities.end()
                    ? found->second
                    : newEntry(Activity::Kind::sending, file.filename().string(), "", now());
        entry.kind = Activity::Kind::sending;
        entry.detail = "Resuming to " + to->name();
        entry.progress.reset();
        entry.canSendAgain = false;
        activities[transferId] = entry;
        notSaved_.erase(transferId);
    }
    report(entry);
    std::weak_ptr<SharePlugin> weak = weak_from_this();
    surroundings.workers->submit([weak, file, transferId, offset, to, entry] {
        if (auto self = weak.lock())
            self->offerFile(file, transferId, std::nullopt, offset, to, entry, nullptr, nullptr,
                            true, std::nullopt);
    });
}

SharePlugin::Answer SharePlugin::mayResume(const std::string& id,
                                           const std::shared_ptr<Device>& to) {
    const auto& deviceId = to->id();
    // One offer per transfer. A request while one is being started on the
    // same connection is dropped; one while the bytes move too, unless they
    // move on an earlier connection, which will not carry them to the
    // device. An offer nobody fetched is replaced (the new attempt withdraws
    // it), and so is one still starting for another connection (it gives up
    // when it starts).
    auto asked = resuming_.find(id);
    if (asked != resuming_.end() && asked->second.attempt == 0 &&
        sameDevice(asked->second.device, to))
        return Answer::drop;
    auto running = sending_.find(id);
    auto attempt = running != sending_.end() ? running->second.lock() : nullptr;
    if (attempt && !attempt->finished && attempt->moving && attempt->device.lock() == to)
        return Answer::drop;
    size_t open = 0;
    for (const auto& [other, resuming] : resuming_)
        if (other != id && resuming.deviceId == deviceId) ++open;
    return open < kResumesPerDevice ? Answer::start : Answer::wait;
}

void SharePlugin::resumeNext(const std::string& deviceId) {
    while (true) {
        Waiting next;
        {
            std::lock_guard guard(lock);
            auto waiting = waitingResumes_.find(deviceId);
            if (waiting == waitingResumes_.end()) return;
            next = std::move(waiting->second.front());
            waiting->second.pop_front();
            if (waiting->second.empty()) waitingResumes_.erase(waiting);
        }
        auto device = next.device.lock();
        if (device && linkOpen(device)) return resume(next.transferId, next.offset, device);
    }
}

// ---------------------------------------------------------------- restoring and clearing

void SharePlugin::restore() {
    for (const auto& expired : store->removeExpired(now())) removePartial(expired);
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
    for (const auto& [id, record] : store->partial()) {
        auto [state, fd] = openPartial(record, O_RDONLY);
        if (fd >= 0) ::close(fd);
        if (state == PartialFile::another)
            partialGone(id, record);
        else if (state == PartialFile::unknown)
            partialUnknown(id, record);
        else
            restoreEntry(id, record.path, pausedDetail(record.deviceName));
    }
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
        removePartial(record);
    }
    for (const auto& [id, record] : store->offered())
        if (!running.contains(id)) store->setOffered(id, std::nullopt);
    std::lock_guard guard(lock);
    std::erase_if(activities, [&](const auto& entry) { return !running.contains(entry.first); });
    std::erase_if(notSaved_, [&](const auto& entry) { return !running.contains(entry.first); });
    std::erase_if(awaitingAsk_, [&](const auto& entry) { return !running.contains(entry.first); });
    std::erase_if(askLoops_, [&](const auto& entry) { return !running.contains(entry.first); });
    std::erase_if(fruitless_, [&](const auto& entry) { return !running.contains(entry.first); });
    std::erase_if(unstarted_, [&](const auto& entry) { return !running.contains(entry.first); });
    std::erase_if(offeredAgain_, [&](const auto& id) { return !running.contains(id); });
}

}  // namespace pontil
