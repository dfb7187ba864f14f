#pragma once

#include <optional>
#include <string>

#include "PontilKit/Clock.h"
#include "PontilKit/PontDrop.h"

namespace pontil {

// What the receiving banner says about who may PontDrop here. Pure; any
// thread.
namespace PontDropReceiving {

// "Paired devices only", "Open to everyone nearby", or for the timed mode the
// whole minutes left until `until` (now when absent), rounded up, at least 1.
std::string caption(PontDrop::Receiving mode, std::optional<SysMillis> until,
                    SysMillis now = nowMillis());

}  // namespace PontDropReceiving

}  // namespace pontil
