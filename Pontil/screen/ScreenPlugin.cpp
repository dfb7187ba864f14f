#include "Pontil/screen/ScreenPlugin.h"

#include "Pontil/screen/RemoteDesktop.h"
#include "Pontil/screen/ScreenMirror.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/messages/ScreenFrameReader.h"

namespace pontil {

namespace {
const char* const kSuperseded = "screen stream superseded";
}

ScreenPlugin::ScreenPlugin(std::shared_ptr<ScreenDecoder> decoder,
                           std::shared_ptr<ScreenAudio> audio,
                           std::shared_ptr<RemoteDesktopFeed> desktop)
    : decoder(std::move(decoder)), audio(std::move(audio)), desktop(std::move(desktop)) {}

ScreenPlugin::ScreenPlugin(const std::shared_ptr<ScreenMirror>& mirror,
                           const std::shared_ptr<RemoteDesktop>& desktop)
    : ScreenPlugin(mirror->decoder, mirror->audio, desktop->feed) {}

const PacketTypeSet& ScreenPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::screen)};
    return types;
}

uint64_t ScreenPlugin::supersede(const std::string& id) {
    std::lock_guard guard(lock_);
    return current_[id] = ++generations_;
}

bool ScreenPlugin::isCurrent(const std::string& id, uint64_t generation) {
    std::lock_guard guard(lock_);
    auto it = current_.find(id);
    return it != current_.end() && it->second == generation;
}

void ScreenPlugin::stopSound() {
    std::lock_guard guard(audio->lock);
    audio->stopLocked();
}

void ScreenPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    auto info = Screen::info(packet);
    if (!info) return;
    bool live = info->running && packet.payloadSize == Screen::stream;
    if (!live) {
        if (!from->link()->identity().deviceType.isComputer()) stopSound();
        if (onEnded) onEnded(from->id());
        return;
    }
    if (info->codec == Screen::jpeg)
        receivePictures(packet, *info, from);
    else
        receiveVideo(packet, *info, from);
}

void ScreenPlugin::receiveVideo(const NetworkPacket& packet, const Screen::Info& info,
                                const std::shared_ptr<Device>& from) {
    decoder->reset();
    if (info.audioRate >= 1 && info.audioChannels >= 1)
        audio->start(info.audioRate, info.audioChannels);
    else
        stopSound();
    const std::string id = from->id();
    const uint64_t generation = supersede(id);
    auto reader = std::make_shared<ScreenFrameReader>();
    std::weak_ptr<ScreenPlugin> weak = weak_from_this();
    auto onData = [this, weak, reader, id,
                   generation](std::span<const uint8_t> chunk) -> std::optional<ProtocolError> {
        auto self = weak.lock();
        if (!self) return ProtocolError(kSuperseded);
        // A newer stream from this device owns the decoder and player now.
        if (!isCurrent(id, generation)) return ProtocolError(kSuperseded);
        try {
            for (const auto& frame : reader->feed(chunk)) {
                if (frame.isAudio())
                    audio->play(frame);
                else
                    decoder->decode(frame);
            }
        } catch (const ProtocolError& error) {
            return error;
        }
        return std::nullopt;
    };
    auto completion = [weak, audio = audio, id, generation](Result<void>) {
        auto self = weak.lock();
        if (self && !self->isCurrent(id, generation)) return;
        {
            std::lock_guard guard(audio->lock);
            audio->stopLocked();
        }
        if (self && self->onEnded) self->onEnded(id);
    };
    try {
        from->receiveStream(packet, std::move(onData), std::move(completion));
    } catch (const ProtocolError&) {
        if (onEnded) onEnded(id);
        return;
    }
    if (onStarted) onStarted(from, info);
}

void ScreenPlugin::receivePictures(const NetworkPacket& packet, const Screen::Info& info,
                                   const std::shared_ptr<Device>& from) {
    const std::string id = from->id();
    const uint64_t generation = supersede(id);
    auto reader = std::make_shared<ScreenFrameReader>();
    std::weak_ptr<ScreenPlugin> weak = weak_from_this();
    auto onData = [this, weak, reader, id,
                   generation](std::span<const uint8_t> chunk) -> std::optional<ProtocolError> {
        auto self = weak.lock();
        if (!self || !isCurrent(id, generation)) return ProtocolError(kSuperseded);
        try {
            for (auto& frame : reader->feed(chunk))
                if (!frame.isAudio()) desktop->push(std::move(frame.data));
        } catch (const ProtocolError& error) {
            return error;
        }
        return std::nullopt;
    };
    auto completion = [weak, id, generation](Result<void>) {
        auto self = weak.lock();
        if (!self || !self->isCurrent(id, generation)) return;
        if (self->onEnded) self->onEnded(id);
    };
    try {
        from->receiveStream(packet, std::move(onData), std::move(completion));
    } catch (const ProtocolError&) {
        if (onEnded) onEnded(id);
        return;
    }
    if (onStarted) onStarted(from, info);
}

}  // namespace pontil
