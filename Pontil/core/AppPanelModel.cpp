#include "Pontil/core/AppPanelModel.h"

#include "Pontil/core/AppModel.h"

namespace pontil {

AppPanelModel::AppPanelModel(std::weak_ptr<AppModel> model,
                             std::function<void(const std::string&)> openWindow)
    : model_(std::move(model)), openWindow_(std::move(openWindow)) {}

std::shared_ptr<Device> AppPanelModel::connectedDevice(const std::string& id) {
    auto m = model_.lock();
    return m ? m->components().connected->device(id) : nullptr;
}

bool AppPanelModel::mirrorsNotifications() const {
    auto m = model_.lock();
    return m && *m->mirrorsNotifications;
}

void AppPanelModel::setMirrorsNotifications(bool on) {
    if (auto m = model_.lock()) m->mirrorsNotifications = on;
}

void AppPanelModel::storeSelectedPhone(const std::string& id) {
    if (auto m = model_.lock()) m->environment().defaults->set("selectedPhone", JSONValue(id));
}

void AppPanelModel::publish() {
    if (auto m = model_.lock()) m->publish();
}

void AppPanelModel::showNextPhone() {
    if (auto m = model_.lock()) m->showNextPhone();
}

void AppPanelModel::ring(const std::string& id) {
    if (auto m = model_.lock()) m->ring(id);
}

void AppPanelModel::chooseFiles(const std::string& id) {
    if (auto m = model_.lock()) m->chooseFiles(id);
}

void AppPanelModel::sendClipboard(const std::string& id) {
    if (auto m = model_.lock()) m->sendClipboard(id);
}

void AppPanelModel::mirror(const std::string& id) {
    if (auto m = model_.lock()) m->mirror(id);
}

void AppPanelModel::showRemote(const std::string& id) {
    if (auto m = model_.lock()) m->showRemote(id);
}

void AppPanelModel::sendText(const std::string& text, const std::string& id) {
    if (auto m = model_.lock()) m->sendText(text, id);
}

bool AppPanelModel::sharesFiles(const std::string& id) const {
    auto m = model_.lock();
    return m && m->sharesFiles(id);
}

void AppPanelModel::openPhoneDrive(const std::string& id) {
    auto m = model_.lock();
    if (m && m->components().drives) m->components().drives->open(id);
}

void AppPanelModel::openWindow(const std::string& name) {
    if (openWindow_) openWindow_(name);
}

void AppPanelModel::setShowsDialer(bool) {}

std::optional<std::string> AppPanelModel::pasteboardText() const {
    return std::nullopt;
}

void AppPanelModel::joinPhoneHotspot() {
    if (auto m = model_.lock()) m->joinPhoneHotspot();
}

void AppPanelModel::cancelPhoneHotspot() {
    auto m = model_.lock();
    if (!m) return;
    if (m->components().hotspot) m->components().hotspot->cancel();
    m->hotspotStatus = std::nullopt;
}

}  // namespace pontil
