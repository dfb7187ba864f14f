#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PontilKit/base/Clock.h"
#include "PontilKit/messages/PontDrop.h"

namespace pontil {

// What the receiving banner says about who may PontDrop here. Pure; any
// thread.
namespace PontDropReceiving {

// "Paired devices only", "Open to everyone nearby", or for the timed mode the
// whole minutes left until `until` (now when absent), rounded up, at least 1.
std::string caption(PontDrop::Receiving mode, std::optional<SysMillis> until,
                    SysMillis now = nowMillis());

// The picker "Who can PontDrop to this Mac": one entry per mode, in the
// modes' order.
struct MenuEntry {
    PontDrop::Receiving mode;
    std::string title;
};
std::vector<MenuEntry> menuEntries();
// What "Turn off" in the banner sets.
constexpr PontDrop::Receiving turnOff() {
    return PontDrop::Receiving::off;
}

}  // namespace PontDropReceiving

}  // namespace pontil
