#include "Pontil/share/PontDropSend.h"

#include "Pontil/share/RecentRow.h"

namespace pontil {

std::string PontDropSend::status() const {
    switch (stage) {
        case Stage::waiting:
            return "Waiting for them to accept\u2026";
        case Stage::sending:
            if (!progress) return "Sending\u2026";
            return "Sending \u00b7 " + RecentRow::percent(*progress);
        case Stage::sent:
            return "Sent";
        case Stage::declined:
            if (reason == PontDrop::Reason::unavailable)
                return "They're not taking PontDrops right now";
            if (reason == PontDrop::Reason::busy) return "They're busy with another request";
            return "Declined";
        case Stage::noAnswer:
            return "They didn't answer";
        case Stage::failed:
            return "It didn't finish. Please try again.";
    }
    return {};
}

}  // namespace pontil
