#pragma once

#include <optional>
#include <string>

#include "PontilKit/TransferProgress.h"

namespace pontil {

// The state of one outgoing PontDrop, held per device id. A value; any
// thread.
struct PontDropSend {
    enum class Stage { waiting, sending, sent, declined, noAnswer, failed };

    std::string id;
    Stage stage = Stage::waiting;
    std::optional<TransferProgress::Snapshot> progress;
    std::optional<std::string> reason;

    friend bool operator==(const PontDropSend&, const PontDropSend&) = default;
};

}  // namespace pontil
