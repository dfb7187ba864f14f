#include "Pontil/screen/KeyboardMouseCardPresenter.h"

namespace pontil {

const std::array<KeyboardMouseCardPresenter::Placement, 5>&
KeyboardMouseCardPresenter::placements() {
    static const std::array<Placement, 5> all{{{"off", "Off"},
                                               {"left", "Left"},
                                               {"right", "Right"},
                                               {"top", "Above"},
                                               {"bottom", "Below"}}};
    return all;
}

bool KeyboardMouseCardPresenter::isActive(const State& s) {
    return s.target == s.deviceId || s.controller == s.deviceId;
}

std::string KeyboardMouseCardPresenter::status(const State& s) {
    // Driving the device wins over being driven by it.
    if (s.target == s.deviceId) return "Using " + s.name + ". Press Esc three times to return.";
    if (s.controller == s.deviceId) return s.name + " is using this computer.";
    if (!s.edge) return "Which side is " + s.name + " on?";
    return "Move the pointer off the " + std::string(s.edge->rawValue()) + " edge.";
}

std::string_view KeyboardMouseCardPresenter::placement(const State& s) {
    return s.edge ? s.edge->rawValue() : placements()[0].raw;
}

std::optional<ScreenEdge> KeyboardMouseCardPresenter::edgeFor(std::string_view placement) {
    return ScreenEdge::fromRawValue(placement);
}

bool KeyboardMouseCardPresenter::showsBanner(const State& s) {
    return s.edge && !s.hasAccess;
}

}  // namespace pontil
