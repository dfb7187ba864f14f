#include "Pontil/share/PontDropButtonLook.h"

#include <algorithm>

namespace pontil {

PontDropButtonLook PontDropButtonLook::of(const std::optional<PontDropSend>& send,
                                          const std::string& deviceName) {
    using Stage = PontDropSend::Stage;
    PontDropButtonLook look;
    if (!send) {
        look.tooltip = "PontDrop files to " + deviceName;
        return look;
    }
    switch (send->stage) {
        case Stage::waiting:
            look.kind = Kind::stop;
            look.icon = Lucide::x;
            look.iconSize = 12;
            look.tooltip = "Stop asking";
            break;
        case Stage::sending:
            look.kind = Kind::progress;
            look.fraction = ringFraction(send->progress);
            break;
        case Stage::sent:
            look.kind = Kind::sent;
            look.icon = Lucide::circleCheck;
            look.iconSize = 16;
            break;
        case Stage::declined:
        case Stage::noAnswer:
        case Stage::failed:
            look.kind = Kind::ended;
            look.icon = Lucide::circleX;
            look.iconSize = 16;
            break;
    }
    return look;
}

double PontDropButtonLook::ringFraction(const std::optional<TransferProgress::Snapshot>& progress) {
    if (!progress) return 0;
    if (progress->total < 1) return 1;
    return std::clamp(double(progress->done) / double(progress->total), 0.0, 1.0);
}

}  // namespace pontil
