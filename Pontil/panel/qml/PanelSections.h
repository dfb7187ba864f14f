#pragma once

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Pontil/core/AppModel.h"
#include "Pontil/panel/PanelActions.h"
#include "Pontil/platform/MimeTypes.h"
#include "Pontil/platform/Workspace.h"

namespace pontil {

// What the drop zone, the nearby and recent lists and the PontDrop views
// bind to: the presenters' answers for the model's current state as plain
// maps, and the presses and drops handed to the panel's actions. `changed`
// fires on every change of the state these sections read. Main thread
// only; holds the model.
class PanelSections : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    // The first waiting incoming ask, or an empty map.
    // Moves on with every change: a binding that calls the functions below
    // uses its value in the expression (`revision < 0 ? ... : f()`), so it
    // follows the model; a bare read may be compiled away.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QVariantMap firstAsk READ firstAsk NOTIFY changed)
    Q_PROPERTY(QString receiving READ receiving NOTIFY changed)
    Q_PROPERTY(int recentCount READ recentCount NOTIFY changed)
    // The one clock of the recent card and the receiving banner: now, moved
    // on every 30 seconds so relative times and minutes left advance, and
    // with every change of the state they show.
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)

  public:
    struct Setup {
        std::shared_ptr<AppModel> model;
        std::shared_ptr<PanelActions> actions;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<MainQueue> main;
        std::shared_ptr<const MimeTypes> types;
    };
    explicit PanelSections(Setup setup, QObject* parent = nullptr);
    ~PanelSections() override;

    int revision() const { return revision_; }
    QVariantMap firstAsk() const;
    QString receiving() const;
    int recentCount() const { return int(model_->recent->size()); }
    QDateTime now() const { return now_; }
    static constexpr int kTickMs = 30'000;
    // The clock ticks only while the panel shows; a show catches up at once.
    void setShown(bool shown);

    // Drop zone.
    Q_INVOKABLE QVariantMap dropZoneLook(bool targeted, bool hovering) const;
    Q_INVOKABLE bool acceptsDrag(const QList<QUrl>& urls) const;
    Q_INVOKABLE void dropOnZone(const QList<QUrl>& urls, const QString& deviceId);
    Q_INVOKABLE void chooseFiles(const QString& deviceId);

    // Nearby list: one map per device id given, in that order.
    Q_INVOKABLE QVariantList nearbyRows(const QStringList& deviceIds) const;
    Q_INVOKABLE void press(int action, const QString& deviceId);
    Q_INVOKABLE void dropOnRow(const QList<QUrl>& urls, const QString& deviceId);

    // PontDrop button, prompt and receiving.
    Q_INVOKABLE QVariantMap pontDropButton(const QString& deviceId, const QString& name) const;
    Q_INVOKABLE void chooseFilesToPontDrop(const QString& deviceId);
    Q_INVOKABLE void cancelPontDrop(const QString& deviceId);
    Q_INVOKABLE void answer(const QString& offerId, bool accept);
    Q_INVOKABLE QVariantList receivingEntries() const;
    Q_INVOKABLE QString receivingCaption(const QDateTime& now) const;
    Q_INVOKABLE void setReceiving(const QString& raw);
    Q_INVOKABLE void turnOffReceiving();

    // Recent list: the rows for the first five entries at `now`.
    Q_INVOKABLE QVariantList recentRows(const QDateTime& now) const;
    Q_INVOKABLE QString recentTooltip(const QString& id, bool expanded) const;
    Q_INVOKABLE QVariantList recentMenu(const QString& id, bool expanded) const;
    Q_INVOKABLE void openRecent(const QString& id);
    Q_INVOKABLE void revealRecent(const QString& id);
    Q_INVOKABLE void openLink(const QString& id);
    Q_INVOKABLE void clearRecent();
    // A paused receive's "Try again", a stopped send's "Send again".
    Q_INVOKABLE void tryAgain(const QString& id);
    // Shows a recent row in full or folds it again; kept by entry id while
    // the entry is among the rows.
    Q_INVOKABLE void toggleExpanded(const QString& id);

  Q_SIGNALS:
    void changed();
    void nowChanged();

  private:
    template <class T>
    void follow(Published<T>& property);
    const Activity* recentEntry(const QString& id) const;
    void bump();
    // Bound into every row, so a row's delegate reaches its actions without
    // reading ids outside itself.
    QVariant self() const { return QVariant::fromValue(const_cast<PanelSections*>(this)); }

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<PanelActions> actions_;
    std::shared_ptr<Workspace> workspace_;
    std::shared_ptr<MainQueue> main_;
    std::shared_ptr<const MimeTypes> types_;
    std::vector<std::function<void()>> unfollow_;
    int revision_ = 0;
    std::set<std::string> expanded_;
    QTimer tick_;
    QDateTime now_ = QDateTime::currentDateTimeUtc();
};

}  // namespace pontil
