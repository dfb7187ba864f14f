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
    Q_PROPERTY(bool opensAtLogin READ opensAtLogin WRITE setOpensAtLogin NOTIFY changed)
    Q_PROPERTY(bool usesShortcuts READ usesShortcuts WRITE setUsesShortcuts NOTIFY changed)
    // Stored settings without a published value of their own: the model's
    // change notice (settingsRevision) makes bindings read them again.
    Q_PROPERTY(bool sharesNotifications READ sharesNotifications WRITE setSharesNotifications NOTIFY
                   changed)
    Q_PROPERTY(bool relaysPhones READ relaysPhones WRITE setRelaysPhones NOTIFY changed)
    Q_PROPERTY(bool allowsControl READ allowsControl WRITE setAllowsControl NOTIFY changed)
    // The settings window's section as a raw value, read from
    // "settingsSection" (General for anything else, which stays stored until
    // a row is picked); writing stores it, the section already shown too.
    Q_PROPERTY(QString settingsSection READ settingsSection WRITE setSettingsSection NOTIFY changed)
    // {raw, title, icon (a Lucide index)} in sidebar order.
    Q_PROPERTY(QVariantList settingsSections READ settingsSections CONSTANT)
    // The connected, paired devices: {id, name, icon, kind, dividerBefore}.
    Q_PROPERTY(QVariantList settingsDevices READ settingsDevices NOTIFY changed)
    // The PontDrop modes: {raw, title, selected, dividerBefore}.
    Q_PROPERTY(QVariantList pontDropChoices READ pontDropChoices NOTIFY changed)
    // The global shortcuts: {title, symbol, available: false when another
    // program holds the key}, and how opaque their lines are.
    Q_PROPERTY(QVariantList shortcuts READ shortcuts NOTIFY changed)
    Q_PROPERTY(double shortcutOpacity READ shortcutOpacity NOTIFY changed)
    // The version text; this build has no update framework, so nothing
    // offers a check for updates.
    Q_PROPERTY(QString version READ version CONSTANT)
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
    void setOpensAtLogin(bool on) { model_->setOpensAtLogin(on); }
    bool usesShortcuts() const { return *model_->usesShortcuts; }
    void setUsesShortcuts(bool on) { model_->usesShortcuts = on; }
    bool sharesNotifications() const { return model_->sharesNotifications(); }
    void setSharesNotifications(bool on) { model_->setSharesNotifications(on); }
    bool relaysPhones() const { return model_->relaysPhones(); }
    void setRelaysPhones(bool on) { model_->setRelaysPhones(on); }
    bool allowsControl() const { return model_->allowsControl(); }
    void setAllowsControl(bool on) { model_->setAllowsControl(on); }
    QString settingsSection() const;
    void setSettingsSection(const QString& raw);
    QVariantList settingsSections() const;
    QVariantList settingsDevices() const;
    QVariantList pontDropChoices() const;
    QVariantList shortcuts() const;
    double shortcutOpacity() const;
    QString version() const;
    QVariantList recent() const;

    // The model itself, for the features' bridges over it.
    const std::shared_ptr<AppModel>& appModel() const { return model_; }

    // What ends the program; QCoreApplication::quit unless set.
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

    Q_INVOKABLE void publish() { model_->publish(); }
    Q_INVOKABLE void showNextPhone() { model_->showNextPhone(); }
    Q_INVOKABLE void clearRecent() { model_->clearRecent(); }
    // A PontDrop mode by raw value; an unknown one does nothing.
    Q_INVOKABLE void setPontDropMode(const QString& raw);
    Q_INVOKABLE void unpair(const QString& id) { model_->unpair(id.toStdString()); }
    // Shows the received files' folder in the desktop's file manager; the
    // opener's result is not reported.
    Q_INVOKABLE void openDownloads();
    Q_INVOKABLE void quit();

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
    std::function<void()> quit_;
};

}  // namespace pontil
