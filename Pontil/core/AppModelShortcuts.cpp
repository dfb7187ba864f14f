// The hot keys' table: control+alt with A, C, F, M and R.
#include "Pontil/core/AppModel.h"

namespace pontil {

const std::shared_ptr<GlobalShortcuts>& AppModel::shortcuts() {
    if (c_.shortcuts) return c_.shortcuts;
    std::weak_ptr<AppModel> weak = weak_from_this();
    // Acts on the primary device, if there is one when the key is pressed.
    auto onPrimary = [weak](void (AppModel::*action)(const std::string&)) {
        return [weak, action] {
            auto self = weak.lock();
            if (self && *self->primaryId) ((*self).*action)(**self->primaryId);
        };
    };
    // The key codes are the letters' positions in the original desktop's
    // key table; the keysyms are what X11 grabs.
    std::vector<GlobalShortcuts::Shortcut> table{
        {0, 0x61, "\u2303\u2325A", "Open Pontil", [panel = env_.panel] { panel->toggle(); }},
        {8, 0x63, "\u2303\u2325C", "Send clipboard", onPrimary(&AppModel::sendClipboard)},
        {3, 0x66, "\u2303\u2325F", "Send files", onPrimary(&AppModel::chooseFiles)},
        {46, 0x6d, "\u2303\u2325M", "Mirror phone", onPrimary(&AppModel::mirror)},
        {15, 0x72, "\u2303\u2325R", "Ring phone", onPrimary(&AppModel::ring)},
    };
    c_.shortcuts = std::make_shared<GlobalShortcuts>(std::move(table), env_.hotKeys, env_.main);
    return c_.shortcuts;
}

}  // namespace pontil
