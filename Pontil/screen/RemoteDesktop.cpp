#include "Pontil/screen/RemoteDesktop.h"

#include <algorithm>

#include "PontilKit/messages/Screen.h"

namespace pontil {

RemoteDesktop::RemoteDesktop(std::shared_ptr<MainQueue> main)
    : feed(std::make_shared<RemoteDesktopFeed>()), main_(std::move(main)) {
    if (!main_) return;
    // The feed's thread hops to the main thread, where the session lives;
    // the flag is read there too, so a session gone by then is noticed.
    feed->onPicture = [this, alive = std::weak_ptr(alive_),
                       main = main_](std::shared_ptr<const Picture> image) {
        main->post([this, alive, image = std::move(image)] {
            if (alive.lock() && *phase == ScreenPhase::live) picture = image;
        });
    };
}

RemoteDesktop::~RemoteDesktop() = default;

int64_t RemoteDesktop::maxSize(std::optional<PixelSize> screen) {
    if (!screen) return 1920;
    return std::clamp<int64_t>(std::max(screen->width, screen->height), 1280, 3840);
}

void RemoteDesktop::letGo(const std::string& newId) {
    if (!deviceId || *deviceId == newId || !send) return;
    send(*deviceId, RemoteInput::release().toPacket());
    send(*deviceId, Screen::stop());
}

void RemoteDesktop::begin(const std::string& id, const std::string& name) {
    if (*phase == ScreenPhase::live && deviceId == id) return;
    letGo(id);
    deviceId = id;
    deviceName = name;
    picture = nullptr;
    if (!send) {
        phase = ScreenPhase::ended;
        return;
    }
    auto screen = mainScreen ? mainScreen() : std::nullopt;
    bool sent = send(id, Screen::start(maxSize(screen), 20'000'000, false));
    phase = sent ? ScreenPhase::waiting : ScreenPhase::ended;
}

void RemoteDesktop::started(const std::string& id, const std::string& name,
                            const std::optional<std::string>& platform) {
    letGo(id);
    deviceId = id;
    this->platform = platform;
    deviceName = name;
    phase = ScreenPhase::live;
}

void RemoteDesktop::stop() {
    if (!deviceId) return;
    if (send) {
        send(*deviceId, RemoteInput::release().toPacket());
        send(*deviceId, Screen::stop());
    }
    deviceId.reset();
    phase = ScreenPhase::idle;
    picture = nullptr;
}

void RemoteDesktop::input(const RemoteInput& event) {
    if (*phase != ScreenPhase::live || !deviceId || !send) return;
    send(*deviceId, event.toPacket());
}

}  // namespace pontil
