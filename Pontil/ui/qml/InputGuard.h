#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <optional>

class QQuickWindow;

namespace pontil {

// What a guarded control asks of the guards over it
// (`InputGuard.admits()`), for a press that does not come through the
// window, such as a screen reader's: it acts only where a click would.
class InputGuardAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

  public:
    explicit InputGuardAttached(QObject* item) : QObject(item) {}

    // Whether every guard over the item it is attached to is open.
    Q_INVOKABLE bool admits() const;
};

// Keeps the user's clicks and keys off what a device brought up (a prompt, a
// card, a panel) until it has been on screen, whole, for `interval` ms: a
// click aimed at the window below as it appears, the second click of a
// double-click, or a Return typed again for the request before it, lands on
// nothing. Put it inside the item to guard; it guards its parent and is never
// drawn. The time counts from the moment the parent is visible, its window
// shown, exposed (a frame of it on screen) and the window and every ancestor
// fully opaque (a fade has ended); whenever that stops, `key` changes (new
// content in the same place) or the parent moves in its window (something
// above it grew or shrank; scrolling is the user's own move and does not
// count), the guard closes and counts again. While
// closed it takes, in the window, the presses and releases inside its parent
// and the keys meant for the parent or an item in it; a key it took stays
// taken, its repeats too, until it is released. Open, it still takes the
// repeats of a key that went down before (a key held across new content),
// and a press or key the user made while it was closed, which a busy program
// reads only after it opened. Main thread only.
class InputGuard : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(pontil::InputGuardAttached)
    Q_PROPERTY(bool open READ open NOTIFY openChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(QVariant key READ key WRITE setKey NOTIFY keyChanged)
    // While closed, the window takes no keyboard focus, so a click the
    // guard drops leaves the keyboard where the user was typing (a window
    // manager focuses the window clicked). For windows a device brings up.
    Q_PROPERTY(bool holdsWindowFocus READ holdsWindowFocus WRITE setHoldsWindowFocus NOTIFY
                   holdsWindowFocusChanged)
    // Keys reach the guarded item only once the user has turned to it after
    // the guard opened: activated its window, pressed inside it or moved
    // the keyboard with Tab. Until then they fall on nothing, so a Return
    // meant for what was there before cannot answer new content.
    Q_PROPERTY(
        bool keysAfterTurn READ keysAfterTurn WRITE setKeysAfterTurn NOTIFY keysAfterTurnChanged)
    // Shown with its window, it opens at once: the user brought the window
    // up to use what it holds (the panel, a window opened from it). Only a
    // change while the window shows counts: a new key, a move, the parent
    // shown within it. For what the user's window holds, not for a window
    // a device brings up.
    Q_PROPERTY(bool opensWithWindow READ opensWithWindow WRITE setOpensWithWindow NOTIFY
                   opensWithWindowChanged)
    // What it guards, said in its log lines ("open in <window> for <label>")
    // where a window holds several guards that open apart; a prompt's guard
    // has none.
    Q_PROPERTY(QString label MEMBER label_ NOTIFY labelChanged)

  public:
    // Past a double-click (400 ms on the common desktops) and a Return typed
    // again to see whether the first one took, yet short of the time a person
    // needs to read what appeared.
    static constexpr int kInterval = 800;

    explicit InputGuard(QQuickItem* parent = nullptr);
    ~InputGuard() override;

    bool open() const { return open_; }
    int interval() const { return interval_; }
    void setInterval(int interval);
    QVariant key() const { return key_; }
    void setKey(const QVariant& key);
    bool holdsWindowFocus() const { return holdsWindowFocus_; }
    void setHoldsWindowFocus(bool holds);
    bool keysAfterTurn() const { return keysAfterTurn_; }
    void setKeysAfterTurn(bool after);
    bool opensWithWindow() const { return opensWithWindow_; }
    void setOpensWithWindow(bool opens);

    static InputGuardAttached* qmlAttachedProperties(QObject* object) {
        return new InputGuardAttached(object);
    }

    // Closes the guard and counts again from now (or from when the parent is
    // next whole on screen).
    Q_INVOKABLE void restart();

  Q_SIGNALS:
    void openChanged();
    void intervalChanged();
    void keyChanged();
    void holdsWindowFocusChanged();
    void keysAfterTurnChanged();
    void opensWithWindowChanged();
    void labelChanged();

  protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watch();
    void evaluate();
    QPointF place() const;
    void placeChanged();
    void frameShown();
    void holdFocus();
    bool focusInside() const;
    bool whole() const;
    bool windowShown() const;
    bool covers(const QEvent* event) const;
    bool closedWhenMade(const QEvent* event) const;
    void setOpen(bool open);

    int interval_ = kInterval;
    QVariant key_;
    // Where the parent was last seen in its window.
    QPointF place_;
    bool open_ = false;
    // When it last opened, in ms of the monotonic clock.
    qint64 openedAt_ = 0;
    bool holdsWindowFocus_ = false;
    bool keysAfterTurn_ = false;
    bool opensWithWindow_ = false;
    QString label_;
    // The window showed at the last look, and it came up with the parent
    // shown in it and nothing changed since.
    bool windowWasShown_ = false;
    bool cameWithWindow_ = false;
    // A frame of the window was on screen since it last showed: before, a
    // move (the layout made as it shows) was never seen.
    bool windowFramed_ = false;
    // Whole on screen, waiting for a frame of it to be shown to count from.
    bool awaitingFrame_ = false;
    // The user turned to it since the guard opened.
    bool turned_ = false;
    QTimer timer_;
    QPointer<QQuickWindow> window_;
    // The window this guard keeps from taking the keyboard, if any.
    QPointer<QQuickWindow> holding_;
    QList<QMetaObject::Connection> watches_;
    // Keys whose press the guard took: their repeats are the same press.
    QSet<int> held_;
    // Keys pressed while open: only their own repeats act.
    QSet<int> fresh_;
    // The last key released, when, and whether it was held or fresh: a
    // press at the same time is its repeat.
    struct Released {
        int code;
        quint64 time;
        bool held;
        bool fresh;
    };
    std::optional<Released> released_;
};

}  // namespace pontil
