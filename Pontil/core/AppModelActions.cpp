// What the model does for the views and the user: sending files, texts
// and the clipboard, ringing, mirroring, the TV remote, unpairing and the
// local-network banner's settings.

#include <algorithm>
#include <memory>
#include <tuple>

#include "Pontil/core/AppModel.h"
#include "PontilKit/base/TextTools.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/messages/PhoneLocation.h"
#include "PontilKit/messages/Share.h"
#include "PontilKit/tv/Url.h"

namespace pontil {

namespace {

constexpr size_t kTitleCharacters = 60;

}  // namespace

void AppModel::sendClipboard(const std::string& deviceId) {
    auto device = c_.connected->device(deviceId);
    if (!device) return;
    auto contents = c_.clipboard->current();
    std::vector<std::shared_ptr<Device>> to;
    to.push_back(device);
    if (contents && c_.clipboard->send(*contents, to)) return;
    Activity failed;
    failed.kind = Activity::Kind::failed;
    failed.title = "Clipboard is empty";
    failed.detail = "Copy some text first";
    failed.date = env_.now();
    record(failed);
}

void AppModel::chooseFiles(const std::string& deviceId) {
    if (!env_.fileDialog) return;
    auto device = c_.connected->device(deviceId);
    auto message = "Choose files to send to " + (device ? device->name() : "your phone");
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = env_.main;
    env_.fileDialog->chooseFiles("Send", message,
                                 [weak, main, deviceId](std::vector<std::filesystem::path> files) {
                                     main->post([weak, deviceId, files = std::move(files)] {
                                         if (auto self = weak.lock())
                                             self->sendFiles(files, deviceId);
                                     });
                                 });
}

void AppModel::sendFiles(const std::vector<std::filesystem::path>& files,
                         const std::string& deviceId) {
    auto device = c_.connected->device(deviceId);
    if (!device) return;
    // The job holds the plugin and the device, never the model.
    env_.workers->submit([share = c_.share, device, files] {
        for (const auto& file : files) share->send(file, device);
    });
}

void AppModel::sendText(const std::string& text, const std::string& deviceId) {
    auto device = c_.connected->device(deviceId);
    if (!device) return;
    std::string trimmed(text::trimWhitespace(text));
    auto url = Url::parse(trimmed);
    bool isLink = url && (url->scheme == "http" || url->scheme == "https");
    // The parse only decides; the link leaves as the user wrote it, since the
    // parser's normal form changes what the other side opens.
    if (!device->send(isLink ? Share::linkPacket(trimmed) : Share::textPacket(trimmed))) return;
    Activity entry;
    entry.date = env_.now();
    if (isLink) {
        entry.kind = Activity::Kind::link;
        entry.url = trimmed;
        entry.title = url->host.empty() ? trimmed : url->host;
        entry.detail = "Opened on " + device->name();
    } else {
        entry.kind = Activity::Kind::text;
        entry.title = "\u201c" + text::firstCharacters(trimmed, kTitleCharacters) + "\u201d";
        entry.detail = "Copied to " + device->name();
    }
    record(entry);
}

void AppModel::ring(const std::string& deviceId) {
    auto device = c_.connected->device(deviceId);
    if (!device) return;
    const auto& identity = device->link()->identity();
    if (!identity.incomingCapabilities.contains(PacketType::findMyPhone)) return;
    device->send(FindMyPhone::request());
    if (!identity.deviceType.isPhone()) return;
    device->send(PhoneLocation::request());
    finding = deviceId;
}

void AppModel::mirror(const std::string& deviceId) {
    auto device = c_.connected->device(deviceId);
    if (!device || !device->isPaired()) return;
    if (device->link()->identity().deviceType.isComputer()) {
        c_.desktop->begin(deviceId, device->name());
        c_.desktopWindow->show();
    } else {
        c_.screen->begin(deviceId, device->name());
        c_.screenWindow->show();
    }
}

void AppModel::showRemote(const std::string& deviceId) {
    auto device = c_.connected->device(deviceId);
    if (device && device->isPaired()) c_.remoteWindow->show(deviceId, device->name());
}

void AppModel::unpair(const std::string& deviceId) {
    if (auto device = c_.connected->device(deviceId)) {
        device->unpair();
    } else {
        // Not connected: no device forgets it for us, and a kept entry
        // would have it reconnect paired.
        c_.trustStore->forget(deviceId);
    }
    c_.drives->forget(deviceId);
    forgetWidgetPhone(deviceId);
}

void AppModel::openLocalNetworkSettings() {
    if (env_.workspace) env_.workspace->openNetworkSettings();
}

bool AppModel::sharesFiles(const std::string& deviceId) const {
    auto device = c_.connected->device(deviceId);
    return device &&
           device->link()->identity().incomingCapabilities.contains(PacketType::filesRequest) &&
           device->features().contains(PhoneFeature::files);
}

bool AppModel::hasPairedPhone() const {
    for (const auto& device : c_.connected->all())
        if (device->isPaired() && device->link()->identity().deviceType.isPhone()) return true;
    return false;
}

}  // namespace pontil
