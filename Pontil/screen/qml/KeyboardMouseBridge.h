#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

#include "Pontil/screen/KeyboardMouseCardPresenter.h"

namespace pontil {

class AppModel;

// The keyboard and mouse card's view of the model, for any computer the
// panel shows it for: the status line, the edge picker's choice, the access
// banner, and the picker's and banner's actions on the input sharing plugin.
// `revision` moves on whenever the roles, the layout or the devices change,
// so the card reads again.
// Main thread only; it observes the model while it exists.
class KeyboardMouseBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the panel makes its bridge")

    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QVariantList placements READ placements CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString bannerText READ bannerText CONSTANT)
    Q_PROPERTY(QString bannerAction READ bannerAction CONSTANT)

  public:
    explicit KeyboardMouseBridge(std::shared_ptr<AppModel> model, QObject* parent = nullptr);
    ~KeyboardMouseBridge() override;

    int revision() const { return revision_; }
    // Each choice of the picker: {"raw", "label"}.
    QVariantList placements() const;
    QString title() const;
    QString bannerText() const;
    QString bannerAction() const;

    Q_INVOKABLE QString name(const QString& deviceId) const;
    Q_INVOKABLE QString status(const QString& deviceId) const;
    Q_INVOKABLE QString placement(const QString& deviceId) const;
    Q_INVOKABLE bool isActive(const QString& deviceId) const;
    Q_INVOKABLE bool showsBanner(const QString& deviceId) const;
    // Saves the device at the chosen side; "off" removes it.
    Q_INVOKABLE void choose(const QString& deviceId, const QString& placement);
    // There is no settings pane to open for this access: trying again is
    // all the banner's button can do.
    Q_INVOKABLE void retryAccess();

  Q_SIGNALS:
    void changed();

  private:
    KeyboardMouseCardPresenter::State state(const QString& deviceId) const;

    const std::shared_ptr<AppModel> model_;
    int revision_ = 0;
    std::vector<std::function<void()>> unfollow_;
};

}  // namespace pontil
