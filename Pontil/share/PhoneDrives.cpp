#include "Pontil/share/PhoneDrives.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "Pontil/share/PhoneDriveBridge.h"
#include "PontilKit/base/EventLoopGroup.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/link/Device.h"

namespace pontil {

namespace fs = std::filesystem;

namespace {

// A new random (version 4) UUID as 36 upper-case characters.
std::string makeUuid() {
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), int(b.size())) != 1) throw ProtocolError("no secure random bytes");
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// A download the phone answered without data still names its file: it is
// made empty here, never through a link, so the file system can always
// take it. False when it could not be made.
bool ensureSaved(const fs::path& file) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return ::close(fd), true;
    struct stat info {};
    return errno == EEXIST && ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A reply function and the loop its connection lives on: the function goes
// first, so the loop outlives it wherever the last holder lets go.
struct Pending {
    Pending(std::shared_ptr<EventLoopGroup> loop, PhoneDriveBridge::ReplyFunction reply)
        : loop(std::move(loop)), reply(std::move(reply)) {}
    ~Pending() { reply = nullptr; }
    std::shared_ptr<EventLoopGroup> loop;
    PhoneDriveBridge::ReplyFunction reply;
};

PhoneDriveMessage::Reply failed(std::string_view word) {
    PhoneDriveMessage::Reply reply;
    reply.error = std::string(word);
    return reply;
}

PhoneDriveMessage::Item itemOf(const PhoneFile& file) {
    return {file.path, file.isFolder, file.size, file.modified};
}

}  // namespace

PhoneDrives::PhoneDrives(std::shared_ptr<FilesPlugin> files,
                         std::shared_ptr<DeviceRegistry> devices, Options options)
    : files(std::move(files)), devices(std::move(devices)), options_(std::move(options)) {}

PhoneDrives::~PhoneDrives() {
    timer_.cancel();
}

void PhoneDrives::start() {
    if (!bridge_) {
        loop_ = std::make_shared<EventLoopGroup>(1);
        PhoneDriveBridge::Options bridgeOptions;
        bridgeOptions.folder = options_.folder;
        bridgeOptions.log = options_.log;
        bridge_ = PhoneDriveBridge::create(loop_->loop(0), bridgeOptions);
        std::weak_ptr<PhoneDrives> weak = weak_from_this();
        bridge_->setHandler(
            [weak](PhoneDriveMessage::Request request, PhoneDriveBridge::ReplyFunction reply) {
                if (auto self = weak.lock()) self->handle(std::move(request), std::move(reply));
            });
    }
    bridge_->start();
    started_ = true;
    armRefresh();
}

void PhoneDrives::armRefresh() {
    // Until a phone is shown the refresh has nothing to signal, so its timer
    // waits for the first one.
    if (!started_ || refreshing_ || shown_.empty() || !options_.main) return;
    refreshing_ = true;
    scheduleRefresh();
}

void PhoneDrives::scheduleRefresh() {
    std::weak_ptr<PhoneDrives> weak = weak_from_this();
    timer_ = options_.main->postAfter(options_.refresh, [weak] {
        if (auto self = weak.lock()) {
            self->signalConnected();
            self->scheduleRefresh();
        }
    });
}

