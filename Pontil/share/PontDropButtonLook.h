#pragma once

#include <optional>
#include <string>

#include "Pontil/share/PontDropSend.h"
#include "Pontil/ui/Lucide.h"
#include "PontilKit/link/TransferProgress.h"

namespace pontil {

// The PontDrop control at the end of a nearby row, by this computer's
// current offer to the device: start an offer, withdraw a waiting one, the
// progress of a sending one, or how it ended. A value; pure, any thread.
struct PontDropButtonLook {
    enum class Kind {
        // A button on Theme.tint that opens the file chooser.
        start,
        // A round button on Theme.thumb that withdraws the waiting offer.
        stop,
        // The progress ring at `fraction`.
        progress,
        // The icon in Theme.ok.
        sent,
        // The icon in Theme.warn: declined, no answer or failed.
        ended,
    };

    Kind kind = Kind::start;
    Lucide icon = Lucide::radar;
    double iconSize = 14;
    // Empty when the control has none.
    std::string tooltip;
    double fraction = 0;

    bool pressable() const { return kind == Kind::start || kind == Kind::stop; }

    static PontDropButtonLook of(const std::optional<PontDropSend>& send,
                                 const std::string& deviceName);
    // 0 before the first snapshot, a full ring for a total below 1 byte,
    // else done over total within 0...1.
    static double ringFraction(const std::optional<TransferProgress::Snapshot>& progress);
};

}  // namespace pontil
