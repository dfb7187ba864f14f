#include "Pontil/services/ClipboardPlugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/base/RandomUuid.h"
#include "PontilKit/link/Device.h"

namespace pontil {

namespace {

// A new private file: nothing already there (a file, a planted link) is
// ever written through, and it is never executable.
int createClipboardFile(const std::filesystem::path& file) {
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

void ClipboardPlugin::place(Surroundings surroundings) {
    surroundings_ = std::move(surroundings);
    if (surroundings_.pasteboard) lastChangeCount_ = surroundings_.pasteboard->changeCount();
}

const PacketTypeSet& ClipboardPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::clipboard),
                                                  std::string(PacketType::clipboardConnect),
                                                  std::string(PacketType::clipboardFile)};
    return types;
}

void ClipboardPlugin::startWatching() {
    if (!surroundings_.pasteboard || !surroundings_.main) return;
    timer_.cancel();
    // A clipboard that tells of its changes is not polled: an idle program
    // then wakes for nothing. The check runs as a job of its own, after a
    // write of ours has stored its change count (the signal can come inside
    // the write), so our own writes are never taken for a copy.
    const bool told = surroundings_.pasteboard->watchChanges(
        [weak = weak_from_this(), main = surroundings_.main] {
            main->post([weak] {
                if (auto self = weak.lock()) self->check();
            });
        });
    if (!told) lookAgainLater();
}

void ClipboardPlugin::lookAgainLater() {
    timer_ = surroundings_.main->postAfter(kWatchInterval, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->check();
        self->lookAgainLater();
    });
}

void ClipboardPlugin::check() {
    auto count = surroundings_.pasteboard->changeCount();
    if (count == lastChangeCount_) return;
    // Dealt with from here on, sent or not: a device connecting later never
    // gets an older copy.
    lastChangeCount_ = count;
    std::vector<std::shared_ptr<Device>> paired;
    for (const auto& device : devices->all())
        if (device->isPaired()) paired.push_back(device);
    if (paired.empty()) return;
    if (auto contents = current()) send(*contents, paired);
}

std::optional<ClipboardPlugin::Contents> ClipboardPlugin::current() {
    const auto& pasteboard = surroundings_.pasteboard;
    if (!pasteboard) return std::nullopt;
    Contents contents;
    contents.files = pasteboard->files();
    if (!contents.files.empty()) return contents;
    auto text = pasteboard->string();
    if (text && !text->empty()) {
        contents.text = std::move(text);
        return contents;
    }
    if (auto picture = pasteboard->png()) {
        contents.picture = std::move(picture);
        return contents;
    }
    return std::nullopt;
}

bool ClipboardPlugin::send(const Contents& contents,
                           const std::vector<std::shared_ptr<Device>>& to) {
    auto self = shared_from_this();
    if (!contents.files.empty()) {
        surroundings_.workers->submit([self, files = contents.files, to] {
            for (const auto& file : files)
                for (const auto& device : to) self->offer(file, device);
        });
    } else if (contents.text && !contents.text->empty()) {
        for (const auto& device : to) device->send(Clipboard::packet(*contents.text));
    } else if (contents.picture) {
        // A folder of its own in the private temporary folder, so a second
        // picture of the same second never replaces one still being sent.
        auto folder = surroundings_.temporary / randomUuid();
        if (!makePrivateFolder(folder)) return false;
        auto file = folder / pictureName(surroundings_.now());
        int fd = createClipboardFile(file);
        if (fd < 0) return false;
        bool written = writeAll(fd, *contents.picture);
        ::close(fd);
        if (!written) {
            ::unlink(file.c_str());
            return false;
        }
        surroundings_.workers->submit([self, file, to] {
            for (const auto& device : to) self->offer(file, device);
        });
    } else {
        return false;
    }
    synced();
    return true;
}