std::optional<fs::path> PhoneDrives::staged(const std::string& file, const fs::path& uploads) {
    fs::path path(file);
    if (!path.is_absolute()) return std::nullopt;
    path = path.lexically_normal();
    if (!path.has_filename()) return std::nullopt;
    // The file system program spells the folder by its path, this program
    // may hold it checked (a descriptor's name): the folder named must be
    // that very folder, and the file is then found through the checked
    // one. lstat looks at the last component itself: a link there is
    // refused.
    struct stat named {
    }, folder{}, staged{};
    if (::lstat(path.parent_path().c_str(), &named) != 0 || !S_ISDIR(named.st_mode) ||
        ::lstat(uploads.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        named.st_dev != folder.st_dev || named.st_ino != folder.st_ino)
        return std::nullopt;
    path = uploads / path.filename();
    if (::lstat(path.c_str(), &staged) != 0 || !S_ISREG(staged.st_mode)) return std::nullopt;
    return path;
}

void PhoneDrives::handle(PhoneDriveMessage::Request request,
                         PhoneDriveBridge::ReplyFunction reply) {
    auto device = devices->device(request.phone);
    if (!device || !device->isPaired()) return reply(failed(PhoneDriveMessage::Reply::offline));
    std::optional<fs::path> upload;
    if (request.file) upload = staged(*request.file, PhoneDriveMessage::uploads(options_.folder));
    if (request.action == PhoneFiles::Action::upload && !upload)
        return reply(failed(PhoneFiles::Failure(PhoneFiles::Failure::invalid).rawValue()));
    std::optional<fs::path> saveTo;
    if (request.action == PhoneFiles::Action::download)
        saveTo = PhoneDriveMessage::downloads(options_.folder) / makeUuid();
    auto pending = std::make_shared<Pending>(loop_, std::move(reply));
    files->send(request.action, request.path, request.to, upload, saveTo, device,
                [pending, saveTo](FilesPlugin::Outcome outcome) {
                    pending->reply(replyFor(outcome, saveTo));
                });
}

PhoneDriveMessage::Reply PhoneDrives::replyFor(const FilesPlugin::Outcome& outcome,
                                               const std::optional<fs::path>& saved) {
    if (auto failure = std::get_if<FilesPlugin::Failure>(&outcome))
        return failed(failure->phone ? failure->phone->rawValue()
                                     : PhoneDriveMessage::Reply::offline);
    const auto& answer = std::get<PhoneFiles::Answer>(outcome);
    if (saved && !ensureSaved(*saved)) return failed(PhoneDriveMessage::Reply::offline);
    PhoneDriveMessage::Reply reply;
    reply.files.emplace();
    for (const auto& file : answer.files) reply.files->push_back(itemOf(file));
    if (answer.file) reply.file = itemOf(*answer.file);
    // Named as the file system program can find it, not by this process's
    // descriptor.
    if (saved) reply.saved = realName(*saved).string();
    return reply;
}

void PhoneDrives::show(const Phones& phones) {
    for (const auto& [id, name] : phones) {
        if (!shown_.insert(id).second) continue;
        if (!options_.domains) continue;
        auto added = options_.domains->add({id, name});
        if (added)
            signal(id);
        else
            options_.log.error("Could not add " + name +
                               " to Files: " + added.error().description());
    }
    armRefresh();
}

void PhoneDrives::signal(const std::string& id) {
    if (options_.domains) options_.domains->signal(id);
}

void PhoneDrives::signalConnected() {
    for (const auto& device : devices->all())
        if (device->isPaired() && shown_.contains(device->id())) signal(device->id());
}

void PhoneDrives::forget(const std::string& phoneId) {
    shown_.erase(phoneId);
    if (!options_.domains) return;
    auto domains = options_.domains->list();
    if (!domains) return;
    for (const auto& domain : *domains)
        if (domain.id == phoneId) remove(domain.id);
}

void PhoneDrives::prune(const std::set<std::string>& keeping) {
    if (!options_.domains) return;
    auto domains = options_.domains->list();
    if (!domains) return;
    for (const auto& domain : *domains)
        if (!keeping.contains(domain.id)) remove(domain.id);
}

void PhoneDrives::remove(const std::string& id) {
    auto removed = options_.domains->remove(id);
    if (!removed)
        options_.log.error("Could not remove a phone from Files: " + removed.error().description());
}

void PhoneDrives::open(const std::string& phoneId) {
    if (!options_.domains || !options_.reveal) return;
    auto root = options_.domains->rootLocation(phoneId);
    if (!root) return;
    if (!options_.main) return options_.reveal(*root);
    options_.main->post([reveal = options_.reveal, root = *root] { reveal(root); });
}

}  // namespace pontil
