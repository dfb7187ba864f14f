#include "Pontil/panel/DropZoneLook.h"

namespace pontil {

DropZoneLook DropZoneLook::of(bool targeted, bool hovering) {
    DropZoneLook look;
    look.text = targeted ? "Release to send" : "Drop files to send";
    look.icon = targeted ? Lucide::circleArrowDown : Lucide::arrowDownToLine;
    look.foreground = targeted ? Tone::accent : Tone::secondary;
    look.filled = targeted;
    look.border = targeted || hovering ? Tone::accent : Tone::dash;
    look.scale = targeted ? 1.02 : 1;
    return look;
}

}  // namespace pontil
