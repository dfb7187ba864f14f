#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Pontil/screen/Picture.h"
#include "Pontil/screen/PixelSize.h"
#include "Pontil/screen/ScreenAudio.h"
#include "Pontil/screen/ScreenDecoder.h"
#include "Pontil/screen/ScreenPhase.h"
#include "PontilKit/base/Defaults.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/Published.h"
#include "PontilKit/messages/ScreenInput.h"

namespace pontil {

// One mirror session with a phone: asks it to start or stop sharing its
// screen, holds the session's phase, the video's size and newest picture,
// the phone's name and the mute setting ("mirrorMuted"), and sends the
// user's touches and keys while the phone is live.
//
// Main thread only. Its decoder and player are fed on stream threads by the
// screen plugin; their news comes back through the main queue.
class ScreenMirror {
  public:
    // Without a queue the decoder's sizes and pictures are not published;
    // without defaults the mute setting is not kept; without an output no
    // sound plays.
    explicit ScreenMirror(std::shared_ptr<MainQueue> main = nullptr,
                          std::shared_ptr<Defaults> defaults = nullptr,
                          std::shared_ptr<SoundOutput> sound = nullptr);
    virtual ~ScreenMirror();

    // Sends to a device (id, packet); whether sent.
    std::function<bool(const std::string&, const NetworkPacket&)> send;

    Published<ScreenPhase> phase{ScreenPhase::idle};
    // The decoded video's size; kept from the last session until a new format.
    Published<PixelSize> videoSize;
    // The phone of the current or last session.
    Published<std::string> deviceName;
    Published<bool> isMuted{false};
    // The newest decoded picture; none shows black.
    Published<std::shared_ptr<const Picture>> picture;
    // The phone of the current session; none when idle.
    std::optional<std::string> deviceId;

    const std::shared_ptr<ScreenDecoder> decoder;
    const std::shared_ptr<ScreenAudio> audio;

    // The user asked to mirror a phone: asks it to start streaming.
    virtual void begin(const std::string& id, const std::string& name);
    // A phone's stream started: adopts the device and goes live.
    virtual void started(const std::string& id, const std::string& name);
    // The window closed: asks the phone to stop and forgets the session.
    void stop();
    void input(const ScreenInput& event);
    // Sets the player's volume and keeps the choice.
    void setMuted(bool muted);

  private:
    void sendStop(const std::string& newId);

    const std::shared_ptr<MainQueue> main_;
    const std::shared_ptr<Defaults> defaults_;
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // A picture hop is queued; later pictures ride on it.
    const std::shared_ptr<std::atomic<bool>> picturePending_ =
        std::make_shared<std::atomic<bool>>(false);
};

}  // namespace pontil
