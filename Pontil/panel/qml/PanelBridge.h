#pragma once

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "Pontil/panel/PanelDevice.h"
#include "Pontil/panel/PhoneSwitcherStyle.h"

namespace pontil {

class PanelModel;

// The panel's cards as QML sees them: the state they draw from (given by
// the application) and the presenters' answers as plain maps and lists;
// every action goes to the PanelModel. `revision` changes on every new
// state, so a binding that reads it re-asks the presenters.
// Main thread only; the model outlives the bridge.
class PanelBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes the panel's bridge")

    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(QString primaryId READ primaryId NOTIFY changed)
    Q_PROPERTY(QString nextPhoneId READ nextPhoneId NOTIFY changed)
    Q_PROPERTY(bool mirrorsNotifications READ mirrorsNotifications NOTIFY changed)
    Q_PROPERTY(QString switcherStyle READ switcherStyle NOTIFY changed)
    Q_PROPERTY(QString computerType READ computerType NOTIFY changed)
    Q_PROPERTY(QVariantMap heroColors READ heroColors CONSTANT)

  public:
    explicit PanelBridge(PanelModel& model, QObject* parent = nullptr);

    // The application's state; each setter bumps `revision`.
    struct State {
        std::vector<PanelDevice> devices;
        std::optional<std::string> primaryId;
        std::optional<PanelDevice> nextPhone;
        PhoneSwitcherStyle switcherStyle = PhoneSwitcherStyle::carousel;
        std::optional<std::chrono::system_clock::time_point> clipboardSyncedAt;
        int notificationsToday = 0;
        int unreadCount = 0;
        std::optional<std::string> hotspotStatus;
        std::optional<std::string> phoneHotspotName;
        // This computer's form, which its picture follows.
        DeviceType computerType = DeviceType::laptop;
    };
    void setState(State state);
    // The model's mirroring setting changed under the bridge.
    void refresh();
    const State& state() const { return state_; }

    int revision() const { return revision_; }
    QVariantList devices() const;
    QString primaryId() const;
    QString nextPhoneId() const;
    bool mirrorsNotifications() const;
    QString switcherStyle() const;
    // "laptop" or "desktop".
    QString computerType() const;
    // The hero draws in the light scheme whatever the appearance.
    QVariantMap heroColors() const;

    // One device as a map: id, name, type, pairState, code (or none),
    // charge and isCharging (charge none without a report), signal
    // {strength, generation} (or none).
    Q_INVOKABLE QVariantMap device(const QString& id) const;

    // Pairing.
    Q_INVOKABLE QVariantMap pairingFace(const QString& id) const;
    Q_INVOKABLE QVariantMap codeBoxes(const QString& code) const;
    Q_INVOKABLE void pair(const QString& id);
    Q_INVOKABLE void notNow(const QString& id);

    // Hero.
    Q_INVOKABLE double artWidth(const QString& id) const;
    Q_INVOKABLE QString ring(const QString& id) const;
    Q_INVOKABLE QString signalTooltip(const QString& id) const;
    Q_INVOKABLE QString connectionTooltip(const QString& id) const;
    // The connection chip's glyph, a Lucide index.
    Q_INVOKABLE int connectionIcon(const QString& id) const;
    Q_INVOKABLE QVariantList statusIcons(const QString& id) const;
    Q_INVOKABLE QVariantList nameCandidates(const QString& id) const;
    Q_INVOKABLE bool nameIsMenu(const QString& id) const;
    Q_INVOKABLE void toggleNotifications();
    Q_INVOKABLE void choose(const QString& id);

    // Switcher.
    Q_INVOKABLE bool showsCarousel() const;
    Q_INVOKABLE void showNext();
    Q_INVOKABLE QVariantList pickerDevices() const;
    Q_INVOKABLE QString pickerTitle() const;
    Q_INVOKABLE void pickerToggled(const QString& id, bool on);

    // Quick actions: {action, icon, title, subtitle, isOn} per tile.
    Q_INVOKABLE QVariantList tiles(const QString& id) const;
    Q_INVOKABLE void runTile(int action, const QString& id);

    // Searching and hotspot cards.
    Q_INVOKABLE QVariantMap searching(bool hasNearby) const;
    Q_INVOKABLE QVariantMap hotspot() const;
    Q_INVOKABLE void hotspotPressed(bool cancels);

  Q_SIGNALS:
    void changed();

  private:
    const PanelDevice* find(const QString& id) const;
    QVariantMap toMap(const PanelDevice& device) const;
    void bump();

    PanelModel& model_;
    State state_;
    int revision_ = 0;
};

}  // namespace pontil
