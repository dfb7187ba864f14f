#include "Pontil/core/AppPanelModel.h"

#include "Pontil/core/AppModel.h"
#include "Pontil/platform/Pasteboard.h"
#include "PontilKit/base/Defaults.h"
#include "PontilKit/link/DeviceRegistry.h"

namespace pontil {

AppPanelModel::AppPanelModel(std::weak_ptr<AppModel> model, WindowOpener openWindow)
    : model_(std::move(model)), openWindow_(std::move(openWindow)) {}

PanelDevice AppPanelModel::panelDevice(const DeviceState& state) {
    PanelDevice d;
    d.id = state.id;
    d.name = state.name;
    d.type = state.type;
    d.pairState = state.pairState;
    d.code = state.code;
    d.battery = state.battery;
    d.signal = state.signal;
    d.features = state.features;
    d.canRing = state.canRing;
    d.medium = state.medium;
    return d;
}

std::shared_ptr<Device> AppPanelModel::connectedDevice(const std::string& id) {
    auto model = model_.lock();
    return model ? model->components().connected->device(id) : nullptr;
}

bool AppPanelModel::mirrorsNotifications() const {
    auto model = model_.lock();
    return model && *model->mirrorsNotifications;
}

void AppPanelModel::setMirrorsNotifications(bool on) {
    if (auto model = model_.lock()) model->mirrorsNotifications = on;
}

void AppPanelModel::storeSelectedPhone(const std::string& id) {
    if (auto model = model_.lock()) model->environment().defaults->set("selectedPhone", id);
}

void AppPanelModel::publish() {
    if (auto model = model_.lock()) model->publish();
}

void AppPanelModel::showNextPhone() {
    if (auto model = model_.lock()) model->showNextPhone();
}

void AppPanelModel::ring(const std::string& id) {
    if (auto model = model_.lock()) model->ring(id);
}

void AppPanelModel::chooseFiles(const std::string& id) {
    if (auto model = model_.lock()) model->chooseFiles(id);
}

void AppPanelModel::sendClipboard(const std::string& id) {
    if (auto model = model_.lock()) model->sendClipboard(id);
}

void AppPanelModel::mirror(const std::string& id) {
    if (auto model = model_.lock()) model->mirror(id);
}

void AppPanelModel::showRemote(const std::string& id) {
    if (auto model = model_.lock()) model->showRemote(id);
}

void AppPanelModel::sendText(const std::string& text, const std::string& id) {
    if (auto model = model_.lock()) model->sendText(text, id);
}

bool AppPanelModel::sharesFiles(const std::string& id) const {
    auto model = model_.lock();
    return model && model->sharesFiles(id);
}

void AppPanelModel::openPhoneDrive(const std::string& id) {
    if (auto model = model_.lock()) model->components().drives->open(id);
}

void AppPanelModel::openWindow(const std::string& name) {
    if (openWindow_) openWindow_(name);
}

void AppPanelModel::setShowsDialer(bool shown) {
    if (auto model = model_.lock()) model->components().messages->showsDialer = shown;
}

std::optional<std::string> AppPanelModel::pasteboardText() const {
    auto model = model_.lock();
    if (!model || !model->environment().pasteboard) return std::nullopt;
    return model->environment().pasteboard->string();
}

void AppPanelModel::joinPhoneHotspot() {
    if (auto model = model_.lock()) model->joinPhoneHotspot();
}

void AppPanelModel::cancelPhoneHotspot() {
    auto model = model_.lock();
    if (!model) return;
    model->components().hotspot->cancel();
    model->hotspotStatus = std::nullopt;
}

}  // namespace pontil
