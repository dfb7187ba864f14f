#include "Pontil/core/ModelPanelActions.h"

#include "Pontil/core/AppModel.h"
#include "Pontil/share/PontDropPlugin.h"
#include "PontilKit/link/Device.h"

namespace pontil {

void ModelPanelActions::sendFiles(const std::vector<std::filesystem::path>& files,
                                  const std::string& deviceId) {
    if (auto m = model_.lock()) m->sendFiles(files, deviceId);
}

void ModelPanelActions::chooseFiles(const std::string& deviceId) {
    if (auto m = model_.lock()) m->chooseFiles(deviceId);
}

void ModelPanelActions::pontDrop(const std::vector<std::filesystem::path>& files,
                                 const std::string& deviceId) {
    if (auto m = model_.lock()) m->pontDrop(files, std::nullopt, deviceId);
}

void ModelPanelActions::chooseFilesToPontDrop(const std::string& deviceId) {
    if (auto m = model_.lock()) m->chooseFilesToPontDrop(deviceId);
}

void ModelPanelActions::cancelPontDrop(const std::string& deviceId) {
    if (auto m = model_.lock()) m->cancelPontDrop(deviceId);
}

void ModelPanelActions::answerPontDrop(const std::string& offerId, bool accept) {
    auto m = model_.lock();
    if (!m) return;
    const auto& plugin = m->components().pontDropPlugin;
    auto reply = accept ? plugin->drop->accept(offerId) : plugin->drop->decline(offerId);
    plugin->answer(offerId, reply);
}

void ModelPanelActions::setPontDropReceiving(PontDrop::Receiving mode) {
    if (auto m = model_.lock()) m->setPontDropReceiving(mode);
}

void ModelPanelActions::requestPair(const std::string& deviceId) {
    auto m = model_.lock();
    if (!m) return;
    if (auto device = m->components().connected->device(deviceId)) device->requestPair();
}

void ModelPanelActions::rejectPair(const std::string& deviceId) {
    auto m = model_.lock();
    if (!m) return;
    if (auto device = m->components().connected->device(deviceId)) device->reject();
}

void ModelPanelActions::show(const std::string& deviceId) {
    auto m = model_.lock();
    if (!m) return;
    // The primary device follows this choice at the next publish.
    m->environment().defaults->set("selectedPhone", JSONValue(deviceId));
    m->publish();
}

void ModelPanelActions::clearRecent() {
    if (auto m = model_.lock()) m->clearRecent();
}

void ModelPanelActions::tryAgain(const std::string& entryId) {
    if (auto m = model_.lock()) m->tryAgain(entryId);
}

}  // namespace pontil
