#pragma once

#include <QtQml/qqmlregistration.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

namespace pontil {

class AppModel;

// The call card's side of the model: the call the model shows and where
// the hands-free audio is, as the card's texts and buttons, followed as the
// model publishes them; the buttons' actions go to the model or the
// hands-free device. Made by the call panel. Main thread only.
class CallBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the call panel")
    Q_PROPERTY(bool hasCall READ hasCall NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QByteArray photo READ photo NOTIFY changed)
    // The status line: one text, or while talking the time, an icon and
    // the audio's place, read again every second.
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool talking READ talking NOTIFY changed)
    // Which call is shown and how far it is (its phone, its number and
    // whether it rings, dials or talks): what the buttons act on.
    Q_PROPERTY(QString callKey READ callKey NOTIFY changed)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY changed)
    Q_PROPERTY(int placeIcon READ placeIcon NOTIFY changed)
    Q_PROPERTY(QString place READ place NOTIFY changed)
    // {icon, circle, foreground, help, action}, left to right; the colours
    // are the names of CallCardLook::Fill ("red", "thumb", ...).
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)

  public:
    CallBridge(std::shared_ptr<AppModel> model, QObject* parent = nullptr);
    ~CallBridge() override;

    bool hasCall() const { return hasCall_; }
    QString title() const { return title_; }
    QByteArray photo() const { return photo_; }
    QString statusText() const { return statusText_; }
    bool talking() const { return talking_; }
    QString callKey() const { return callKey_; }
    QString elapsed() const { return elapsed_; }
    int placeIcon() const { return placeIcon_; }
    QString place() const { return place_; }
    QVariantList buttons() const { return buttons_; }

    // A button's action (CallCardLook::Action).
    Q_INVOKABLE void press(int action);
    // Reads the talking time again.
    void tick();

  Q_SIGNALS:
    void changed();

  private:
    void rebuild();

    std::shared_ptr<AppModel> model_;
    std::vector<std::function<void()>> unfollow_;
    // Runs only while a call is talking: the panel lives only while shown.
    QTimer clock_;
    bool hasCall_ = false;
    QString title_;
    QByteArray photo_;
    QString statusText_;
    bool talking_ = false;
    QString callKey_;
    QString elapsed_;
    int placeIcon_ = 0;
    QString place_;
    QVariantList buttons_;
};

}  // namespace pontil
