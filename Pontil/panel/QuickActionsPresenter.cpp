#include "Pontil/panel/QuickActionsPresenter.h"

#include "Pontil/panel/PanelModel.h"
#include "Pontil/ui/RelativeTime.h"

namespace pontil {

std::vector<QuickActionsPresenter::Tile> QuickActionsPresenter::tiles(const PanelDevice& device,
                                                                      const Context& context) {
    std::vector<Tile> tiles;
    if (device.type == DeviceType::tv) {
        tiles.push_back({Action::remote, Lucide::gamepad2, "Remote", "", true});
        tiles.push_back({Action::sendFile, Lucide::fileUp, "Send file", "", true});
        tiles.push_back({Action::openLink, Lucide::link, "Open link", "From your clipboard", true});
        return tiles;
    }
    const bool computer = device.type.isComputer();
    if (computer)
        tiles.push_back({Action::playSound, Lucide::volume2, "Play sound", "", true});
    else if (device.canRing)
        tiles.push_back({Action::ringPhone, Lucide::volume2, "Ring phone", "", true});

    const auto& features = device.features;
    tiles.push_back({Action::sendFile, Lucide::fileUp, "Send file", "", true});
    if (features.contains(PhoneFeature::clipboard))
        tiles.push_back({Action::clipboard, Lucide::clipboard, "Clipboard",
                         clipboardText(context.clipboardSyncedAt, context.now), true});
    if (features.contains(PhoneFeature::notifications)) {
        const bool on = context.mirrorsNotifications;
        tiles.push_back({Action::notifications, on ? Lucide::bellRing : Lucide::bellOff,
                         "Notifications", notificationsText(on, context.notificationsToday), on});
    }
    if (computer) return tiles;

    if (features.contains(PhoneFeature::messages)) {
        tiles.push_back({Action::messages, Lucide::messageSquare, "Messages",
                         unreadText(context.unreadCount), true});
        tiles.push_back({Action::call, Lucide::phone, "Call", "", true});
    }
    if (features.contains(PhoneFeature::mirroring))
        tiles.push_back({Action::mirror, Lucide::cast, "Mirror", "", true});
    if (features.contains(PhoneFeature::photos))
        tiles.push_back({Action::photos, Lucide::images, "Photos", "", true});
    if (context.sharesFiles)
        tiles.push_back({Action::files, Lucide::folderOpen, "Files", "In Files", true});
    return tiles;
}

std::string QuickActionsPresenter::unreadText(int unreadCount) {
    return unreadCount != 0 ? std::to_string(unreadCount) + " unread" : "Your texts";
}

std::string QuickActionsPresenter::clipboardText(
    const std::optional<std::chrono::system_clock::time_point>& syncedAt,
    std::chrono::system_clock::time_point now) {
    if (!syncedAt) return "Send it now";
    return "Synced " + RelativeTime::text(*syncedAt, now);
}

std::string QuickActionsPresenter::notificationsText(bool mirrors, int today) {
    if (!mirrors) return "Paused";
    return today == 0 ? "On" : std::to_string(today) + " today";
}

void QuickActionsPresenter::run(Action action, PanelModel& model, const std::string& deviceId) {
    switch (action) {
        case Action::playSound:
        case Action::ringPhone:
            model.ring(deviceId);
            break;
        case Action::sendFile:
            model.chooseFiles(deviceId);
            break;
        case Action::clipboard:
            model.sendClipboard(deviceId);
            break;
        case Action::notifications:
            model.setMirrorsNotifications(!model.mirrorsNotifications());
            break;
        case Action::messages:
            model.openWindow("messages");
            break;
        case Action::call:
            model.openWindow("messages");
            model.setShowsDialer(true);
            break;
        case Action::mirror:
            model.mirror(deviceId);
            break;
        case Action::photos:
            model.openWindow("photos");
            break;
        case Action::files:
            model.openPhoneDrive(deviceId);
            break;
        case Action::remote:
            model.showRemote(deviceId);
            break;
        case Action::openLink:
            if (auto text = model.pasteboardText()) model.sendText(*text, deviceId);
            break;
    }
}

}  // namespace pontil
