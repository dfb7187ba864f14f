#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

#include "Pontil/core/AppModel.h"
#include "Pontil/platform/MimeTypes.h"

namespace pontil {

// The application model as QML sees it: one property per published value,
// all notified by `changed`, which fires on every assignment of any of them
// (equal value or not) and so also carries the model's change notice.
// Views bind only through it. Main thread only; it holds the model.
class ModelAdapter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool localNetworkBlocked READ localNetworkBlocked NOTIFY changed)
    Q_PROPERTY(QDateTime clipboardSyncedAt READ clipboardSyncedAt NOTIFY changed)
    Q_PROPERTY(int notificationsToday READ notificationsToday NOTIFY changed)
    Q_PROPERTY(bool inCall READ inCall NOTIFY changed)
    Q_PROPERTY(QString primaryId READ primaryId NOTIFY changed)
    Q_PROPERTY(QString phoneId READ phoneId NOTIFY changed)
    Q_PROPERTY(int pontDropAskCount READ pontDropAskCount NOTIFY changed)
    Q_PROPERTY(QString pontDropReceiving READ pontDropReceiving NOTIFY changed)
    Q_PROPERTY(QDateTime pontDropUntil READ pontDropUntil NOTIFY changed)
    Q_PROPERTY(bool phoneNearby READ phoneNearby NOTIFY changed)
    Q_PROPERTY(QString finding READ finding NOTIFY changed)
    Q_PROPERTY(QString screenViewer READ screenViewer NOTIFY changed)
    Q_PROPERTY(QString inputTarget READ inputTarget NOTIFY changed)
    Q_PROPERTY(QString inputController READ inputController NOTIFY changed)
    Q_PROPERTY(int inputEdgesVersion READ inputEdgesVersion NOTIFY changed)
    Q_PROPERTY(bool canReadNotifications READ canReadNotifications NOTIFY changed)
    Q_PROPERTY(bool mirrorsNotifications READ mirrorsNotifications WRITE setMirrorsNotifications
                   NOTIFY changed)
    Q_PROPERTY(QString switcherStyle READ switcherStyle WRITE setSwitcherStyle NOTIFY changed)
    Q_PROPERTY(bool opensAtLogin READ opensAtLogin NOTIFY changed)
    Q_PROPERTY(bool usesShortcuts READ usesShortcuts WRITE setUsesShortcuts NOTIFY changed)
    // Newest first: {id, title, subtitle, icon (a Lucide name), time}. The
    // subtitle of a moving transfer is its progress line.
    Q_PROPERTY(QVariantList recent READ recent NOTIFY changed)

  public:
    // `types` picks the file entries' icons; none: every file gets the plain
    // file icon.
    explicit ModelAdapter(std::shared_ptr<AppModel> model,
                          std::shared_ptr<const MimeTypes> types = nullptr,
                          QObject* parent = nullptr);
    ~ModelAdapter() override;

    QVariantList devices() const;
    int deviceCount() const { return int(model_->devices->size()); }
    QString error() const { return text(*model_->error); }
    bool localNetworkBlocked() const { return *model_->localNetworkBlocked; }
    QDateTime clipboardSyncedAt() const;
    int notificationsToday() const { return *model_->notificationsToday; }
    bool inCall() const { return model_->call->has_value(); }
    QString primaryId() const { return text(*model_->primaryId); }
    QString phoneId() const { return text(*model_->phoneId); }
    int pontDropAskCount() const { return int(model_->pontDropAsks->size()); }
    QString pontDropReceiving() const;
    QDateTime pontDropUntil() const;
    bool phoneNearby() const { return *model_->phoneNearby; }
    QString finding() const { return text(*model_->finding); }
    QString screenViewer() const { return text(*model_->screenViewer); }
    QString inputTarget() const { return text(*model_->inputTarget); }
    QString inputController() const { return text(*model_->inputController); }
    int inputEdgesVersion() const { return *model_->inputEdgesVersion; }
    bool canReadNotifications() const { return *model_->canReadNotifications; }
    bool mirrorsNotifications() const { return *model_->mirrorsNotifications; }
    void setMirrorsNotifications(bool on) { model_->mirrorsNotifications = on; }
    QString switcherStyle() const;
    void setSwitcherStyle(const QString& raw);
    bool opensAtLogin() const { return *model_->opensAtLogin; }
    bool usesShortcuts() const { return *model_->usesShortcuts; }
    void setUsesShortcuts(bool on) { model_->usesShortcuts = on; }
    QVariantList recent() const;

    Q_INVOKABLE void publish() { model_->publish(); }
    Q_INVOKABLE void showNextPhone() { model_->showNextPhone(); }
    Q_INVOKABLE void clearRecent() { model_->clearRecent(); }

  Q_SIGNALS:
    void changed();

  private:
    static QString text(const std::optional<std::string>& value) {
        return value ? QString::fromStdString(*value) : QString();
    }
    template <class T>
    void follow(Published<T>& property);

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<const MimeTypes> types_;
    std::vector<std::function<void()>> unfollow_;
};

}  // namespace pontil
