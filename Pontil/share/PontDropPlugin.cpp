#include "Pontil/share/PontDropPlugin.h"

#include "PontilKit/Device.h"

namespace pontil {

void PontDropPlugin::send(const std::vector<std::filesystem::path>& files,
                          const std::optional<std::string>& text,
                          const std::shared_ptr<Device>& to) {
    std::vector<PontDrop::Item> items;
    for (const auto& file : files) {
        std::error_code error;
        auto size = std::filesystem::file_size(file, error);
        if (!error) items.push_back({file.filename().string(), int64_t(size)});
    }
    bool hasText = text && !text->empty();
    if (items.empty() && !hasText) return;
    auto request = drop->request(to->id(), std::move(items), hasText ? text : std::nullopt);
    if (!request) return;
    auto id = request->readString("id").value_or("");
    {
        std::lock_guard guard(lock);
        pending[id] = Pending{files, text};
    }
    if (onSend) onSend(to->id(), PontDropSend{id, PontDropSend::Stage::waiting, {}, {}});
    to->send(*request);
}

void PontDropPlugin::cancel(const std::string& offerId, const std::string& deviceId) {
    {
        std::lock_guard guard(lock);
        pending.erase(offerId);
    }
    auto packet = drop->cancel(offerId);
    auto device = devices->device(deviceId);
    if (packet && device) device->send(*packet);
}

}  // namespace pontil
