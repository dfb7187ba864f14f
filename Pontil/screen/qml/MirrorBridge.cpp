#include "Pontil/screen/qml/MirrorBridge.h"

#include <QElapsedTimer>

#include "Pontil/screen/MirrorWindowLook.h"
#include "Pontil/screen/qml/ScreenPicture.h"

namespace pontil {

namespace {

QString mirrorText(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::chrono::milliseconds sinceStart() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return std::chrono::milliseconds(clock.elapsed());
}

// The X11 name of a Qt key, for the keys the surface knows.
std::string keyName(int key, const QString& typed) {
    switch (key) {
        case Qt::Key_Backspace:
            return "BackSpace";
        case Qt::Key_Delete:
            return "Delete";
        case Qt::Key_Return:
            return "Return";
        case Qt::Key_Enter:
            return "KP_Enter";
        case Qt::Key_Tab:
            return "Tab";
        case Qt::Key_Backtab:
            return "ISO_Left_Tab";
        case Qt::Key_Escape:
            return "Escape";
        case Qt::Key_Left:
            return "Left";
        case Qt::Key_Right:
            return "Right";
        case Qt::Key_Up:
            return "Up";
        case Qt::Key_Down:
            return "Down";
        case Qt::Key_Home:
            return "Home";
        case Qt::Key_End:
            return "End";
        default:
            break;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, char('a' + (key - Qt::Key_A)));
    (void)typed;
    return {};
}

}  // namespace

MirrorBridge::MirrorBridge(std::shared_ptr<ScreenMirror> mirror, std::shared_ptr<MainQueue> main,
                           std::shared_ptr<Pasteboard> pasteboard, QObject* parent)
    : QObject(parent),
      mirror_(std::move(mirror)),
      pasteboard_(std::move(pasteboard)),
      surface_(std::move(main)) {
    surface_.onInput = [mirror = std::weak_ptr(mirror_)](const ScreenInput& input) {
        if (auto m = mirror.lock()) m->input(input);
    };
    surface_.clipboard = [board = pasteboard_]() -> std::optional<std::string> {
        return board ? board->string() : std::nullopt;
    };
    surface_.setVideoSize(*mirror_->videoSize);
    picture_ = ScreenPicture::wrap(*mirror_->picture);
    phaseToken_ = mirror_->phase.observe([this](ScreenPhase) { Q_EMIT changed(); });
    nameToken_ = mirror_->deviceName.observe([this](const std::string&) { Q_EMIT changed(); });
    mutedToken_ = mirror_->isMuted.observe([this](bool) { Q_EMIT changed(); });
    sizeToken_ =
        mirror_->videoSize.observe([this](PixelSize size) { surface_.setVideoSize(size); });
    pictureToken_ = mirror_->picture.observe([this](const std::shared_ptr<const Picture>& p) {
        picture_ = ScreenPicture::wrap(p);
        Q_EMIT pictureChanged();
    });
}

MirrorBridge::~MirrorBridge() {
    mirror_->phase.unobserve(phaseToken_);
    mirror_->deviceName.unobserve(nameToken_);
    mirror_->isMuted.unobserve(mutedToken_);
    mirror_->videoSize.unobserve(sizeToken_);
    mirror_->picture.unobserve(pictureToken_);
}

QString MirrorBridge::phase() const {
    switch (*mirror_->phase) {
        case ScreenPhase::idle:
            return QStringLiteral("idle");
        case ScreenPhase::waiting:
            return QStringLiteral("waiting");
        case ScreenPhase::live:
            return QStringLiteral("live");
        case ScreenPhase::ended:
            return QStringLiteral("ended");
    }
    return {};
}

bool MirrorBridge::showsCard() const {
    return MirrorWindowLook::showsCard(*mirror_->phase);
}
QString MirrorBridge::cardIcon() const {
    return mirrorText(MirrorWindowLook::cardIcon(*mirror_->phase));
}
QString MirrorBridge::cardTitle() const {
    return QString::fromStdString(
        MirrorWindowLook::cardTitle(*mirror_->phase, *mirror_->deviceName));
}
QString MirrorBridge::cardDetail() const {
    return mirrorText(MirrorWindowLook::cardDetail(*mirror_->phase));
}
bool MirrorBridge::showsSpinner() const {
    return MirrorWindowLook::showsSpinner(*mirror_->phase);
}
bool MirrorBridge::showsTryAgain() const {
    return MirrorWindowLook::showsTryAgain(*mirror_->phase, mirror_->deviceId.has_value());
}
bool MirrorBridge::controlsEnabled() const {
    return MirrorWindowLook::controlsEnabled(*mirror_->phase);
}
bool MirrorBridge::muted() const {
    return *mirror_->isMuted;
}
QString MirrorBridge::muteIcon() const {
    return mirrorText(MirrorWindowLook::muteIcon(muted()));
}
QString MirrorBridge::muteTip() const {
    return mirrorText(MirrorWindowLook::muteTip(muted()));
}

void MirrorBridge::tryAgain() {
    if (mirror_->deviceId) mirror_->begin(*mirror_->deviceId, *mirror_->deviceName);
}

void MirrorBridge::toggleMute() {
    mirror_->setMuted(!muted());
}

void MirrorBridge::phoneKey(const QString& name) {
    if (held_) return;
    mirror_->input(ScreenInput::key(name.toStdString()));
}

void MirrorBridge::setViewSize(double width, double height) {
    surface_.setViewSize(width, height);
}

void MirrorBridge::press(double x, double y) {
    // Its release finds no press and sends nothing.
    if (held_) return;
    surface_.press({x, y}, sinceStart());
}

void MirrorBridge::release(double x, double y) {
    surface_.release({x, y}, sinceStart());
}

void MirrorBridge::rightClick() {
    if (held_) return;
    surface_.rightClick();
}

void MirrorBridge::wheel(double dx, double dy, bool precise) {
    if (held_) return;
    surface_.wheel(dx, dy, precise);
}

bool MirrorBridge::keyPress(int key, int modifiers, const QString& typed) {
    if (held_) return false;
    MirrorSurface::Modifiers m;
    m.shift = modifiers & Qt::ShiftModifier;
    m.control = modifiers & Qt::ControlModifier;
    m.alt = modifiers & Qt::AltModifier;
    m.meta = modifiers & Qt::MetaModifier;
    std::string name = keyName(key, typed);
    if (!name.empty() && surface_.key(name, m)) return true;
    // Typed text without a command modifier goes as text.
    if (!m.control && !m.alt && !m.meta && !typed.isEmpty() && typed.at(0).isPrint()) {
        surface_.text(typed.toStdString());
        return true;
    }
    return false;
}

}  // namespace pontil
