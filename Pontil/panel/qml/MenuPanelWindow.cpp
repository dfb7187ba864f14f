#include "Pontil/panel/qml/MenuPanelWindow.h"

#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <cmath>

#include "Pontil/panel/PanelPlacement.h"
#include "Pontil/platform/Log.h"
#include "Pontil/ui/qml/HiddenWindows.h"

namespace pontil {

namespace {

constexpr int kWidth = int(PanelPlacement::kWidth);
// A toggle this soon after a focus-loss hide is the same click.
constexpr qint64 kSameClickMs = 300;
// The focus passes through no window at all on its way to a menu of the
// panel's own; a hide waits this long for it to arrive.
constexpr int kFocusGraceMs = 200;
// How often a held pointer button is looked at again.
constexpr int kPointerPollMs = 100;
// How long the window manager may take to carry out the activation a late
// click asked for.
constexpr qint64 kLatePressMs = 2000;

const char* const kContent = R"(
import QtQuick
import Pontil.Panel
MenuPanel {}
)";

void settle(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) settle(child);
    item->ensurePolished();
}

}  // namespace

MenuPanelWindow::MenuPanelWindow(QQmlEngine& engine, std::shared_ptr<AppModel> model,
                                 MenuPanelView::Actions actions,
                                 std::function<void(QWindow&)> decorate, QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      actions_(std::move(actions)),
      decorate_(std::move(decorate)),
      engine_(engine) {
    focusGrace_.setSingleShot(true);
    connect(&focusGrace_, &QTimer::timeout, this, &MenuPanelWindow::settleFocus);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &MenuPanelWindow::focusMoved);
    // Presses in the program's other windows, for their time.
    qGuiApp->installEventFilter(this);
}

MenuPanelWindow::~MenuPanelWindow() {
    delete content_;
}

bool MenuPanelWindow::make() {
    window_ = std::make_unique<QQuickWindow>();
    window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window_->setTitle(QStringLiteral("Pontil"));
    window_->setColor(Qt::transparent);
    releaseWhileHidden(*window_);
    view_ = new MenuPanelView(model_, actions_, this);

    QQmlComponent component(&engine_);
    component.setData(kContent, QUrl(QStringLiteral("qrc:/menu-panel.qml")));
    auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("view"), QVariant::fromValue(view_.data())}}));
    if (!item) {
        Log("app").error("cannot make the panel: " + component.errorString().toStdString());
        window_.reset();
        return false;
    }
    content_ = item;
    item->setParentItem(window_->contentItem());
    // Escape, from the panel.
    connect(item, SIGNAL(closeRequested()), this, SLOT(hide()));
    // Drags from other programs, seen before the drop zone sees them.
    window_->installEventFilter(this);
    // Its clock runs only while it shows.
    connect(window_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (view_) view_->sections()->setShown(visible);
    });
    // Its height as laid out, for whoever checks that the window follows.
    connect(item, &QQuickItem::implicitHeightChanged, this, [item] {
        Log("app").info("Panel content " + std::to_string(kWidth) + " x " +
                        std::to_string(int(std::ceil(item->implicitHeight()))));
    });
    settle(item);
    return true;
}

void MenuPanelWindow::toggle(const std::optional<QRect>& icon) {
    if (isShown()) {
        hide();
        return;
    }
    if (hiddenByFocus_.isValid() && hiddenByFocus_.elapsed() < kSameClickMs) {
        hiddenByFocus_.invalidate();
        return;
    }
    show(icon);
}

