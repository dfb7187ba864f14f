#include "Pontil/screen/ScreenHostPlugin.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/PayloadStream.h"
#include "PontilKit/messages/RemoteInput.h"
#include "PontilKit/messages/Screen.h"
#include "PontilKit/messages/ScreenFrame.h"

namespace pontil {

namespace {

// One accepted start request: its capture, its stream and the newest
// picture for a viewer that connects later. `lock` guards `last` and
// `stopped` and is never held while writing to the stream.
struct Share {
    std::string deviceId;
    std::shared_ptr<ScreenCapture> capture;
    std::shared_ptr<PayloadStream> stream = std::make_shared<PayloadStream>();
    std::chrono::steady_clock::time_point startedAt;
    std::function<void()> onEnd;

    std::mutex lock;
    std::optional<std::vector<uint8_t>> last;
    bool stopped = false;
    // The stream's offer, withdrawn when the share ends: an offer nobody
    // opened would hold its payload port until it timed out, and a viewer
    // asking again and again would hold them all.
    std::weak_ptr<Device> device;
    PayloadOffer offer;

    // Once stopped: the offer goes (a no-op once the viewer has opened it,
    // whatever took its port since).
    void withdrawOffer() {
        std::shared_ptr<Device> to;
        PayloadOffer offered;
        {
            std::lock_guard guard(lock);
            if (!stopped) return;
            to = device.lock();
            offered = std::exchange(offer, {});
        }
        // A viewer opens only the stream of its latest start.
        if (to && offered) to->withdrawPayload(offered, WithdrawnPort::free);
    }
};

}  // namespace

struct ScreenHostPlugin::Core : std::enable_shared_from_this<Core> {
    ScreenHostPlugin* plugin;  // cleared by the plugin's destructor
    std::shared_ptr<ScreenRecorder> recorder;
    Clock now;

    std::shared_ptr<Share> share;  // the queue's thread only

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool busy = false;
    bool closing = false;
    std::thread thread;

    void enqueue(std::function<void()> task) {
        {
            std::lock_guard guard(lock);
            if (closing) return;
            tasks.push_back(std::move(task));
        }
        wake.notify_all();
    }

    void run() {
        pthread_setname_np(pthread_self(), "screen-host");
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return closing || !tasks.empty(); });
            if (tasks.empty()) return;
            auto task = std::move(tasks.front());
            tasks.pop_front();
            busy = true;
            guard.unlock();
            task();
            guard.lock();
            busy = false;
            wake.notify_all();
        }
    }

    void changed(const std::optional<std::string>& viewer) {
        if (plugin && plugin->onChange) plugin->onChange(viewer);
    }

    // Ends the running share, whoever watches; the viewer learns it from
    // its stream closing.
    void end() {
        if (!share) return;
        auto old = std::exchange(share, nullptr);
        {
            std::lock_guard guard(old->lock);
            old->stopped = true;
        }
        old->stream->close();
        old->withdrawOffer();
        old->capture->stop();
        changed(std::nullopt);
    }

    void start(const std::shared_ptr<Device>& device, int64_t maxSize) {
        end();
        if (!plugin || !plugin->allows || !plugin->allows()) {
            device->send(Screen::stopped());
            return;
        }
        if (!recorder || !recorder->hasAccess()) {
            device->send(Screen::stopped());
            return;
        }
        auto s = std::make_shared<Share>();
        s->deviceId = device->id();
        s->capture = recorder->make();
        s->startedAt = now();
        std::weak_ptr<Core> weakCore = shared_from_this();
        std::weak_ptr<Share> weakShare = s;
        s->onEnd = [weakCore, weakShare] {
            auto core = weakCore.lock();
            if (!core) return;
            core->enqueue([weakCore, weakShare] {
                auto core = weakCore.lock();
                auto share = weakShare.lock();
                if (!core || !share || core->share != share) return;
                core->share = nullptr;
                core->changed(std::nullopt);
            });
        };
        share = s;
        begin(s, device, maxSize);
        changed(s->deviceId);
    }

    void begin(const std::shared_ptr<Share>& s, const std::shared_ptr<Device>& device,
               int64_t maxSize) {
        std::weak_ptr<Share> weak = s;
        const Clock clock = now;
        auto timeOf = [clock](const Share& share) {
            return int64_t(
                std::chrono::duration_cast<std::chrono::microseconds>(clock() - share.startedAt)
                    .count());
        };
        s->capture->onPicture = [weak, timeOf](std::vector<uint8_t> jpeg) {
            auto share = weak.lock();
            if (!share) return;
            auto frame = piece(jpeg, timeOf(*share));
            {
                std::lock_guard guard(share->lock);
                share->last = std::move(jpeg);
            }
            // Written before the viewer came or after the stream closed:
            // dropped.
            share->stream->write(frame);
        };
        s->capture->onStop = [weak](const std::string&) {
            if (auto share = weak.lock()) share->stream->close();
        };
        s->stream->onOpen = [weak, timeOf] {
            auto share = weak.lock();
            if (!share) return;
            std::optional<std::vector<uint8_t>> last;
            {
                std::lock_guard guard(share->lock);
                last = share->last;
            }
            // A still screen sends nothing new: the viewer starts from the
            // newest picture, stamped now.
            if (last) share->stream->write(piece(*last, timeOf(*share)));
        };
        s->stream->onClose = [weak](Result<void>) {
            auto share = weak.lock();
            if (!share) return;
            share->capture->stop();
            if (share->onEnd) share->onEnd();
        };
        std::weak_ptr<Device> weakDevice = device;
        s->capture->start(int(std::clamp<int64_t>(maxSize, 2, 16384)),
                          // Holds the share until the capture answers, so a
                          // share ended meanwhile still stops its capture.
                          [share = s, weakDevice](ScreenCapture::Started started) {
                              auto device = weakDevice.lock();
                              if (!started.error.empty()) {
                                  if (device) device->send(Screen::stopped());
                                  if (share->onEnd) share->onEnd();
                                  return;
                              }
                              bool stopped;
                              {
                                  std::lock_guard guard(share->lock);
                                  stopped = share->stopped;
                              }
                              if (stopped) {
                                  share->capture->stop();
                                  return;
                              }
                              auto packet =
                                  Screen::started(started.size.width, started.size.height, false,
                                                  Screen::jpeg, RemoteInput::macOS);
                              // Not offered (the device left or was unpaired):
                              // nobody can ever watch, so the share ends now
                              // rather than capturing for no one.
                              PayloadOffer offer;
                              if (!device || !device->sendStream(packet, share->stream, &offer)) {
                                  share->capture->stop();
                                  if (share->onEnd) share->onEnd();
                                  return;
                              }
                              {
                                  std::lock_guard guard(share->lock);
                                  share->device = device;
                                  share->offer = offer;
                              }
                              // Ended while it was being offered.
                              share->withdrawOffer();
                          });
    }
};

