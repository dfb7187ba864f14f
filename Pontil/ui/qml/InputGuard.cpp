#include "Pontil/ui/qml/InputGuard.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSinglePointEvent>

#include "Pontil/ui/qml/PressTime.h"

namespace pontil {

namespace {

// How many guards keep the window from taking the keyboard: several prompts
// can share a window.
constexpr char kFocusHolds[] = "_pontilFocusHolds";

void addFocusHold(QQuickWindow& window, int by) {
    const int holds = window.property(kFocusHolds).toInt() + by;
    window.setProperty(kFocusHolds, holds);
    if (bool(window.flags() & Qt::WindowDoesNotAcceptFocus) != (holds > 0))
        window.setFlag(Qt::WindowDoesNotAcceptFocus, holds > 0);
}

bool isTab(int key) {
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

}  // namespace

bool InputGuardAttached::admits() const {
    for (auto* item = qobject_cast<QQuickItem*>(parent()); item; item = item->parentItem())
        for (QQuickItem* child : item->childItems())
            if (auto* guard = qobject_cast<InputGuard*>(child); guard && !guard->open())
                return false;
    return true;
}

InputGuard::~InputGuard() {
    if (holding_) addFocusHold(*holding_, -1);
}

InputGuard::InputGuard(QQuickItem* parent) : QQuickItem(parent) {
    // Guarding is all it does: it takes no room in a Row or Column.
    setVisible(false);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { setOpen(true); });
}

void InputGuard::setInterval(int interval) {
    if (interval_ == interval) return;
    interval_ = interval;
    emit intervalChanged();
}

void InputGuard::setKey(const QVariant& key) {
    if (key_ == key) return;
    key_ = key;
    emit keyChanged();
    restart();
}

void InputGuard::setHoldsWindowFocus(bool holds) {
    if (holdsWindowFocus_ == holds) return;
    holdsWindowFocus_ = holds;
    emit holdsWindowFocusChanged();
    holdFocus();
}

void InputGuard::setKeysAfterTurn(bool after) {
    if (keysAfterTurn_ == after) return;
    keysAfterTurn_ = after;
    emit keysAfterTurnChanged();
}

void InputGuard::setOpensWithWindow(bool opens) {
    if (opensWithWindow_ == opens) return;
    opensWithWindow_ = opens;
    emit opensWithWindowChanged();
}

void InputGuard::restart() {
    cameWithWindow_ = false;
    timer_.stop();
    awaitingFrame_ = false;
    setOpen(false);
    evaluate();
}

void InputGuard::componentComplete() {
    QQuickItem::componentComplete();
    watch();
}

void InputGuard::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemParentHasChanged || change == ItemSceneChange) watch();
}

// Follows what decides whether the parent is whole on screen: the window and
// every ancestor's visibility and opacity, and a new ancestor anywhere.
void InputGuard::watch() {
    for (const auto& connection : watches_) disconnect(connection);
    watches_.clear();
    if (window_) window_->removeEventFilter(this);
    window_ = window();
    if (window_) {
        window_->installEventFilter(this);
        watches_ << connect(window_, &QWindow::visibleChanged, this, &InputGuard::evaluate)
                 << connect(window_, &QWindow::opacityChanged, this, &InputGuard::evaluate)
                 // Not every platform tells the window of its exposure by an
                 // event it can watch; a frame on screen says it is.
                 << connect(window_, &QQuickWindow::frameSwapped, this, &InputGuard::frameShown,
                            Qt::QueuedConnection);
    }
    for (QQuickItem* item = parentItem(); item; item = item->parentItem())
        watches_ << connect(item, &QQuickItem::visibleChanged, this, &InputGuard::evaluate)
                 << connect(item, &QQuickItem::opacityChanged, this, &InputGuard::evaluate)
                 << connect(item, &QQuickItem::parentChanged, this, &InputGuard::watch)
                 << connect(item, &QQuickItem::xChanged, this, &InputGuard::placeChanged)
                 << connect(item, &QQuickItem::yChanged, this, &InputGuard::placeChanged);
    place_ = place();
    // Made in a window already showing: it counts as anything new there.
    windowWasShown_ = windowShown();
    windowFramed_ = windowWasShown_;
    evaluate();
}

