#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Pontil/screen/Picture.h"
#include "Pontil/screen/PixelSize.h"
#include "Pontil/screen/RemoteDesktopFeed.h"
#include "Pontil/screen/ScreenPhase.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/Published.h"
#include "PontilKit/messages/RemoteInput.h"

namespace pontil {

// Viewing and driving another computer's screen: asks it to share, follows
// its answer, publishes the newest picture its feed decoded and forwards
// this computer's input to it.
//
// Main thread only; the feed's pictures come back through the main queue.
class RemoteDesktop {
  public:
    // Without a queue no picture is ever published.
    explicit RemoteDesktop(std::shared_ptr<MainQueue> main = nullptr);
    virtual ~RemoteDesktop();

    // Sends to a device (id, packet); whether sent.
    std::function<bool(const std::string&, const NetworkPacket&)> send;
    // The size in pixels of this computer's main screen; none: no screen.
    std::function<std::optional<PixelSize>()> mainScreen;

    Published<ScreenPhase> phase{ScreenPhase::idle};
    Published<std::string> deviceName;
    // The newest decoded picture; none before the first of a session.
    Published<std::shared_ptr<const Picture>> picture;
    std::optional<std::string> deviceId;
    // The platform the computer named in its answer ("macos", "windows", ...).
    std::optional<std::string> platform;
    // Shared with the screen plugin, which pushes the stream's pictures.
    const std::shared_ptr<RemoteDesktopFeed> feed;

    // The user asked to see a computer's screen: asks it to start streaming.
    virtual void begin(const std::string& id, const std::string& name);
    // A computer's stream started: adopts the device and goes live.
    virtual void started(const std::string& id, const std::string& name,
                         const std::optional<std::string>& platform);
    // The window closed: lets go of the computer and asks it to stop.
    void stop();
    void input(const RemoteInput& event);

    // The start request's longest side: this computer's main screen's
    // longer side, kept within 1280 to 3840; 1920 without a screen.
    static int64_t maxSize(std::optional<PixelSize> screen);

  private:
    void letGo(const std::string& newId);

    const std::shared_ptr<MainQueue> main_;
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pontil
