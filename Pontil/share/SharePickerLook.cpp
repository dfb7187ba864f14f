#include "Pontil/share/SharePickerLook.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pontil {

namespace {

constexpr std::array<std::string_view, 7> kImageExtensions{"jpg",  "jpeg", "png", "gif",
                                                           "webp", "heic", "heif"};

bool allImages(const ShareRequest& request) {
    return std::all_of(request.files.begin(), request.files.end(), SharePickerLook::isImage);
}

}  // namespace

bool SharePickerLook::isImage(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) !=
           kImageExtensions.end();
}

std::string SharePickerLook::title(const ShareRequest& request) {
    if (request.files.size() == 1) return request.files.front().filename().string();
    if (request.files.size() > 1)
        return std::to_string(request.files.size()) + (allImages(request) ? " photos" : " files");
    const std::string text = request.text().value_or("");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\n\r\v\f", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) return text.substr(start, end - start);
        start = end + 1;
    }
    return "";
}

std::string SharePickerLook::icon(const ShareRequest& request) {
    if (request.files.empty()) return "link";
    return allImages(request) ? "image" : "fileText";
}

std::string SharePickerLook::status(bool paired, bool pickedLast,
                                    const std::optional<PontDropSend>& offer) {
    if (offer) return offer->status();
    if (!paired) return "They'll be asked to accept";
    if (pickedLast) return "Sent";
    return "Paired";
}

SharePickerLook::Trailing SharePickerLook::trailing(bool paired, bool pickedLast,
                                                    const std::optional<PontDropSend>& offer) {
    if (offer) {
        switch (offer->stage) {
            case PontDropSend::Stage::waiting:
                return Trailing::stopAsking;
            case PontDropSend::Stage::sending:
                return Trailing::progress;
            case PontDropSend::Stage::sent:
                return Trailing::sentMark;
            default:
                return Trailing::failedMark;
        }
    }
    if (paired && pickedLast) return Trailing::sentMark;
    return paired ? Trailing::sendButton : Trailing::radarButton;
}

double SharePickerLook::progress(const PontDropSend& offer) {
    return offer.progress ? offer.progress->fraction() : 0;
}

}  // namespace pontil
