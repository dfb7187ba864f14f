#include "Pontil/comms/AppIcons.h"

#include "PontilKit/base/FileReplace.h"
#include "PontilKit/messages/PhoneNotification.h"

namespace pontil {

AppIcons::AppIcons(std::shared_ptr<AppCatalog> catalog, std::filesystem::path folder)
    : catalog_(std::move(catalog)), folder_(std::move(folder)) {
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
}

AppIcons::App AppIcons::app(const std::string& id) {
    {
        std::lock_guard guard(lock_);
        auto it = apps_.find(id);
        if (it != apps_.end()) return it->second;
    }
    App found = load(id);
    std::lock_guard guard(lock_);
    return apps_.emplace(id, std::move(found)).first->second;
}

AppIcons::App AppIcons::load(const std::string& id) {
    auto installed = catalog_ ? catalog_->find(id) : std::nullopt;
    if (!installed) return {id, std::nullopt};
    App out{installed->name, std::nullopt};
    if (!installed->png || installed->png->empty()) return out;
    const std::string_view bytes(reinterpret_cast<const char*>(installed->png->data()),
                                 installed->png->size());
    auto hash = PhoneNotification::iconHashOf(bytes);
    if (replaceFile(folder_ / (hash + ".png"), bytes, 0644)) return out;
    out.iconHash = std::move(hash);
    return out;
}

std::optional<std::filesystem::path> AppIcons::iconFile(const std::string& hash) const {
    if (!PhoneNotification::isIconHash(hash)) return std::nullopt;
    auto file = folder_ / (hash + ".png");
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

}  // namespace pontil