// The parent's place in what it scrolls with: in the content of the nearest
// Flickable around it, else in the window. A scroll moves the content, not
// the parent in it.
QPointF InputGuard::place() const {
    QQuickItem* guarded = parentItem();
    if (!guarded) return {};
    for (QQuickItem* item = guarded->parentItem(); item; item = item->parentItem()) {
        QQuickItem* up = item->parentItem();
        if (up && up->inherits("QQuickFlickable") &&
            up->property("contentItem").value<QQuickItem*>() == item)
            return guarded->mapToItem(item, QPointF());
    }
    return guarded->mapToScene(QPointF());
}

// Something above it grew or shrank: what is under the pointer and the keys
// is not what the user aimed at.
void InputGuard::placeChanged() {
    const QPointF now = place();
    if (now == place_) return;
    place_ = now;
    if (windowFramed_) restart();
}

// A window fading in counts from its first frame, as one that shows at once:
// the guard's time runs from the same moment for every prompt.
bool InputGuard::windowShown() const {
    return window_ && window_->isVisible() && window_->isExposed() && window_->opacity() > 0.0;
}

bool InputGuard::whole() const {
    if (!windowShown()) return false;
    QQuickItem* guarded = parentItem();
    if (!guarded || !guarded->isVisible()) return false;
    for (QQuickItem* item = guarded; item; item = item->parentItem())
        if (item->opacity() < 1.0) return false;
    return true;
}

void InputGuard::evaluate() {
    if (!isComponentComplete()) return;
    holdFocus();
    const bool shown = windowShown();
    QQuickItem* guarded = parentItem();
    if (!shown || !guarded || !guarded->isVisible())
        cameWithWindow_ = false;
    else if (!windowWasShown_)
        cameWithWindow_ = true;
    windowWasShown_ = shown;
    if (!shown) windowFramed_ = false;
    if (!whole()) {
        timer_.stop();
        awaitingFrame_ = false;
        setOpen(false);
        return;
    }
    // The time counts from the first frame that shows it, not from the
    // moment it was asked to show: every prompt starts alike. Counting
    // starts now all the same, in case no frame comes.
    if (open_ || timer_.isActive()) return;
    if (opensWithWindow_ && cameWithWindow_) {
        setOpen(true);
        return;
    }
    awaitingFrame_ = true;
    timer_.start(interval_);
    window_->update();
}

void InputGuard::frameShown() {
    evaluate();
    if (windowShown()) windowFramed_ = true;
    if (!awaitingFrame_ || open_ || !whole()) return;
    awaitingFrame_ = false;
    timer_.start(interval_);
}

void InputGuard::setOpen(bool open) {
    if (open_ == open) return;
    open_ = open;
    if (open) cameWithWindow_ = false;
    if (open) openedAt_ = monotonicNow();
    // A press made while the window took no keyboard, read only now that it
    // does, would still give it the keyboard.
    if (open && holding_) dropPressesBefore(*holding_, openedAt_);
    const QString where = window_ ? window_->title() : QString();
    qCDebug(inputGuardLog).noquote() << (open ? "open in" : "closed in")
                                     << (label_.isEmpty() ? where : where + " for " + label_);
    // New content, or content shown again, waits for a turn of its own.
    turned_ = false;
    fresh_.clear();
    holdFocus();
    emit openChanged();
}

// Keeps the window from taking the keyboard while the guard is closed over
// something shown, from before the window maps; lets go once open, hidden
// or moved to another window.
void InputGuard::holdFocus() {
    QQuickItem* guarded = parentItem();
    const bool hold = holdsWindowFocus_ && isComponentComplete() && !open_ && window_ && guarded &&
                      guarded->isVisible();
    QQuickWindow* wanted = hold ? window_.data() : nullptr;
    if (holding_ == wanted) return;
    if (holding_) addFocusHold(*holding_, -1);
    holding_ = wanted;
    if (holding_) addFocusHold(*holding_, 1);
}

