#include "Pontil/share/PontDropPlugin.h"

#include <atomic>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/TransferProgress.h"

namespace pontil {

namespace {

constexpr size_t kTitleCharacters = 60;

PontDropSend stageOf(const std::string& offerId, PontDropSend::Stage stage) {
    return PontDropSend{offerId, stage, std::nullopt, std::nullopt};
}

// The files of one accepted offer: one progress for all of them, and a
// countdown of the files still under way.
struct Outgoing {
    Outgoing(int64_t total, size_t files) : progress(total), left(files) {}
    TransferProgress progress;
    std::atomic<size_t> left;
    std::atomic<bool> failed{false};
};

}  // namespace

const PacketTypeSet& PontDropPlugin::incoming() const {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::pontDropRequest),
                                                  std::string(PacketType::pontDropResponse),
                                                  std::string(PacketType::pontDropCancel)};
    return types;
}

void PontDropPlugin::onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    if (packet.type == PacketType::pontDropRequest) {
        requested(packet, from);
    } else if (packet.type == PacketType::pontDropResponse) {
        if (auto answer = drop->onResponse(from->id(), packet)) answered(*answer, from);
    } else if (packet.type == PacketType::pontDropCancel) {
        if (auto offer = drop->onCancel(from->id(), packet)) ended(*offer);
    }
}

void PontDropPlugin::report(const std::string& deviceId, const PontDropSend& send) {
    if (onSend) onSend(deviceId, send);
}

void PontDropPlugin::send(const std::vector<std::filesystem::path>& files,
                          const std::optional<std::string>& text,
                          const std::shared_ptr<Device>& to) {
    std::vector<PontDrop::Item> items;
    for (const auto& file : files) {
        // A folder has a size too; only a regular file is something to offer.
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error) || error) continue;
        auto size = std::filesystem::file_size(file, error);
        if (!error) items.push_back({file.filename().string(), int64_t(size)});
    }
    bool hasText = text && !text->empty();
    // Whoever asked waits for this offer's end (the share picker takes no
    // other pick until then), so an offer that cannot start still reports
    // one, under an id of its own.
    auto failAtOnce = [&] {
        const auto id = Activity::newId();
        report(to->id(), stageOf(id, PontDropSend::Stage::waiting));
        report(to->id(), stageOf(id, PontDropSend::Stage::failed));
    };
    if (items.empty() && !hasText) return failAtOnce();
    auto request = drop->request(to->id(), std::move(items), hasText ? text : std::nullopt);
    if (!request) return failAtOnce();
    auto id = request->readString("id");
    if (!id) return failAtOnce();
    {
        std::lock_guard guard(lock);
        pending[*id] = Pending{files, text};
    }
    report(to->id(), stageOf(*id, PontDropSend::Stage::waiting));
    if (to->send(*request)) return;
    // The device's gate refused the request: no answer can come, so the
    // offer ends now instead of waiting out its deadline.
    {
        std::lock_guard guard(lock);
        pending.erase(*id);
    }
    drop->cancel(*id);
    report(to->id(), stageOf(*id, PontDropSend::Stage::failed));
}

void PontDropPlugin::cancel(const std::string& offerId, const std::string& deviceId) {
    {
        std::lock_guard guard(lock);
        pending.erase(offerId);
    }
    auto packet = drop->cancel(offerId);
    if (!packet) return;
    if (auto device = devices->device(deviceId)) device->send(*packet);
}

void PontDropPlugin::answer(const std::string& offerId, const std::optional<NetworkPacket>& reply) {
    std::string deviceId;
    {
        std::lock_guard guard(lock);
        auto found = asking.find(offerId);
        if (found == asking.end()) return;
        deviceId = found->second;
        asking.erase(found);
    }
    if (onAskEnded) onAskEnded(offerId);
    if (!reply) return;
    if (auto device = devices->device(deviceId)) device->send(*reply);
}

