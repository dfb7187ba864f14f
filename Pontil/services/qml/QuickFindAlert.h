#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <functional>
#include <memory>

#include "Pontil/services/FindAlert.h"

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace pontil {

// The alert a phone's find request opens: a small window in the middle of
// the screen, kept above the others and raised, with the texts and its one
// button. Not modal: `show` returns at once; the button, or closing the
// window some other way, answers it. Made on the first showing and kept.
// Main thread only.
class QuickFindAlert : public QObject, public FindAlert {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program for the find feature")
    Q_PROPERTY(QString title READ title NOTIFY changedTexts)
    Q_PROPERTY(QString message READ message NOTIFY changedTexts)
    Q_PROPERTY(QString button READ button NOTIFY changedTexts)

  public:
    // `engine`: the program's QML engine, which outlives the alert.
    // `decorate` runs on every showing (keeps the window above the others);
    // `seen` once the alert could be read (lists the window where the
    // desktop's window switching reaches it).
    explicit QuickFindAlert(QQmlEngine& engine, std::function<void(QWindow&)> decorate = nullptr,
                            std::function<void(QWindow&)> seen = nullptr);
    ~QuickFindAlert() override;

    void show(const Texts& texts, std::function<void()> answered) override;

    QString title() const { return QString::fromStdString(texts_.title); }
    QString message() const { return QString::fromStdString(texts_.message); }
    QString button() const { return QString::fromStdString(texts_.button); }
    QQuickWindow* window() const { return window_.get(); }

    // "Found it": closes the window, which answers the alert.
    Q_INVOKABLE void foundIt();

  Q_SIGNALS:
    void changedTexts();

  private:
    bool make();
    void closed();

    QQmlEngine& engine_;
    std::function<void(QWindow&)> decorate_;
    std::function<void(QWindow&)> seen_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* content_ = nullptr;
    Texts texts_;
    std::function<void()> answered_;
};

}  // namespace pontil
