#pragma once

#include <string>
#include <vector>

#include "Pontil/panel/PanelDevice.h"

namespace pontil {

class PanelModel;

// What the pairing card and prompt show for one device, and their two
// answers. Plain functions; the answers run on the main thread.
class PairingPresenter {
  public:
    struct Face {
        std::string title;
        std::string hint;
        // This computer asked and waits: a spinner, no buttons.
        bool waits = false;
    };
    // The code as boxes: its characters without white space, split into two
    // groups before `half` (the first group is the longer one).
    struct CodeBoxes {
        std::vector<std::string> digits;
        size_t half = 0;
        std::string accessibilityLabel;
    };

    static Face face(const PanelDevice& device);
    // Where the other user must look: "the other computer", "the TV" or
    // "your phone".
    static std::string place(DeviceType type);
    static CodeBoxes codeBoxes(const std::string& code);

    // "Pair" and "Not now": the device is looked up by id and answered
    // outside the registry's lock; a device that has gone gets nothing.
    static void pair(PanelModel& model, const std::string& deviceId);
    static void notNow(PanelModel& model, const std::string& deviceId);
};

}  // namespace pontil