void PontDropPlugin::ended(const PontDrop::Offer& offer) {
    bool wasAsking, wasPending;
    {
        std::lock_guard guard(lock);
        wasAsking = asking.erase(offer.id) > 0;
    }
    if (wasAsking && onAskEnded) onAskEnded(offer.id);
    {
        std::lock_guard guard(lock);
        wasPending = pending.erase(offer.id) > 0;
    }
    if (wasPending) report(offer.deviceId, stageOf(offer.id, PontDropSend::Stage::noAnswer));
}

void PontDropPlugin::requested(const NetworkPacket& packet, const std::shared_ptr<Device>& from) {
    const bool paired = from->isPaired();
    auto incoming = drop->onRequest(from->id(), packet, paired);
    if (!incoming) return;
    if (const auto* reply = incoming->replyPacket()) {
        from->send(*reply);
        return;
    }
    const auto* offer = incoming->askedOffer();
    if (!offer) return;
    {
        std::lock_guard guard(lock);
        asking[offer->id] = from->id();
    }
    if (onAsk)
        onAsk(PontDropAsk{*offer, from->name(), from->link()->identity().deviceType, paired});
}

void PontDropPlugin::answered(const PontDrop::Answer& answer, const std::shared_ptr<Device>& from) {
    const auto& id = answer.offer.id;
    Pending offer;
    {
        std::lock_guard guard(lock);
        auto found = pending.find(id);
        if (found == pending.end()) return;
        offer = std::move(found->second);
        pending.erase(found);
    }
    if (!answer.accepted) {
        report(from->id(),
               PontDropSend{id, PontDropSend::Stage::declined, std::nullopt, answer.reason});
        return;
    }
    if (offer.text && !offer.text->empty()) {
        from->send(PontDrop::text(id, *offer.text));
        if (onActivity) {
            Activity entry;
            entry.kind = Activity::Kind::text;
            entry.title =
                "\u201c" + text::firstCharacters(*offer.text, kTitleCharacters) + "\u201d";
            entry.detail = "PontDropped to " + from->name();
            entry.date = std::chrono::system_clock::now();
            onActivity(entry);
        }
    }
    if (offer.files.empty()) {
        report(from->id(), stageOf(id, PontDropSend::Stage::sent));
        return;
    }
    sendFiles(offer.files, id, answer.offer.totalSize(), from);
}

void PontDropPlugin::sendFiles(const std::vector<std::filesystem::path>& files,
                               const std::string& offerId, int64_t total,
                               const std::shared_ptr<Device>& to) {
    auto outgoing = std::make_shared<Outgoing>(total, files.size());
    const std::string deviceId = to->id();
    report(deviceId, PontDropSend{offerId, PontDropSend::Stage::sending,
                                  outgoing->progress.snapshot(), std::nullopt});
    std::weak_ptr<PontDropPlugin> weak = weak_from_this();
    for (const auto& file : files) {
        auto onBytes = [weak, outgoing, offerId, deviceId](int64_t bytes) {
            auto snapshot = outgoing->progress.advance(bytes);
            if (!snapshot) return;
            if (auto self = weak.lock())
                self->report(deviceId, PontDropSend{offerId, PontDropSend::Stage::sending, snapshot,
                                                    std::nullopt});
        };
        // The share plugin ends every file exactly once, a refused one too.
        auto onDone = [weak, outgoing, offerId, deviceId](std::optional<std::string> error) {
            if (error) outgoing->failed = true;
            if (outgoing->left.fetch_sub(1) != 1) return;
            auto self = weak.lock();
            if (!self) return;
            self->workers->submit([weak, outgoing, offerId, deviceId] {
                if (auto self = weak.lock())
                    self->report(deviceId,
                                 stageOf(offerId, outgoing->failed ? PontDropSend::Stage::failed
                                                                   : PontDropSend::Stage::sent));
            });
        };
        share->send(file, to, offerId, onBytes, onDone);
    }
}

}  // namespace pontil
