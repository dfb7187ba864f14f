#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

namespace pontil {

class AppModel;
class PanelCards;

// The call-audio window's and the panel row's side of the hands-free
// audio: the steps, the hint, the row's face and the switch, followed as
// the audio publishes them, and the actions they call. The window makes it
// and sets `model` (the ModelAdapter); the panel's card slot makes it over
// the model, its opener the panel. Main thread only.
class CallAudioBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    // {number, title, state ("pending", "active", "done")}, steps 1 to 3.
    Q_PROPERTY(QVariantList steps READ steps NOTIFY changed)
    // {step, icon, text, button, action, busy, warning}; empty without one.
    Q_PROPERTY(QVariantMap hint READ hint NOTIFY changed)
    // The stage's name, which the views animate on.
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(bool isLive READ isLive NOTIFY changed)
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(QString rowSubtitle READ rowSubtitle NOTIFY changed)
    Q_PROPERTY(bool rowHasSwitch READ rowHasSwitch NOTIFY changed)
    Q_PROPERTY(bool rowIsReady READ rowIsReady NOTIFY changed)
    Q_PROPERTY(int rowIcon READ rowIcon NOTIFY changed)

  public:
    explicit CallAudioBridge(QObject* parent = nullptr);
    // Over the model at once; `opener` (the panel) opens the window.
    CallAudioBridge(std::shared_ptr<AppModel> model, QObject* opener);
    ~CallAudioBridge() override;

    // The row in the panel's slot for the plan's "callAudio".
    static void addTo(PanelCards& cards);

    QObject* model() const { return adapter_; }
    void setModel(QObject* adapter);
    QVariantList steps() const { return steps_; }
    QVariantMap hint() const { return hint_; }
    QString stage() const { return stage_; }
    bool isLive() const { return isLive_; }
    bool isEnabled() const { return isEnabled_; }
    QString rowSubtitle() const { return rowSubtitle_; }
    bool rowHasSwitch() const { return rowHasSwitch_; }
    bool rowIsReady() const { return rowIsReady_; }
    int rowIcon() const { return rowIcon_; }

    // Asks the phone for a fresh status: once per showing of the window.
    Q_INVOKABLE void refresh();
    // A hint's button (CallAudioLook::Action).
    Q_INVOKABLE void run(int action);
    Q_INVOKABLE void setEnabled(bool enabled);
    // The row's open action: the call-audio window, in front.
    Q_INVOKABLE void open();
    // The hero's bar heights at `t` seconds since 1 January 2001.
    Q_INVOKABLE QVariantList waveHeights(bool live, double t) const;

  Q_SIGNALS:
    void modelChanged();
    void changed();

  private:
    void attach(std::shared_ptr<AppModel> model);
    void rebuild();

    std::shared_ptr<AppModel> model_;
    QPointer<QObject> adapter_;
    QPointer<QObject> opener_;
    std::vector<std::function<void()>> unfollow_;
    QVariantList steps_;
    QVariantMap hint_;
    QString stage_;
    bool isLive_ = false;
    bool isEnabled_ = false;
    QString rowSubtitle_;
    bool rowHasSwitch_ = false;
    bool rowIsReady_ = false;
    int rowIcon_ = 0;
};

}  // namespace pontil
