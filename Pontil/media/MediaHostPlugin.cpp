#include "Pontil/media/MediaHostPlugin.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "PontilKit/base/FileReplace.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/tv/HttpClient.h"

namespace pontil {

namespace {

// Artwork offers a phone may have open at once, and its requests for
// artwork that may wait their turn: the payload ports are few, and the
// user's own sends need them too.
constexpr size_t kArtworkPerDevice = 4;

// A version 4 UUID in its upper-case form with hyphens.
std::string artworkUuid() {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::random_device random;
    unsigned char b[16];
    for (auto& byte : b) byte = static_cast<unsigned char>(random());
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

std::vector<std::string> namesOf(const std::vector<MediaPlayer>& players) {
    std::vector<std::string> names;
    for (const auto& player : players) names.push_back(player.name);
    return names;
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        auto n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

class MediaHostPlugin::Host : public std::enable_shared_from_this<Host> {
  public:
    Host(std::shared_ptr<DeviceRegistry> devices, std::shared_ptr<BrowserPlayers> browsers,
         std::shared_ptr<LocalMedia> media, std::filesystem::path temporary, WorkerPool& workers)
        : devices_(std::move(devices)),
          browsers_(std::move(browsers)),
          media_(std::move(media)),
          temporary_(std::move(temporary)),
          workers_(workers) {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "media-host");
            run();
        });
    }
    ~Host() { stop(); }

