// The settings the settings window changes beyond the published ones.
#include "Pontil/core/AppModel.h"

namespace pontil {

void AppModel::setOpensAtLogin(bool on) {
    opensAtLogin = on;
    if (!env_.loginItem) {
        opensAtLogin = false;
        return;
    }
    env_.loginItem->set(on);
    // The entry is the truth: a refused write shows as it really is.
    bool real = env_.loginItem->isEnabled();
    if (real != on) opensAtLogin = real;
}

bool AppModel::sharesNotifications() const {
    return env_.defaults->boolean("sharesNotifications").value_or(false);
}

void AppModel::setSharesNotifications(bool on) {
    env_.defaults->set("sharesNotifications", JSONValue(on));
    settingsRevision = *settingsRevision + 1;
}

bool AppModel::relaysPhones() const {
    return env_.defaults->boolean("relaysPhones").value_or(true);
}

void AppModel::setRelaysPhones(bool on) {
    env_.defaults->set("relaysPhones", JSONValue(on));
    settingsRevision = *settingsRevision + 1;
}

bool AppModel::allowsControl() const {
    return c_.inputShare->allowsControl();
}

void AppModel::setAllowsControl(bool on) {
    c_.inputShare->setAllowsControl(on);
    if (!on) c_.screenHost->stop(std::nullopt);
    settingsRevision = *settingsRevision + 1;
}

}  // namespace pontil