ScreenHostPlugin::ScreenHostPlugin(std::shared_ptr<ScreenRecorder> recorder, Clock now)
    : core_(std::make_shared<Core>()) {
    core_->plugin = this;
    core_->recorder = std::move(recorder);
    core_->now = std::move(now);
    core_->thread = std::thread([core = core_.get()] { core->run(); });
}

ScreenHostPlugin::~ScreenHostPlugin() {
    // The share ends with the plugin; late callbacks find nothing to do.
    core_->enqueue([core = core_.get()] {
        core->end();
        core->plugin = nullptr;
    });
    {
        std::lock_guard guard(core_->lock);
        core_->closing = true;
    }
    core_->wake.notify_all();
    core_->thread.join();
}

const PacketTypeSet& ScreenHostPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::screenRequest)};
    return types;
}

void ScreenHostPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    auto request = Screen::request(packet);
    if (!request || !from || !from->link()->identity().deviceType.isComputer()) return;
    std::weak_ptr<Core> weak = core_;
    if (request->action == Screen::Action::stop) {
        core_->enqueue([weak, id = from->id()] {
            auto core = weak.lock();
            if (core && core->share && core->share->deviceId == id) core->end();
        });
        return;
    }
    core_->enqueue([weak, from, maxSize = request->maxSize] {
        if (auto core = weak.lock()) core->start(from, maxSize);
    });
}

void ScreenHostPlugin::stop(const std::optional<std::string>& deviceId) {
    std::weak_ptr<Core> weak = core_;
    core_->enqueue([weak, deviceId] {
        auto core = weak.lock();
        if (!core || !core->share) return;
        if (deviceId && core->share->deviceId != *deviceId) return;
        core->end();
    });
}

void ScreenHostPlugin::settle() {
    std::unique_lock guard(core_->lock);
    core_->wake.wait(guard, [&] { return core_->tasks.empty() && !core_->busy; });
}

std::vector<uint8_t> ScreenHostPlugin::piece(const std::vector<uint8_t>& jpeg, int64_t timeUs) {
    auto header = ScreenFrame::header(jpeg.size(), timeUs, ScreenFrame::key);
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    return bytes;
}

}  // namespace pontil