    // Jobs run with the host alive: it joins the thread before it goes.
    void post(std::function<void()> job) {
        {
            std::lock_guard guard(lock_);
            if (stopping_) return;
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }
    void stop() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
            jobs_.clear();
            artwork_.clear();
            artworkWaiters_.clear();
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    // From a link thread. Artwork comes from a web server that may be slow,
    // so it is fetched on the worker pool, never on the host's thread where
    // the phones' requests wait; one at a time, so a stalled server holds
    // one pool thread at most.
    void requestArtwork(std::string url, std::string player, std::shared_ptr<Device> device) {
        {
            std::lock_guard guard(lock_);
            if (stopping_) return;
            // A phone asking again for artwork that waits or is being
            // fetched gets that one's answer.
            const Key key{device->id(), url};
            if (current_ == key) return;
            size_t waiting = 0;
            for (const auto& queued : artwork_) {
                if (queued.device->id() != key.first) continue;
                if (queued.url == url) return;
                ++waiting;
            }
            if (waiting >= kArtworkPerDevice) return;
            artwork_.push_back({std::move(url), std::move(player), std::move(device)});
            if (artworkRunning_) return;
            artworkRunning_ = true;
        }
        workers_.submit([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->fetchArtworkInTurn();
        });
    }

    // On the host's thread: `done` once the host's queue got here and every
    // artwork asked for so far has been sent or given up.
    void afterQueued(std::function<void()> done) {
        post([this, done = std::move(done)]() mutable {
            {
                std::lock_guard guard(lock_);
                if (artworkRunning_) {
                    artworkWaiters_.push_back(std::move(done));
                    return;
                }
            }
            done();
        });
    }

    void handle(const MediaRequest& request, const std::shared_ptr<Device>& device) {
        bool acted = false;
        if (request.action || request.seekTo || request.volume) {
            if (!browsers_->control(request)) media_->perform(request);
            acted = true;
        }
        auto list = combined();
        if (request.wantsPlayerList) device->send(Media::playerListPacket(namesOf(list)));
        if ((request.wantsNowPlaying || acted) && request.player) {
            auto found = std::find_if(list.begin(), list.end(),
                                      [&](const auto& p) { return p.name == *request.player; });
            if (found != list.end()) device->send(found->toPacket());
        }
    }

    void broadcast() {
        auto list = combined();
        if (list == lastSent_) return;
        bool namesChanged = namesOf(list) != namesOf(lastSent_);
        lastSent_ = list;
        for (const auto& device : devices_->all()) {
            if (!device->isPaired() ||
                !device->link()->identity().incomingCapabilities.contains(PacketType::mpris))
                continue;
            if (namesChanged) device->send(Media::playerListPacket(namesOf(list)));
            for (const auto& player : list) device->send(player.toPacket());
        }
    }

    // On a pool thread: the artwork asked for, in order, until none is left.
    void fetchArtworkInTurn() {
        for (;;) {
            Artwork next;
            std::vector<std::function<void()>> waiters;
            {
                std::lock_guard guard(lock_);
                if (stopping_ || artwork_.empty()) {
                    artworkRunning_ = false;
                    current_.reset();
                    waiters.swap(artworkWaiters_);
                } else {
                    next = std::move(artwork_.front());
                    artwork_.pop_front();
                    current_ = Key{next.device->id(), next.url};
                }
            }
            if (!next.device) {
                for (auto& waiter : waiters) post(std::move(waiter));
                return;
            }
            sendArtwork(next.url, next.player, next.device);
        }
    }

    void sendArtwork(const std::string& url, const std::string& player,
                     const std::shared_ptr<Device>& device) {
        // Only a page's current artwork, never an address a phone made up.
        if (!browsers_->hasArtwork(url)) return;
        const Key key{device->id(), url};
        {
            std::lock_guard guard(lock_);
            if (!mayOffer(key)) return;
        }
        HttpClient::Request request;
        request.url = url;
        request.timeout = std::chrono::seconds(10);
        request.maxBodyBytes = kMaxArtworkBytes;
        HttpClient::Response response;
        try {
            response = HttpClient::perform(request);
        } catch (const ProtocolError&) {
            return;
        }
        if (response.status < 200 || response.status > 299 || response.body.empty()) return;

        if (!makePrivateFolder(temporary_)) return;
        auto file = temporary_ / ("pontil-art-" + artworkUuid());
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        if (!writeAll(fd, response.body) || ::lseek(fd, 0, SEEK_SET) != 0) {
            ::close(fd);
            ::unlink(file.c_str());
            return;
        }
        // The phone's offer of this artwork that it has not fetched gives
        // way to this one; checked again, as it may have begun meanwhile.
        auto moving = std::make_shared<std::atomic<bool>>(false);
        std::optional<Offer> replaced;
        uint64_t serial = 0;
        {
            std::lock_guard guard(lock_);
            if (stopping_ || !mayOffer(key)) {
                ::close(fd);
                ::unlink(file.c_str());
                return;
            }
            if (auto old = offers_.find(key); old != offers_.end()) {
                replaced = old->second;
                offers_.erase(old);
            }
            serial = ++offerSerials_;
            offers_[key] = Offer{device, {}, serial, moving};
        }
        if (replaced)
            if (auto owner = replaced->device.lock(); owner && replaced->made)
                // The phone asked for the same artwork again: it fetches the
                // new offer, so the old port may serve another at once.
                owner->withdrawPayload(replaced->made, WithdrawnPort::free);

        auto packet = Media::albumArtPacket(player, url);
        auto progress = [moving](int64_t) { *moving = true; };
        auto completion = [weak = weak_from_this(), file, key, serial](Result<void>) {
            ::unlink(file.c_str());
            if (auto self = weak.lock()) self->settled(key, serial);
        };
        PayloadOffer made;
        bool offered = device->sendWithPayload(packet, int64_t(response.body.size()), fd, progress,
                                               completion, &made);
        {
            std::lock_guard guard(lock_);
            auto entry = offers_.find(key);
            if (entry != offers_.end() && entry->second.serial == serial) {
                if (offered)
                    entry->second.made = made;
                else
                    offers_.erase(entry);
            }
        }
        if (!offered) {
            ::close(fd);
            ::unlink(file.c_str());
        }
    }

  private:
    struct Artwork {
        std::string url;
        std::string player;
        std::shared_ptr<Device> device;
    };
    // A phone's device id and an artwork's address.
    using Key = std::pair<std::string, std::string>;
    // An artwork offer not yet settled; empty until it listens. Withdrawn by
    // itself: once fetched, its port may be another offer's.
    struct Offer {
        std::weak_ptr<Device> device;
        PayloadOffer made;
        uint64_t serial = 0;
        // Whether the phone has begun to fetch it.
        std::shared_ptr<std::atomic<bool>> moving;
    };

    // Under the lock: whether `key`'s artwork may be offered now. Not while
    // the phone fetches its offer, which brings it the same picture; and
    // only while the phone has fewer than a few offers of other artwork.
    bool mayOffer(const Key& key) const {
        if (auto same = offers_.find(key); same != offers_.end() && *same->second.moving)
            return false;
        size_t open = 0;
        for (const auto& [other, offer] : offers_)
            if (other.first == key.first && other != key) ++open;
        return open < kArtworkPerDevice;
    }
    // From a payload thread: the offer ended, fetched or not.
    void settled(const Key& key, uint64_t serial) {
        std::lock_guard guard(lock_);
        auto entry = offers_.find(key);
        if (entry != offers_.end() && entry->second.serial == serial) offers_.erase(entry);
    }

    // This computer's players, then the browsers'.
    std::vector<MediaPlayer> combined() {
        auto list = media_->players();
        auto tabs = browsers_->players();
        list.insert(list.end(), tabs.begin(), tabs.end());
        return list;
    }

    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [&] { return stopping_ || !jobs_.empty(); });
                if (stopping_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    const std::shared_ptr<DeviceRegistry> devices_;
    const std::shared_ptr<BrowserPlayers> browsers_;
    const std::shared_ptr<LocalMedia> media_;
    const std::filesystem::path temporary_;
    WorkerPool& workers_;
    // Only on the host's thread.
    std::vector<MediaPlayer> lastSent_;

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    // Artwork waiting for its turn on the pool, and whether a turn runs.
    std::deque<Artwork> artwork_;
    bool artworkRunning_ = false;
    // The artwork the pool fetches or offers now.
    std::optional<Key> current_;
    std::map<Key, Offer> offers_;
    uint64_t offerSerials_ = 0;
    std::vector<std::function<void()>> artworkWaiters_;
    bool stopping_ = false;
    std::thread thread_;
};

MediaHostPlugin::MediaHostPlugin(std::shared_ptr<DeviceRegistry> devices,
                                 std::shared_ptr<BrowserPlayers> browsers,
                                 std::shared_ptr<LocalMedia> media, std::filesystem::path temporary,
                                 WorkerPool& workers)
    : devices(std::move(devices)),
      browsers(std::move(browsers)),
      media(std::move(media)),
      host_(std::make_shared<Host>(this->devices, this->browsers, this->media, std::move(temporary),
                                   workers)) {
    auto changed = [weak = std::weak_ptr<Host>(host_)] {
        if (auto host = weak.lock()) host->post([raw = host.get()] { raw->broadcast(); });
    };
    this->browsers->start(changed);
    this->media->start(changed);
}

MediaHostPlugin::~MediaHostPlugin() {
    host_->stop();
}

const PacketTypeSet& MediaHostPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::mprisRequest)};
    return types;
}

void MediaHostPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    auto request = MediaRequest::fromPacket(packet);
    if (!request) return;
    auto* host = host_.get();
    if (request->albumArtUrl && request->player) {
        // A request for artwork carries no command.
        host->requestArtwork(*request->albumArtUrl, *request->player, from);
        return;
    }
    host->post([host, request = *request, from] { host->handle(request, from); });
}

void MediaHostPlugin::afterQueued(std::function<void()> done) {
    host_->afterQueued(std::move(done));
}

}  // namespace pontil
