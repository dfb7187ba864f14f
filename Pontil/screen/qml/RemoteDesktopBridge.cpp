#include "Pontil/screen/qml/RemoteDesktopBridge.h"

#include "Pontil/screen/qml/ScreenPicture.h"
#include "PontilKit/messages/RemoteInput.h"

namespace pontil {

namespace {

QString remoteText(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

RemoteDesktopBridge::RemoteDesktopBridge(std::shared_ptr<RemoteDesktop> desktop, QObject* parent)
    : QObject(parent), desktop_(std::move(desktop)) {
    std::weak_ptr<RemoteDesktop> weak = desktop_;
    input_.send = [weak](const RemoteInput& event) {
        if (auto d = weak.lock()) d->input(event);
    };
    input_.swapsControlAndMeta = [weak] {
        auto d = weak.lock();
        return d && d->platform == std::string(RemoteInput::windows);
    };
    auto follow = [this](auto& published) {
        int token = published.observe([this](const auto&) {
            picture_ = ScreenPicture::wrap(*desktop_->picture);
            const auto& p = *desktop_->picture;
            input_.picture = p ? p->size() : PixelSize{};
            Q_EMIT changed();
        });
        unfollow_.push_back([&published, token] { published.unobserve(token); });
    };
    follow(desktop_->phase);
    follow(desktop_->deviceName);
    follow(desktop_->picture);
    picture_ = ScreenPicture::wrap(*desktop_->picture);
    if (*desktop_->picture) input_.picture = (*desktop_->picture)->size();
}

RemoteDesktopBridge::~RemoteDesktopBridge() {
    for (auto& unfollow : unfollow_) unfollow();
}

bool RemoteDesktopBridge::showsStatus() const {
    return RemoteDesktopWindowLook::showsStatus(*desktop_->phase, *desktop_->picture != nullptr);
}

bool RemoteDesktopBridge::ended() const {
    return *desktop_->phase == ScreenPhase::ended;
}

QString RemoteDesktopBridge::statusTitle() const {
    return remoteText(
        RemoteDesktopWindowLook::statusTitle(*desktop_->phase, *desktop_->deviceName));
}

QString RemoteDesktopBridge::statusHint() const {
    return remoteText(RemoteDesktopWindowLook::statusHint(*desktop_->phase, *desktop_->deviceName));
}

bool RemoteDesktopBridge::showsSpinner() const {
    auto phase = *desktop_->phase;
    return phase == ScreenPhase::waiting || phase == ScreenPhase::live;
}

bool RemoteDesktopBridge::showsTryAgain() const {
    return RemoteDesktopWindowLook::offersTryAgain(*desktop_->phase,
                                                   desktop_->deviceId.has_value());
}

void RemoteDesktopBridge::setViewSize(double width, double height, double pixelRatio) {
    input_.viewWidth = width;
    input_.viewHeight = height;
    input_.pixelRatio = pixelRatio;
}

void RemoteDesktopBridge::move(double x, double y) {
    if (held_ || unsent_) return;
    input_.move(x, y);
}

void RemoteDesktopBridge::press(int button, double x, double y, bool down) {
    using Button = RemoteInput::MouseButton;
    if (held_ && down) unsent_ |= button;
    if (unsent_ & button) {
        if (!down) unsent_ &= ~button;
        return;
    }
    if (held_) return;
    Button which = button == Qt::RightButton    ? Button(Button::right)
                   : button == Qt::MiddleButton ? Button(Button::middle)
                                                : Button(Button::left);
    input_.press(which, x, y, down);
}

void RemoteDesktopBridge::wheel(double angleX, double angleY, double pixelX, double pixelY) {
    if (held_) return;
    input_.wheel(angleX, angleY, pixelX, pixelY);
}

void RemoteDesktopBridge::key(int code, bool down) {
    // A key let go after the hold ends was never sent down: DesktopInput
    // sends no release for it.
    if (held_) return;
    input_.key(code, down);
}

void RemoteDesktopBridge::releaseAll() {
    input_.releaseAll();
}

void RemoteDesktopBridge::tryAgain() {
    if (desktop_->deviceId) desktop_->begin(*desktop_->deviceId, *desktop_->deviceName);
}

}  // namespace pontil
