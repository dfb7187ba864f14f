#include "Pontil/browser/BrowserCompanion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Pontil/browser/BrowserDownload.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/messages/BrowserEvents.h"
#include "PontilKit/messages/Share.h"
#include "PontilKit/messages/SmsMessage.h"

namespace pontil {

namespace {

template <class... Ts>
struct BrowserRequestVisitor : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
BrowserRequestVisitor(Ts...) -> BrowserRequestVisitor<Ts...>;

// Whether `path` names a regular file this process can open. A folder, a
// device or a pipe cannot be sent as a file.
bool isSendableFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

}  // namespace

std::filesystem::path BrowserCompanion::systemTemporary() {
    // The throwing form would end the program at start under a $TMPDIR
    // that names nothing.
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

BrowserCompanion::BrowserCompanion(std::shared_ptr<DeviceRegistry> devices,
                                   std::shared_ptr<SharePlugin> share)
    : BrowserCompanion(std::move(devices), std::move(share), Options()) {}

BrowserCompanion::BrowserCompanion(std::shared_ptr<DeviceRegistry> devices,
                                   std::shared_ptr<SharePlugin> share, Options options)
    : bridge(std::make_shared<BrowserBridge>(options.bridge)),
      devices(std::move(devices)),
      share(std::move(share)),
      downloads(options.temporary / "Pontil From browser"),
      options_(std::move(options)) {
    anchor_->owner = this;
    // The callbacks reach the companion through the anchor, which the
    // destructor empties, since they may run on the bridge's queue while
    // the companion goes away on the main thread.
    auto anchor = anchor_;
    auto hop = [anchor](std::function<void(BrowserCompanion&)> job) {
        std::weak_ptr<BrowserCompanion> weak;
        std::shared_ptr<MainQueue> main;
        {
            std::lock_guard guard(anchor->lock);
            if (!anchor->owner) return;
            weak = anchor->owner->weak_from_this();
            main = anchor->owner->options_.main;
        }
        if (main)
            main->post([weak, job = std::move(job)] {
                if (auto self = weak.lock()) job(*self);
            });
    };
    bridge->onConnected = [hop](const std::shared_ptr<BrowserConnection>& connection) {
        hop([connection](BrowserCompanion& self) { self.connected(connection); });
    };
    bridge->onRequest = [hop](const std::shared_ptr<BrowserConnection>& connection,
                              const BrowserRequest& request) {
        hop([connection, request](BrowserCompanion& self) { self.handle(request, connection); });
    };
    bridge->onClosed = [anchor](const std::shared_ptr<BrowserConnection>& connection) {
        std::shared_ptr<BrowserMedia> media;
        std::function<void()> changed;
        {
            std::lock_guard guard(anchor->lock);
            if (!anchor->owner) return;
            media = anchor->owner->media;
            changed = anchor->owner->mediaChanged;
        }
        media->forget(connection->key);
        if (changed) changed();
    };
}

BrowserCompanion::~BrowserCompanion() {
    std::lock_guard guard(anchor_->lock);
    anchor_->owner = nullptr;
}

void BrowserCompanion::refresh() {
    if (!state) return;
    auto line = BrowserEvents::state(state());
    if (lastState_ == line) return;
    lastState_ = line;
    if (bridge) bridge->broadcast(line);
}

bool BrowserCompanion::control(const MediaRequest& request) {
    if (!request.player) return false;
    auto found = media->find(*request.player);
    if (!found) return false;
    if (!bridge) return true;
    for (const auto& connection : bridge->openConnections()) {
        if (connection->key != found->browser) continue;
        connection->send(BrowserEvents::control(found->playerId, request.action, request.seekTo));
        break;
    }
    return true;
}

void BrowserCompanion::connected(const std::shared_ptr<BrowserConnection>& connection) {
    if (state) connection->send(BrowserEvents::state(state()));
}

void BrowserCompanion::answer(const BrowserRequest& request, BrowserConnection& to, bool ok,
                              const char* error) {
    if (!request.id) return;
    to.send(ok ? BrowserEvents::result(*request.id, true)
               : BrowserEvents::result(*request.id, false, std::string_view(error)));
}

void BrowserCompanion::handle(const BrowserRequest& request,
                              const std::shared_ptr<BrowserConnection>& from) {
    std::visit(BrowserRequestVisitor{
                   [&](const BrowserRequest::Hello& hello) {
                       std::lock_guard guard(from->lock);
                       from->browserName = hello.browser;
                   },
                   [&](const BrowserRequest::Share& asked) {
                       send(asked.share, asked.device, request, from);
                   },
                   [&](const BrowserRequest::Call& call) {
                       if (dial) dial(call.number, call.device);
                       bool ok = phone && phone(call.device);
                       answer(request, *from, ok, "offline");
                   },
                   [&](const BrowserRequest::Text& text) {
                       auto target = phone ? phone(text.device) : nullptr;
                       bool ok = target && target->send(Sms::send({text.number}, text.body));
                       answer(request, *from, ok, "offline");
                   },
                   [&](const BrowserRequest::PlayOnTv& play) {
                       bool ok = playOnTv && playOnTv(play.tv, play.url, play.title, play.mime);
                       answer(request, *from, ok, "tvGone");
                   },
                   [&](const BrowserRequest::Media& reported) {
                       std::string name;
                       {
                           std::lock_guard guard(from->lock);
                           name = from->browserName;
                       }
                       media->update(from->key, name, reported.players);
                       if (mediaChanged) mediaChanged();
                   },
               },
               request.kind);
}

void BrowserCompanion::send(const BrowserShare& body, const std::string& deviceId,
                            const BrowserRequest& request,
                            const std::shared_ptr<BrowserConnection>& from) {
    auto device = devices->device(deviceId);
    if (!device || !device->isPaired()) return answer(request, *from, false, "offline");
    switch (body.kind) {
        case BrowserShare::Kind::link:
            return answer(request, *from, device->send(Share::linkPacket(body.value)), "offline");
        case BrowserShare::Kind::text:
            return answer(request, *from, device->send(Share::textPacket(body.value)), "offline");
        case BrowserShare::Kind::file:
            if (!isSendableFile(body.value)) return answer(request, *from, false, "missing");
            // The plugin makes the recent entry and the day-long record.
            options_.workers->submit(
                [plugin = share, device, path = body.value] { plugin->send(path, device); });
            return answer(request, *from, true, nullptr);
        case BrowserShare::Kind::fetch:
            return fetch(body.value, body.name, device, request, from);
    }
}

void BrowserCompanion::fetch(const std::string& url, const std::optional<std::string>& name,
                             const std::shared_ptr<Device>& to, const BrowserRequest& request,
                             const std::shared_ptr<BrowserConnection>& from) {
    BrowserDownload::Limits limits;
    limits.maxBytes = options_.maxDownload;
    limits.connectTimeout = options_.connectTimeout;
    limits.lowSpeedBytes = options_.lowSpeedBytes;
    limits.lowSpeedTime = options_.lowSpeedTime;
    std::weak_ptr<BrowserCompanion> weak = weak_from_this();
    // The download goes on when the browser leaves; only its answer is lost.
    options_.workers->submit(
        [weak, plugin = share, folder = downloads, url, name, to, request, from, limits] {
            auto file = BrowserDownload::run(url, name, folder, limits);
            if (file) plugin->send(*file, to);
            if (weak.lock()) answer(request, *from, file.has_value(), "download");
        });
}

}  // namespace pontil
