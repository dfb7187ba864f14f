#include "Pontil/share/PontDropPromptLook.h"

#include <algorithm>

namespace pontil {

namespace {

std::optional<std::string> detailOf(const PontDrop::Offer& offer) {
    const auto& items = offer.items;
    if (items.empty()) return "Link or text";
    if (items.size() == 1) return std::nullopt;
    std::string names;
    for (size_t i = 0; i < std::min<size_t>(items.size(), 3); ++i) {
        if (i > 0) names += ", ";
        names += items[i].safeName();
    }
    return names;
}

}  // namespace

PontDropPromptLook PontDropPromptLook::of(const PontDropAsk& ask) {
    PontDropPromptLook look;
    look.title = ask.deviceName + " wants to PontDrop";
    if (!ask.isPaired) look.pairing = "Not paired";
    const auto& items = ask.offer.items;
    if (items.empty())
        look.icon = Lucide::link;
    else if (std::all_of(items.begin(), items.end(), [](const PontDrop::Item& item) {
                 return PontDropAsk::isPhoto(item.name);
             }))
        look.icon = Lucide::image;
    else
        look.icon = Lucide::fileText;
    look.summary = ask.summary();
    look.detail = detailOf(ask.offer);
    return look;
}

}  // namespace pontil
