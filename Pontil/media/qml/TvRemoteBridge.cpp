#include "Pontil/media/qml/TvRemoteBridge.h"

#include "Pontil/core/AppModel.h"
#include "Pontil/media/qml/NowPlayingBridge.h"
#include "Pontil/ui/DesktopWords.h"

namespace pontil {

TvRemoteBridge::TvRemoteBridge(std::shared_ptr<AppModel> model, QObject* parent)
    : QObject(parent),
      model_(model),
      pad_(TvTouchpadView::create(model->environment().main)),
      nowPlaying_(new NowPlayingBridge(model, this)) {
    pad_->press = [this](const TvRemote& command) { send(command); };
    pad_->onHold = [this](bool) { Q_EMIT holdingChanged(); };
    devicesToken_ = model->devices.observe([this](const auto&) { refresh(); });
}

TvRemoteBridge::~TvRemoteBridge() {
    pad_->press = nullptr;
    pad_->onHold = nullptr;
    if (auto model = model_.lock()) model->devices.unobserve(devicesToken_);
}

QString TvRemoteBridge::padLabel() const {
    // The shortcut is named as the original platform has it; the desktop's
    // words put its own key in.
    return QString::fromStdString(pad_->holding() ? DesktopWords::say("Press ⌘ to let go")
                                                  : std::string("Click to use the pointer"));
}

void TvRemoteBridge::setDevice(const QString& deviceId) {
    pad_->release();
    deviceId_ = deviceId;
    refresh();
    Q_EMIT changed();
}

void TvRemoteBridge::refresh() {
    bool found = false;
    if (auto model = model_.lock()) {
        const std::string id = deviceId_.toStdString();
        for (const auto& device : *model->devices)
            if (device.id == id && device.isPaired) {
                found = true;
                break;
            }
    }
    if (!found) pad_->release();
    if (found == present_) return;
    present_ = found;
    Q_EMIT changed();
}

void TvRemoteBridge::key(const QString& name) {
    send(TvRemote::key(name.toStdString()));
}

bool TvRemoteBridge::typed(int key, int modifiers, const QString& text) {
    return present_ && pad_->keyPress(key, modifiers, text.toStdString());
}

void TvRemoteBridge::send(const TvRemote& command) {
    auto model = model_.lock();
    if (!model || !present_) return;
    if (auto device = model->components().connected->device(deviceId_.toStdString()))
        device->send(command.toPacket());
}

}  // namespace pontil
