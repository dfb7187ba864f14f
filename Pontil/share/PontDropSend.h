#pragma once

#include <optional>
#include <string>

#include "PontilKit/link/TransferProgress.h"
#include "PontilKit/messages/PontDrop.h"

namespace pontil {

// The state of one outgoing PontDrop, held per device id. A value; any
// thread.
struct PontDropSend {
    enum class Stage { waiting, sending, sent, declined, noAnswer, failed };

    std::string id;
    Stage stage = Stage::waiting;
    std::optional<TransferProgress::Snapshot> progress;
    // Set only when declined.
    std::optional<PontDrop::Reason> reason;

    // The status line shown for the offer.
    std::string status() const;

    friend bool operator==(const PontDropSend&, const PontDropSend&) = default;
};

}  // namespace pontil
