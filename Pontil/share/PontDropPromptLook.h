#pragma once

#include <optional>
#include <string>

#include "Pontil/share/PontDropAsk.h"
#include "Pontil/ui/Lucide.h"

namespace pontil {

// What the PontDrop prompt says about an incoming offer: who asks, whether
// the sender is paired, the offer's icon, its summary and the line under
// it. A value; pure, any thread.
struct PontDropPromptLook {
    std::string title;
    // "Not paired" under the title, or nothing.
    std::optional<std::string> pairing;
    // link without items, image when every item is a photo, else fileText.
    Lucide icon = Lucide::link;
    std::string summary;
    // Nothing for a single item; up to three safe names otherwise.
    std::optional<std::string> detail;

    static PontDropPromptLook of(const PontDropAsk& ask);
};

}  // namespace pontil
