#include "Pontil/share/PontDropReceiving.h"

#include <algorithm>

namespace pontil::PontDropReceiving {

std::string caption(PontDrop::Receiving mode, std::optional<SysMillis> until, SysMillis now) {
    switch (mode) {
        case PontDrop::Receiving::off:
            return "Paired devices only";
        case PontDrop::Receiving::everyone:
            return "Open to everyone nearby";
        case PontDrop::Receiving::everyoneFor10Minutes:
            break;
    }
    int64_t left = (until.value_or(now) - now).count();
    // Whole minutes, rounded up; a window already past still reads 1.
    int64_t minutes = left > 0 ? (left + 59'999) / 60'000 : 0;
    return "Open to everyone \u00b7 " + std::to_string(std::max<int64_t>(minutes, 1)) + " min left";
}

std::vector<MenuEntry> menuEntries() {
    std::vector<MenuEntry> entries;
    for (auto mode : PontDrop::Receiving::allCases) {
        switch (mode) {
            case PontDrop::Receiving::off:
                entries.push_back({mode, "Paired devices only"});
                break;
            case PontDrop::Receiving::everyoneFor10Minutes:
                entries.push_back({mode, "Everyone for 10 minutes"});
                break;
            case PontDrop::Receiving::everyone:
                entries.push_back({mode, "Everyone"});
                break;
        }
    }
    return entries;
}

}  // namespace pontil::PontDropReceiving
