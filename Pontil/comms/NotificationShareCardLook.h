#pragma once

#include <string>

namespace pontil {

// What the panel's card asking to share this computer's notifications says
// for the phone in focus: the plan decides when it shows; "Not now" turns
// sharing off, "Allow" asks the observer to watch again.
struct NotificationShareCardLook {
    std::string title;
    std::string detail;
    std::string notNow;
    std::string allow;

    static NotificationShareCardLook of(const std::string& deviceName) {
        return {"This computer's notifications", "Get them on " + deviceName, "Not now", "Allow"};
    }
};

}  // namespace pontil
