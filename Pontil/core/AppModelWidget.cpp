// The desktop widget's phone list: rebuilt on every publish, written and
// the widget reloaded only when it changed.
#include <algorithm>
#include <set>

#include "Pontil/core/AppModel.h"
#include "Pontil/core/NameOrder.h"

namespace pontil {

namespace {

WidgetSnapshot::Phone connectedPhone(const DeviceState& state) {
    WidgetSnapshot::Phone phone;
    phone.id = state.id;
    phone.name = state.name;
    phone.isTablet = state.type == DeviceType::tablet;
    if (state.battery) {
        phone.charge = state.battery->charge;
        phone.isCharging = state.battery->isCharging;
        phone.isLow = state.battery->isLow;
    }
    phone.isConnected = true;
    return phone;
}

}  // namespace

void AppModel::updateWidget() {
    std::vector<WidgetSnapshot::Phone> phones;
    std::set<std::string> connected;
    for (const auto& state : *devices) {
        if (state.pairState != PairState::paired || !state.type.isPhone()) continue;
        phones.push_back(connectedPhone(state));
        connected.insert(state.id);
    }
    // A phone out of reach keeps its name and last charge until unpaired.
    for (auto phone : widgetSnapshot_.phones) {
        if (connected.contains(phone.id)) continue;
        phone.isConnected = false;
        phone.isCharging = false;
        phones.push_back(std::move(phone));
    }
    auto before = nameOrder(env_.collationLocale);
    const auto& primary = *primaryId;
    std::stable_sort(phones.begin(), phones.end(), [&](const auto& a, const auto& b) {
        bool aFirst = primary && a.id == *primary, bFirst = primary && b.id == *primary;
        if (aFirst != bFirst) return aFirst;
        if (a.isConnected != b.isConnected) return a.isConnected;
        return before(a.name, b.name);
    });
    if (phones == widgetSnapshot_.phones && !widgetFileStale_) return;

    WidgetSnapshot next{std::move(phones)};
    try {
        next.save(env_.paths->applicationSupport());
    } catch (const std::exception& e) {
        // The old list stays held, so the next publish tries again.
        if (!widgetSaveFailing_)
            log_.error(std::string("Could not save the widget's data: ") + e.what());
        widgetSaveFailing_ = true;
        return;
    }
    widgetSaveFailing_ = false;
    widgetFileStale_ = false;
    widgetSnapshot_ = std::move(next);
    env_.widget->reloadAll();
}

void AppModel::forgetWidgetPhone(const std::string& deviceId) {
    std::erase_if(widgetSnapshot_.phones, [&](const auto& phone) { return phone.id == deviceId; });
    try {
        widgetSnapshot_.save(env_.paths->applicationSupport());
        widgetFileStale_ = false;
    } catch (const std::exception&) {
        // Ignored here; the next publish writes the list again.
        widgetFileStale_ = true;
    }
    env_.widget->reloadAll();
}

}  // namespace pontil
