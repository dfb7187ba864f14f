#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Pontil/screen/RemoteDesktopFeed.h"
#include "Pontil/screen/ScreenAudio.h"
#include "Pontil/screen/ScreenDecoder.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/Screen.h"

namespace pontil {

class RemoteDesktop;
class ScreenMirror;

// Receives the screen streams devices announce with "pontil.screen": a
// phone's H.264 video and sound go to the mirror's decoder and player,
// another computer's JPEG pictures to the remote desktop's feed. Reports
// every stream's start and end.
//
// onPacket on link threads, chunks and stream ends on payload threads; the
// callbacks run there too (the core moves them to the main thread). Each
// device has one current stream: a newer announcement supersedes it, and a
// superseded stream is closed at its next chunk and reports nothing.
class ScreenPlugin : public Plugin, public std::enable_shared_from_this<ScreenPlugin> {
  public:
    ScreenPlugin(std::shared_ptr<ScreenDecoder> decoder, std::shared_ptr<ScreenAudio> audio,
                 std::shared_ptr<RemoteDesktopFeed> desktop);
    // Takes the decoder and player of the mirror and the feed of the desktop.
    ScreenPlugin(const std::shared_ptr<ScreenMirror>& mirror,
                 const std::shared_ptr<RemoteDesktop>& desktop);

    const std::shared_ptr<ScreenDecoder> decoder;
    const std::shared_ptr<ScreenAudio> audio;
    const std::shared_ptr<RemoteDesktopFeed> desktop;

    // A stream was opened. Set before the first packet.
    std::function<void(const std::shared_ptr<Device>&, const Screen::Info&)> onStarted;
    // A device's stream ended or could not be opened, or it said it is not sharing.
    std::function<void(const std::string&)> onEnded;

    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

  private:
    void receiveVideo(const NetworkPacket& packet, const Screen::Info& info,
                      const std::shared_ptr<Device>& from);
    void receivePictures(const NetworkPacket& packet, const Screen::Info& info,
                         const std::shared_ptr<Device>& from);
    // Makes a new current stream for the device; its number.
    uint64_t supersede(const std::string& id);
    bool isCurrent(const std::string& id, uint64_t generation);
    void stopSound();

    std::mutex lock_;
    std::map<std::string, uint64_t> current_;
    uint64_t generations_ = 0;
};

}  // namespace pontil