bool InputGuard::focusInside() const {
    QQuickItem* guarded = parentItem();
    if (!guarded || !window_) return false;
    for (QQuickItem* item = window_->activeFocusItem(); item; item = item->parentItem())
        if (item == guarded) return true;
    return false;
}

// Whether the event is meant for the guarded item: a press or release inside
// it, or a key while it or an item in it has the focus.
bool InputGuard::covers(const QEvent* event) const {
    QQuickItem* guarded = parentItem();
    // Hidden, or taken out of the window, it takes nothing anyway.
    if (!guarded || !window_ || guarded->window() != window_ || !guarded->isVisible()) return false;
    if (event->isPointerEvent()) {
        const auto* pointer = static_cast<const QSinglePointEvent*>(event);
        return guarded->contains(guarded->mapFromScene(pointer->scenePosition()));
    }
    return focusInside();
}

// Whether the guard was closed when the user made the event: it is closed
// now, or it opened after the event's stamp.
bool InputGuard::closedWhenMade(const QEvent* event) const {
    return !open_ || madeBefore(*static_cast<const QInputEvent*>(event), openedAt_);
}

bool InputGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return QQuickItem::eventFilter(watched, event);
    // The window's exposure is read a turn of the loop after it came: a
    // press read in that turn goes by what holds now.
    if (opensWithWindow_ && !open_ && event->isInputEvent()) evaluate();
    switch (event->type()) {
        case QEvent::Expose:
        case QEvent::Show:
        case QEvent::Hide:
            // The window's own state is updated once the event is handled.
            QMetaObject::invokeMethod(this, &InputGuard::evaluate, Qt::QueuedConnection);
            break;
        case QEvent::FocusIn:
            // The user turned to the window (a click, Alt+Tab) once it
            // could be read.
            if (open_) turned_ = true;
            break;
        case QEvent::FocusOut:
            // Its release goes elsewhere now, and coming back is a turn.
            held_.clear();
            fresh_.clear();
            released_.reset();
            turned_ = false;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            if (!covers(event)) break;
            if (closedWhenMade(event)) return true;
            if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)
                turned_ = true;
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            const int code = key->key();
            const bool press = event->type() == QEvent::KeyPress;
            // The X server repeats a held key as a release and a press at
            // one time, which Qt marks as a repeat only when it read both at
            // once: a press at the time of the release before it is one too.
            const bool split = press && !key->isAutoRepeat() && released_ &&
                               released_->code == code && key->timestamp() != 0 &&
                               released_->time == key->timestamp();
            if (split) {
                if (released_->held) held_.insert(code);
                if (released_->fresh) fresh_.insert(code);
            }
            released_.reset();
            const bool repeat = key->isAutoRepeat() || split;
            const bool covered = covers(event);
            bool taken = held_.contains(code) || (covered && closedWhenMade(event)) ||
                         // A key held from before the content was seen.
                         (covered && press && repeat && !fresh_.contains(code)) ||
                         // Keys before the user turned to it; Tab moves
                         // the keyboard, which is a turn.
                         (covered && keysAfterTurn_ && !turned_ && !isTab(code));
            if (press && taken) held_.insert(code);
            if (press && !taken && open_) {
                if (!repeat) fresh_.insert(code);
                // Tab pressed again soon after is read as its repeat; it
                // moves the keyboard all the same.
                if (isTab(code))
                    // Once Tab has moved the keyboard: a turn if it lands
                    // inside.
                    QMetaObject::invokeMethod(
                        this, [this] { turned_ = turned_ || (open_ && focusInside()); },
                        Qt::QueuedConnection);
            }
            if (!press && !repeat) {
                released_ =
                    Released{code, key->timestamp(), held_.contains(code), fresh_.contains(code)};
                held_.remove(code);
                fresh_.remove(code);
            }
            if (taken) return true;
            break;
        }
        default:
            break;
    }
    return QQuickItem::eventFilter(watched, event);
}

}  // namespace pontil
