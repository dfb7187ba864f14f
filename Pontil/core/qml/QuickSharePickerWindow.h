#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

#include "Pontil/core/SharePicker.h"

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace pontil {

// The "Send with Pontil" window: a Qt Quick window 340 wide and as tall as
// its content, on top, centred and raised at every showing. Closing it only
// hides it, for the next showing; Escape is its Cancel. It shows the
// picker's state, which it reads through the properties below.
// Main thread only; the picker outlives it (it owns the picker's window
// side only).
class QuickSharePickerWindow : public QObject, public SharePicker::Window {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changedState)
    Q_PROPERTY(QString icon READ icon NOTIFY changedState)
    // {id, name, type, status, trailing, progress, waiting}, one per
    // listed device.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changedState)

  public:
    // `engine`: the program's QML engine, which outlives the window.
    // `decorate` runs on every show (keeps it off the taskbar, on top).
    QuickSharePickerWindow(QQmlEngine& engine, SharePicker& picker,
                           std::function<void(QWindow&)> decorate = nullptr);
    ~QuickSharePickerWindow() override;

    void present() override;
    void close() override;
    void changed() override { Q_EMIT changedState(); }

    QString title() const;
    QString icon() const;
    QVariantList rows() const;
    QQuickWindow* window() const { return window_.get(); }

    Q_INVOKABLE void pick(const QString& id);
    Q_INVOKABLE void stopAsking(const QString& id);
    Q_INVOKABLE void cancel() { close(); }

  Q_SIGNALS:
    void changedState();

  private:
    bool make();

    SharePicker& picker_;
    std::function<void(QWindow&)> decorate_;
    QQmlEngine& engine_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* content_ = nullptr;
};

}  // namespace pontil
