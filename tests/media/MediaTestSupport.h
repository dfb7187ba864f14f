#pragma once
// Running instances for the media plugins: each hands the packets its
// plugin takes to it, and its pairings, as the application's router does.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "Pontil/media/BrowserPlayers.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/MediaPlayer.h"
#include "tests/kit/InstanceTestSupport.h"
#include "tests/kit/PayloadTestSupport.h"

namespace pontil::test {

class MediaInstance : public Instance {
  public:
    using Instance::Instance;

    void deviceReceived(const std::shared_ptr<Device>& device,
                        const NetworkPacket& packet) override {
        if (auto p = std::atomic_load(&plugin_); p && p->incoming().contains(packet.type))
            p->onPacket(packet, device);
        Instance::deviceReceived(device, packet);
    }
    void devicePairStateChanged(const std::shared_ptr<Device>& device, PairState state) override {
        if (auto p = std::atomic_load(&plugin_); p && state == PairState::paired)
            p->onPaired(device);
        Instance::devicePairStateChanged(device, state);
    }
    void setPlugin(std::shared_ptr<Plugin> plugin) { std::atomic_store(&plugin_, plugin); }

    // The packets received of `type` whose body satisfies `match`.
    std::vector<NetworkPacket> receivedOf(
        std::string_view type, const std::function<bool(const JSONObject&)>& match = {}) {
        std::vector<NetworkPacket> found;
        for (const auto& packet : received.items())
            if (packet.type == type && (!match || match(packet.body))) found.push_back(packet);
        return found;
    }

  private:
    std::shared_ptr<Plugin> plugin_;
};

// A computer (A) and a phone (B), paired, as kit instances on loopback.
class MediaPair : public InstancePair {
  protected:
    void start(const std::shared_ptr<Plugin>& onComputer) {
        a = make(kDeviceAId, certificateA(), "a");
        b = make(kDeviceBId, certificateB(), "b");
        a->setPlugin(onComputer);
        std::tie(onA, onB) = pair(*a, *b);
        ASSERT_TRUE(onA && onB);
    }
    std::shared_ptr<MediaInstance> make(const char* id, std::shared_ptr<const DeviceCertificate> c,
                                        const char* name) {
        auto instance = std::make_shared<MediaInstance>(id, std::move(c), folder / name);
        instance->payloadPorts = kit_test::someRange();
        instance->payloadTimeouts = kit_test::patient();
        instance->start();
        return instance;
    }

    std::shared_ptr<MediaInstance> a, b;
    // A's view of the phone, and the phone's view of A.
    std::shared_ptr<Device> onA, onB;
};

// Browser tabs' players as the test sets them; the commands they were given.
class FakeBrowserPlayers : public BrowserPlayers {
  public:
    void start(std::function<void()> changed) override {
        std::lock_guard guard(lock_);
        changed_ = std::move(changed);
    }
    std::vector<MediaPlayer> players() const override {
        std::lock_guard guard(lock_);
        return players_;
    }
    bool hasArtwork(const std::string& url) const override {
        std::lock_guard guard(lock_);
        return std::any_of(players_.begin(), players_.end(),
                           [&](const MediaPlayer& p) { return p.albumArtUrl == url; });
    }
    bool control(const MediaRequest& request) override {
        std::lock_guard guard(lock_);
        if (!request.player || std::none_of(players_.begin(), players_.end(), [&](const auto& p) {
                return p.name == *request.player;
            }))
            return false;
        controlled_.push_back(request);
        return true;
    }

    void set(std::vector<MediaPlayer> players) {
        {
            std::lock_guard guard(lock_);
            players_ = std::move(players);
        }
        notify();
    }
    // A change notice, whether anything changed or not.
    void notify() {
        std::function<void()> changed;
        {
            std::lock_guard guard(lock_);
            changed = changed_;
        }
        if (changed) changed();
    }
    std::vector<MediaRequest> controlled() const {
        std::lock_guard guard(lock_);
        return controlled_;
    }

  private:
    mutable std::mutex lock_;
    std::function<void()> changed_;
    std::vector<MediaPlayer> players_;
    std::vector<MediaRequest> controlled_;
};

// Polls `condition` until it holds; false at the deadline.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A plain TCP listener on loopback that notes whether anything dialled it.
class Listener {
  public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    uint16_t port() const { return port_; }
    // Whether a connection came within `timeout`; it is closed at once, so
    // the dialler gives up instead of waiting for a handshake.
    bool dialled(std::chrono::milliseconds timeout) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) != 1) return false;
        if (int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); connection >= 0)
            ::close(connection);
        return true;
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace pontil::test
