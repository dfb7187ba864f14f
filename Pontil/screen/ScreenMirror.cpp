#include "Pontil/screen/ScreenMirror.h"

#include "PontilKit/messages/Screen.h"

namespace pontil {

namespace {
constexpr std::string_view kMutedKey = "mirrorMuted";
}

ScreenMirror::ScreenMirror(std::shared_ptr<MainQueue> main, std::shared_ptr<Defaults> defaults,
                           std::shared_ptr<SoundOutput> sound)
    : decoder(std::make_shared<ScreenDecoder>()),
      audio(std::make_shared<ScreenAudio>(std::move(sound))),
      main_(std::move(main)),
      defaults_(std::move(defaults)) {
    bool muted = defaults_ && defaults_->boolean(kMutedKey).value_or(false);
    isMuted = muted;
    audio->setMuted(muted);
    if (!main_) return;
    // The decoder calls these on stream threads; the values are read on the
    // main thread, where the flag tells whether the mirror still exists.
    decoder->onSize = [this, alive = std::weak_ptr(alive_), main = main_](PixelSize size) {
        main->post([this, alive, size] {
            if (alive.lock()) videoSize = size;
        });
    };
    decoder->onPicture = [this, alive = std::weak_ptr(alive_), main = main_,
                          pending = picturePending_, source = std::weak_ptr(decoder)] {
        // Newest wins: while a hop waits, it will carry the newer picture.
        if (pending->exchange(true)) return;
        main->post([this, alive, pending, source] {
            pending->store(false);
            auto decoding = source.lock();
            if (alive.lock() && decoding) picture = decoding->picture();
        });
    };
}

ScreenMirror::~ScreenMirror() = default;

void ScreenMirror::sendStop(const std::string& newId) {
    if (deviceId && *deviceId != newId && send) send(*deviceId, Screen::stop());
}

void ScreenMirror::begin(const std::string& id, const std::string& name) {
    if (*phase == ScreenPhase::live && deviceId == id) return;
    sendStop(id);
    deviceId = id;
    deviceName = name;
    if (!send) {
        phase = ScreenPhase::ended;
        return;
    }
    bool sent = send(id, Screen::start(2560, 20'000'000, true));
    phase = sent ? ScreenPhase::waiting : ScreenPhase::ended;
}

void ScreenMirror::started(const std::string& id, const std::string& name) {
    sendStop(id);
    deviceId = id;
    deviceName = name;
    phase = ScreenPhase::live;
}

void ScreenMirror::stop() {
    if (!deviceId) return;
    if (send) send(*deviceId, Screen::stop());
    deviceId.reset();
    phase = ScreenPhase::idle;
    decoder->reset();
    std::lock_guard guard(audio->lock);
    audio->stopLocked();
}

void ScreenMirror::input(const ScreenInput& event) {
    if (*phase != ScreenPhase::live || !deviceId || !send) return;
    send(*deviceId, event.toPacket());
}

void ScreenMirror::setMuted(bool muted) {
    audio->setMuted(muted);
    if (defaults_) defaults_->set(kMutedKey, JSONValue(muted));
    isMuted = muted;
}

}  // namespace pontil
