#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/panel/PanelDevice.h"
#include "Pontil/ui/Lucide.h"

namespace pontil {

class PanelModel;

// The quick-action tiles for the focused device: which show, in which
// order, with which icon and subtitle, and what each does. Plain functions;
// the actions run on the main thread.
class QuickActionsPresenter {
  public:
    enum class Action {
        playSound,
        ringPhone,
        sendFile,
        clipboard,
        notifications,
        messages,
        call,
        mirror,
        photos,
        files,
        remote,
        openLink,
    };
    struct Tile {
        Action action;
        Lucide::Value icon;
        std::string title;
        // Empty: the title shows alone.
        std::string subtitle;
        bool isOn = true;
    };
    // The application's state the tiles read.
    struct Context {
        bool mirrorsNotifications = true;
        std::optional<std::chrono::system_clock::time_point> clipboardSyncedAt;
        int notificationsToday = 0;
        int unreadCount = 0;
        bool sharesFiles = false;
        std::chrono::system_clock::time_point now;
    };

    static std::vector<Tile> tiles(const PanelDevice& device, const Context& context);

    static std::string unreadText(int unreadCount);
    static std::string clipboardText(
        const std::optional<std::chrono::system_clock::time_point>& syncedAt,
        std::chrono::system_clock::time_point now);
    static std::string notificationsText(bool mirrors, int today);

    static void run(Action action, PanelModel& model, const std::string& deviceId);
};

}  // namespace pontil
