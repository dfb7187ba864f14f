#pragma once

#include <string>

#include "Pontil/ui/Lucide.h"

namespace pontil {

// How the drop zone under a paired device looks: a drag of files over it
// (`targeted`) changes text, icon, colours, fill and scale; the pointer
// over it (`hovering`) only turns the dashed border to the accent. Colours
// are theme roles the view maps. A value; any thread.
struct DropZoneLook {
    enum class Tone { accent, secondary, dash };

    std::string text;
    Lucide icon = Lucide::arrowDownToLine;
    // Icon and text.
    Tone foreground = Tone::secondary;
    // Theme.tint behind the zone, else clear.
    bool filled = false;
    Tone border = Tone::dash;
    double scale = 1;

    static DropZoneLook of(bool targeted, bool hovering);

    friend bool operator==(const DropZoneLook&, const DropZoneLook&) = default;
};

}  // namespace pontil
