#include "Pontil/share/FilesPlugin.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/link/Device.h"

namespace pontil {

namespace {

// A regular file for reading, or -1. O_NONBLOCK keeps a FIFO from holding
// the caller's queue at open(); a link is refused outright.
int openRegular(const std::filesystem::path& file, int64_t& size) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    size = info.st_size;
    return fd;
}

// A new empty file in place of whatever had that name; never through a link.
int createEmpty(const std::filesystem::path& file) {
    ::unlink(file.c_str());
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

FilesPlugin::FilesPlugin(std::shared_ptr<MainQueue> timers, Options options)
    : timers_(std::move(timers)),
      patience_(options.patience),
      lastId_(options.clock().time_since_epoch().count()) {}

const PacketTypeSet& FilesPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::files)};
    return types;
}

void FilesPlugin::send(PhoneFiles::Action action, const std::string& path,
                       const std::optional<std::string>& to,
                       const std::optional<std::filesystem::path>& upload,
                       const std::optional<std::filesystem::path>& saveTo,
                       const std::shared_ptr<Device>& device, Completion completion) {
    int64_t id = 0;
    {
        // The entry exists before anything goes out, so no answer can come
        // before its request is known.
        std::lock_guard guard(lock_);
        id = ++lastId_;
        waiting_[id] = Waiting{device->id(), saveTo, std::move(completion)};
    }
    auto packet = PhoneFiles::request(PhoneFiles::Request{id, action, path, to});
    if (upload) return sendUpload(id, packet, *upload, device);
    if (device->send(packet))
        expire(id);
    else
        finish(id, Failure::offline());
}

void FilesPlugin::sendUpload(int64_t id, const NetworkPacket& packet,
                             const std::filesystem::path& file,
                             const std::shared_ptr<Device>& device) {
    int64_t size = 0;
    int fd = openRegular(file, size);
    if (fd < 0) return finish(id, Failure{PhoneFiles::Failure::invalid});
    std::weak_ptr<FilesPlugin> weak = weak_from_this();
    // On true the offer owns the file and closes it when the transfer ends.
    bool offered =
        device->sendWithPayload(packet, size, fd, nullptr, [weak, id](Result<void> sent) {
            auto self = weak.lock();
            if (!self) return;
            if (sent)
                self->expire(id);
            else
                self->finish(id, Failure::offline());
        });
    if (!offered) {
        ::close(fd);
        finish(id, Failure::offline());
    }
}

void FilesPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    auto answer = PhoneFiles::answer(packet);
    if (!answer) return;
    std::optional<Waiting> taken;
    {
        std::lock_guard guard(lock_);
        auto entry = waiting_.find(answer->id);
        // Another device's entry stays for its own device's answer.
        if (entry != waiting_.end() && entry->second.deviceId == from->id()) {
            taken = std::move(entry->second);
            waiting_.erase(entry);
        }
    }
    if (!taken) return;
    if (answer->failure) return taken->completion(Failure{answer->failure});
    if (!taken->saveTo || !packet.payloadSize) return taken->completion(std::move(*answer));
    receive(packet, *taken->saveTo, std::move(*answer), from, std::move(taken->completion));
}

void FilesPlugin::receive(const NetworkPacket& packet, const std::filesystem::path& saveTo,
                          PhoneFiles::Answer answer, const std::shared_ptr<Device>& device,
                          Completion completion) {
    std::error_code ignored;
    std::filesystem::create_directories(saveTo.parent_path(), ignored);
    int fd = createEmpty(saveTo);
    if (fd < 0) return completion(Failure::offline());
    auto done = [fd, saveTo, answer = std::move(answer), completion](Result<void> received) {
        ::close(fd);
        if (received) return completion(answer);
        // A broken download leaves nothing behind.
        ::unlink(saveTo.c_str());
        completion(Failure::offline());
    };
    try {
        device->receivePayload(packet, fd, nullptr, std::move(done));
    } catch (const ProtocolError&) {
        // The empty file stays, as when it could not be opened.
        ::close(fd);
        completion(Failure::offline());
    }
}

void FilesPlugin::expire(int64_t id) {
    std::weak_ptr<FilesPlugin> weak = weak_from_this();
    timers_->postAfter(patience_, [weak, id] {
        if (auto self = weak.lock()) self->finish(id, Failure::offline());
    });
}

void FilesPlugin::finish(int64_t id, Outcome outcome) {
    std::optional<Waiting> taken;
    {
        std::lock_guard guard(lock_);
        auto entry = waiting_.find(id);
        if (entry == waiting_.end()) return;
        taken = std::move(entry->second);
        waiting_.erase(entry);
    }
    taken->completion(std::move(outcome));
}

}  // namespace pontil
