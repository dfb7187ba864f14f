#include "Pontil/panel/MenuPanelPlan.h"

#include "Pontil/ui/DesktopWords.h"

namespace pontil {

namespace {

using Element = MenuPanelPlan::Element;
using Kind = MenuPanelPlan::Kind;
using Transition = MenuPanelPlan::Transition;

Element element(Kind kind, Transition transition = Transition::standard) {
    Element e;
    e.kind = kind;
    e.key = MenuPanelPlan::name(kind);
    e.transition = transition;
    return e;
}

Element forDevice(Kind kind, const std::string& id, Transition transition = Transition::standard) {
    Element e = element(kind, transition);
    e.deviceId = id;
    return e;
}

bool pairing(PairState state) {
    return state == PairState::requested || state == PairState::requestedByPeer;
}

void deviceSection(const MenuPanelPlan::Input& in, const MenuPanelPlan::Device& d,
                   std::vector<Element>& out) {
    if (in.switcherStyle == PhoneSwitcherStyle::carousel && in.nextPhoneId &&
        *in.nextPhoneId != d.id) {
        Element e = forDevice(Kind::carousel, d.id);
        e.otherId = in.nextPhoneId;
        out.push_back(e);
    } else {
        out.push_back(forDevice(Kind::hero, d.id));
    }
    if (in.finding == d.id && d.features.contains(PhoneFeature::location) && d.hasLocation)
        out.push_back(forDevice(Kind::find, d.id, Transition::fadeFromTop));
    if (d.features.contains(PhoneFeature::media) && d.hasMedia)
        out.push_back(forDevice(Kind::nowPlaying, d.id, Transition::fadeFromTop));
    out.push_back(forDevice(Kind::quickActions, d.id));
    if (d.type.isComputer()) {
        out.push_back(forDevice(Kind::screenShare, d.id));
        out.push_back(forDevice(Kind::keyboardMouse, d.id));
    } else if (d.type.isPhone() && d.features.contains(PhoneFeature::messages)) {
        out.push_back(forDevice(Kind::callAudio, d.id));
    }
    if (d.type.isPhone() && d.takesNotifications && in.sharesNotifications &&
        !in.canReadNotifications)
        out.push_back(forDevice(Kind::notificationShare, d.id, Transition::fadeFromTop));
    out.push_back(forDevice(Kind::dropZone, d.id));
}

}  // namespace

const MenuPanelPlan::Device* MenuPanelPlan::focused(const Input& input) {
    for (const auto& d : input.devices)
        if (pairing(d.pairState)) return &d;
    if (!input.primaryId) return nullptr;
    for (const auto& d : input.devices)
        if (d.id == *input.primaryId) return &d;
    return nullptr;
}

std::vector<MenuPanelPlan::Element> MenuPanelPlan::make(const Input& in) {
    std::vector<Element> out;
    out.push_back(element(Kind::header));
    if (in.error) {
        Element e = element(Kind::errorBanner);
        e.icon = "triangleAlert";
        e.text = *in.error;
        out.push_back(e);
    }
    for (size_t i = 0; i < in.fileNotices.size(); ++i) {
        Element e = element(Kind::fileBanner);
        e.key += ":" + std::to_string(i);
        e.icon = "triangleAlert";
        e.text = in.fileNotices[i];
        out.push_back(e);
    }
    if (in.localNetworkBlocked) {
        Element e = element(Kind::localNetworkBanner);
        e.icon = "wifi";
        e.text = DesktopWords::say(kLocalNetworkText);
        e.actionLabel = "Open Settings";
        out.push_back(e);
    }
    if (!in.pontDropAskIds.empty()) {
        // One ask at a time; the next comes in as this one leaves the list.
        Element e = element(Kind::pontDropAsk, Transition::fadeScale);
        e.otherId = in.pontDropAskIds.front();
        e.key += ":" + *e.otherId;
        out.push_back(e);
    }

    const Device* focus = focused(in);
    if (focus && focus->pairState != PairState::paired) {
        Element e = forDevice(Kind::pairing, focus->id, Transition::fadeScale);
        e.key += ":" + focus->id;
        out.push_back(e);
    } else if (!focus) {
        Element e = element(Kind::searching, Transition::fade);
        e.hasNearby = !in.devices.empty();
        out.push_back(e);
        if (in.phoneNearby || in.hotspotStatus)
            out.push_back(element(Kind::hotspot, Transition::fadeFromTop));
    } else {
        deviceSection(in, *focus, out);
    }

    out.push_back(element(Kind::playOnTv));
    if (in.pontDropReceiving != PontDrop::Receiving::off)
        out.push_back(element(Kind::receivingBanner, Transition::fade));

    Element nearby = element(Kind::nearby);
    for (const auto& d : in.devices)
        if (d.pairState != PairState::paired && (!focus || d.id != focus->id))
            nearby.nearbyIds.push_back(d.id);
    if (!nearby.nearbyIds.empty()) out.push_back(nearby);

    if (in.hasRecent) out.push_back(element(Kind::recent));
    if (!in.notificationsAvailable) {
        Element e = element(Kind::bundleNotice);
        e.icon = "bellOff";
        e.text = kBundleText;
        out.push_back(e);
    }
    Element footer = element(Kind::footer);
    footer.text = in.deviceName;
    out.push_back(footer);
    return out;
}

const char* MenuPanelPlan::name(Kind kind) {
    switch (kind) {
        case Kind::header:
            return "header";
        case Kind::errorBanner:
            return "errorBanner";
        case Kind::fileBanner:
            return "fileBanner";
        case Kind::localNetworkBanner:
            return "localNetworkBanner";
        case Kind::pontDropAsk:
            return "pontDropAsk";
        case Kind::pairing:
            return "pairing";
        case Kind::searching:
            return "searching";
        case Kind::hotspot:
            return "hotspot";
        case Kind::carousel:
            return "carousel";
        case Kind::hero:
            return "hero";
        case Kind::find:
            return "find";
        case Kind::nowPlaying:
            return "nowPlaying";
        case Kind::quickActions:
            return "quickActions";
        case Kind::screenShare:
            return "screenShare";
        case Kind::keyboardMouse:
            return "keyboardMouse";
        case Kind::callAudio:
            return "callAudio";
        case Kind::notificationShare:
            return "notificationShare";
        case Kind::dropZone:
            return "dropZone";
        case Kind::playOnTv:
            return "playOnTv";
        case Kind::receivingBanner:
            return "receivingBanner";
        case Kind::nearby:
            return "nearby";
        case Kind::recent:
            return "recent";
        case Kind::bundleNotice:
            return "bundleNotice";
        case Kind::footer:
            return "footer";
    }
    return "";
}

}  // namespace pontil