std::string ClipboardPlugin::pictureName(Clock::time_point moment) {
    std::time_t t = Clock::to_time_t(moment);
    std::tm parts{};
    ::localtime_r(&t, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d at %H.%M.%S", &parts);
    return std::string("Copied image ") + text + ".png";
}

void ClipboardPlugin::offer(const std::filesystem::path& file,
                            const std::shared_ptr<Device>& to) const {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        int64_t(info.st_size) > Clipboard::fileLimit) {
        ::close(fd);
        return;
    }
    std::string mimeType(ClipboardFile::defaultMimeType);
    auto extension = file.extension().string();
    if (surroundings_.types && extension.size() > 1) {
        auto declared = surroundings_.types->forExtension(std::string_view(extension).substr(1));
        if (!declared.empty()) mimeType = declared.front();
    }
    auto packet = Clipboard::filePacket(file.filename().string(), mimeType);
    if (!to->sendWithPayload(packet, int64_t(info.st_size), fd, nullptr, [](Result<void>) {}))
        ::close(fd);
}

void ClipboardPlugin::onPaired(const std::shared_ptr<Device>& device) {
    if (!surroundings_.main) return;
    surroundings_.main->post([weak = weak_from_this(), device] {
        auto self = weak.lock();
        if (!self || !self->surroundings_.pasteboard) return;
        auto text = self->surroundings_.pasteboard->string();
        if (!text || text->empty()) return;
        auto now =
            std::chrono::time_point_cast<std::chrono::milliseconds>(self->surroundings_.now());
        device->send(Clipboard::connectPacket(*text, SysMillis(now.time_since_epoch())));
    });
}

void ClipboardPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    if (auto file = Clipboard::file(packet)) {
        receive(*file, packet, from);
        return;
    }
    auto text = Clipboard::content(packet);
    if (!text || !surroundings_.main) return;
    surroundings_.main->post([weak = weak_from_this(), text = std::move(*text)] {
        auto self = weak.lock();
        if (!self || !self->surroundings_.pasteboard) return;
        auto& pasteboard = *self->surroundings_.pasteboard;
        if (pasteboard.string() == text) return;
        pasteboard.setString(text);
        // Our own write: the watch must not take it for the user's copy.
        self->lastChangeCount_ = pasteboard.changeCount();
        self->synced();
    });
}

void ClipboardPlugin::receive(const ClipboardFile& file, const NetworkPacket& packet,
                              const std::shared_ptr<Device>& from) {
    // Nothing larger than a sender may send is taken, and nothing is written
    // before the size is known to fit.
    if (!packet.payloadSize || *packet.payloadSize < 0 ||
        *packet.payloadSize > Clipboard::fileLimit || surroundings_.received.empty())
        return;
    auto folder = surroundings_.received / randomUuid();
    if (!makePrivateFolder(folder)) return;
    auto target = folder / file.safeName();
    int fd = createClipboardFile(target);
    if (fd < 0) return;
    auto done = [weak = weak_from_this(), main = surroundings_.main, fd, target,
                 mimeType = file.mimeType](Result<void> result) {
        ::close(fd);
        if (!result) {
            ::unlink(target.c_str());
            return;
        }
        if (!main) return;
        main->post([weak, target, mimeType] {
            if (auto self = weak.lock()) self->paste(target, mimeType);
        });
    };
    try {
        from->receivePayload(packet, fd, nullptr, done);
    } catch (const ProtocolError&) {
        ::close(fd);
        ::unlink(target.c_str());
    }
}

void ClipboardPlugin::paste(const std::filesystem::path& file, const std::string& mimeType) {
    const auto& pasteboard = surroundings_.pasteboard;
    if (!pasteboard) return;
    bool picture = mimeType.rfind("image/", 0) == 0 && pasteboard->setPicture(file);
    if (!picture) pasteboard->setFile(file);
    lastChangeCount_ = pasteboard->changeCount();
    synced();
}

void ClipboardPlugin::synced() {
    if (onSync) onSync();
}

}  // namespace pontil