void MenuPanelWindow::show(const std::optional<QRect>& icon) {
    if (!window_ && !make()) return;
    const QPoint pointer = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(icon ? icon->center() : pointer);
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Taller than the work area, the panel takes its height and its middle
    // scrolls: controls below the screen's edge could not be reached.
    if (screen)
        content_->setProperty("maxHeight",
                              screen->availableGeometry().height() - 2 * int(PanelPlacement::kGap));
    else
        Log("app").info("No screen is known; the panel takes its content's height");
    QMetaObject::invokeMethod(content_, "showTop");
    settle(content_);
    const int height = std::max(1, int(std::ceil(content_->implicitHeight())));
    std::string placed = "Panel content " + std::to_string(kWidth) + " x " + std::to_string(height);
    if (screen) {
        const QRect area = screen->availableGeometry();
        std::optional<Rect> iconRect;
        if (icon)
            iconRect = Rect{double(icon->x()), double(icon->y()), double(icon->width()),
                            double(icon->height())};
        const Point at = PanelPlacement::origin(
            iconRect, {double(pointer.x()), double(pointer.y())},
            {double(area.x()), double(area.y()), double(area.width()), double(area.height())},
            height);
        window_->setGeometry(int(std::lround(at.x)), int(std::lround(at.y)), kWidth, height);
        placed += " at " + std::to_string(window_->x()) + "," + std::to_string(window_->y()) +
                  " in the work area " + std::to_string(area.width()) + " x " +
                  std::to_string(area.height()) + " at " + std::to_string(area.x()) + "," +
                  std::to_string(area.y());
    } else {
        window_->resize(kWidth, height);
    }
    Log("app").info(placed);
    if (decorate_) decorate_(*window_);
    openedAt_ = serverClock_ ? serverClock_() : std::nullopt;
    latePressWindow_.clear();
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void MenuPanelWindow::hide() {
    focusGrace_.stop();
    dragInside_ = dropped_ = false;
    if (window_) window_->hide();
}

bool MenuPanelWindow::ownsFocus() const {
    QWindow* focus = QGuiApplication::focusWindow();
    if (!focus) return false;
    if (focus == window_.get() || focus->type() == Qt::Popup || focus->type() == Qt::ToolTip)
        return true;
    for (QWindow* parent = focus->transientParent(); parent; parent = parent->transientParent())
        if (parent == window_.get()) return true;
    return false;
}

void MenuPanelWindow::focusMoved() {
    if (!isShown()) return;
    // With the panel itself, or with one of its menus or popups: it stays.
    if (ownsFocus()) {
        focusGrace_.stop();
        dropped_ = false;
        return;
    }
    // The end of a click made in another of its windows before the tray's
    // click, which the program read first: the user has not left the
    // panel, which takes back the focus it asked for.
    if (focusIsLate(QGuiApplication::focusWindow())) {
        window_->requestActivate();
        return;
    }
    // Another window of this program (Settings…) or another program, or
    // nothing yet on the way to a menu; a late click's press may still be
    // on its way behind its focus.
    focusGrace_.start(kFocusGraceMs);
}

void MenuPanelWindow::settleFocus() {
    if (!isShown() || ownsFocus()) return;
    if (focusIsLate(QGuiApplication::focusWindow())) {
        window_->requestActivate();
        return;
    }
    // A drag on its way or over the panel: look again once it ended.
    if (dragInside_ || (pointerHeld_ && pointerHeld_())) {
        focusGrace_.start(kPointerPollMs);
        return;
    }
    // Files just dropped: the panel shows what became of them, and takes
    // the focus back so that the next click elsewhere closes it.
    if (dropped_) {
        dropped_ = false;
        window_->requestActivate();
        return;
    }
    hideForFocus();
}

void MenuPanelWindow::hideForFocus() {
    hiddenByFocus_.start();
    hide();
}

bool MenuPanelWindow::focusIsLate(QWindow* focus) const {
    return focus && focus == latePressWindow_ && latePressRead_.isValid() &&
           latePressRead_.elapsed() < kLatePressMs;
}

bool MenuPanelWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && openedAt_ && isShown() &&
        watched != window_.get()) {
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            // The server's clock is 32 bits wide and wraps.
            const auto made = quint32(static_cast<QInputEvent*>(event)->timestamp());
            const bool before = qint32(made - quint32(*openedAt_)) < 0;
            latePressWindow_ = before ? window : nullptr;
            if (before) latePressRead_.start();
        }
    }
    if (watched == window_.get()) {
        switch (event->type()) {
            case QEvent::DragEnter:
                dragInside_ = true;
                break;
            case QEvent::DragLeave:
                dragInside_ = false;
                break;
            case QEvent::Drop:
                dragInside_ = false;
                dropped_ = true;
                if (!ownsFocus()) focusGrace_.start(kFocusGraceMs);
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MenuPanelWindow::reveal(const QString& kind) {
    if (!content_) return;
    QPointer<QQuickItem> content(content_);
    QMetaObject::invokeMethod(
        content_,
        [content, kind] {
            if (!content) return;
            settle(content);
            QMetaObject::invokeMethod(content, "reveal", Q_ARG(QVariant, kind));
        },
        Qt::QueuedConnection);
}

bool MenuPanelWindow::isShown() const {
    return window_ && window_->isVisible();
}

}  // namespace pontil
