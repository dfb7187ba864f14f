#include "Pontil/panel/qml/MenuPanelView.h"

#include <QMenu>
#include <QPointer>
#include <QStringList>

#include "Pontil/core/AppModel.h"
#include "Pontil/core/AppPanelModel.h"
#include "Pontil/core/AppUpdater.h"
#include "Pontil/core/ModelPanelActions.h"
#include "Pontil/core/PanelSnapshot.h"
#include "Pontil/panel/PanelHeaderMenu.h"
#include "Pontil/panel/qml/PanelBridge.h"

namespace pontil {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QString q(const std::optional<std::string>& s) {
    return s ? QString::fromStdString(*s) : QString();
}

const char* transitionName(MenuPanelPlan::Transition t) {
    switch (t) {
        case MenuPanelPlan::Transition::fade:
            return "fade";
        case MenuPanelPlan::Transition::fadeScale:
            return "fadeScale";
        case MenuPanelPlan::Transition::fadeFromTop:
            return "fadeFromTop";
        case MenuPanelPlan::Transition::standard:
            break;
    }
    return "standard";
}

const char* actionName(PanelHeaderMenu::Action a) {
    switch (a) {
        case PanelHeaderMenu::Action::settings:
            return "settings";
        case PanelHeaderMenu::Action::receivingMenu:
            return "receivingMenu";
        case PanelHeaderMenu::Action::openDownloads:
            return "openDownloads";
        case PanelHeaderMenu::Action::checkForUpdates:
            return "checkForUpdates";
        case PanelHeaderMenu::Action::divider:
            return "divider";
        case PanelHeaderMenu::Action::version:
            return "version";
        case PanelHeaderMenu::Action::quit:
            return "quit";
    }
    return "";
}

class NoFileTypes final : public MimeTypes {
  public:
    std::vector<std::string> forExtension(std::string_view) const override { return {}; }
};

}  // namespace

// The plan's keys in order; an update turns the old order into the new one
// with removals, moves and inserts.
class MenuPanelView::Keys : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& = QModelIndex()) const override { return int(keys_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::UserRole || index.row() < 0 || index.row() >= keys_.size()) return {};
        return keys_[index.row()];
    }
    QHash<int, QByteArray> roleNames() const override { return {{Qt::UserRole, "key"}}; }

    void update(const QStringList& next) {
        for (int i = int(keys_.size()) - 1; i >= 0; --i) {
            if (next.contains(keys_[i])) continue;
            beginRemoveRows({}, i, i);
            keys_.removeAt(i);
            endRemoveRows();
        }
        for (int i = 0; i < next.size(); ++i) {
            const int at = int(keys_.indexOf(next[i]));
            if (at == i) continue;
            if (at < 0) {
                beginInsertRows({}, i, i);
                keys_.insert(i, next[i]);
                endInsertRows();
            } else {
                beginMoveRows({}, at, at, {}, i);
                keys_.move(at, i);
                endMoveRows();
            }
        }
    }

  private:
    QStringList keys_;
};

MenuPanelView::MenuPanelView(std::shared_ptr<AppModel> model, Actions actions, QObject* parent)
    : QObject(parent), model_(std::move(model)), actions_(std::move(actions)) {
    keys_ = new Keys(this);
    cards_ = std::make_unique<AppPanelModel>(model_,
                                             [open = actions_.openWindow](const std::string& id) {
                                                 if (open) open(QString::fromStdString(id));
                                             });
    bridge_ = new PanelBridge(*cards_, this);
    PanelSections::Setup setup;
    setup.model = model_;
    setup.actions = std::make_shared<ModelPanelActions>(model_);
    setup.workspace = model_->environment().workspace;
    setup.main = model_->environment().main;
    setup.types = actions_.types ? actions_.types : std::make_shared<NoFileTypes>();
    sections_ = new PanelSections(std::move(setup), this);
    // The panel's own cards that come in through the card slot, as a
    // feature's do, bound to the panel's bridge.
    PanelCards slotCards;
    slotCards.add(
        QStringLiteral("hotspot"),
        PanelCards::moduleFile(QStringLiteral("Pontil.Panel"), QStringLiteral("HotspotCard.qml")),
        [](const std::shared_ptr<AppModel>&, QObject* panel) -> QObject* {
            return static_cast<MenuPanelView*>(panel)->bridge();
        });
    slotCards.add(actions_.cards);
    for (const QString& name : slotCards.names()) {
        const PanelCards::Card& card = *slotCards.find(name);
        QObject* bridge = card.bridge ? card.bridge(model_, this) : nullptr;
        slotCards_[name] =
            QVariantMap{{"source", card.source}, {"bridge", QVariant::fromValue(bridge)}};
    }
    auto& m = *model_;
    // Every member the plan reads; the settings revision carries the stored
    // "sharesNotifications".
    auto follow = [this](auto& published) {
        int token = published.observe([this](const auto&) { rebuild(); });
        unfollow_.push_back([&published, token] { published.unobserve(token); });
    };
    follow(m.devices);
    follow(m.primaryId);
    follow(m.error);
    follow(m.fileNotices);
    follow(m.localNetworkBlocked);
    follow(m.pontDropAsks);
    follow(m.pontDropReceiving);
    follow(m.recent);
    follow(m.phoneNearby);
    follow(m.hotspotStatus);
    follow(m.switcherStyle);
    follow(m.finding);
    follow(m.canReadNotifications);
    follow(m.settingsRevision);
    follow(m.clipboardSyncedAt);
    follow(m.notificationsToday);
    follow(m.mirrorsNotifications);
    // The Messages tile's count.
    follow(m.components().messages->unreadCount);
    rebuild();
}

MenuPanelView::~MenuPanelView() {
    for (auto& unfollow : unfollow_) unfollow();
    // The bridge refers to the cards' model: it goes first.
    delete bridge_;
    delete sections_;
}

QObject* MenuPanelView::keys() const {
    return keys_;
}

void MenuPanelView::rebuild() {
    QVariantList list;
    for (const auto& e : MenuPanelPlan::make(PanelSnapshot::of(*model_))) {
        QStringList nearby;
        for (const auto& id : e.nearbyIds) nearby << q(id);
        list << QVariantMap{{"kind", MenuPanelPlan::name(e.kind)},
                            {"key", q(e.key)},
                            {"deviceId", q(e.deviceId)},
                            {"otherId", q(e.otherId)},
                            {"icon", q(e.icon)},
                            {"text", q(e.text)},
                            {"actionLabel", q(e.actionLabel)},
                            {"hasNearby", e.hasNearby},
                            {"nearbyIds", nearby},
                            {"transition", transitionName(e.transition)}};
    }
    elements_ = list;
    QStringList keys;
    for (const QVariant& e : list) keys << e.toMap()["key"].toString();

    const AppModel& m = *model_;
    PanelBridge::State state;
    for (const auto& d : *m.devices) state.devices.push_back(AppPanelModel::panelDevice(d));
    state.primaryId = *m.primaryId;
    if (auto next = m.nextPhone()) state.nextPhone = AppPanelModel::panelDevice(*next);
    state.switcherStyle = *m.switcherStyle;
    state.clipboardSyncedAt = *m.clipboardSyncedAt;
    state.notificationsToday = *m.notificationsToday;
    state.unreadCount = *m.components().messages->unreadCount;
    state.hotspotStatus = *m.hotspotStatus;
    state.phoneHotspotName = m.phoneHotspotName();
    state.computerType = m.identity().deviceType;
    bridge_->setState(std::move(state));
    Q_EMIT changed();
    // After the new elements are readable, so a new slot finds its own.
    keys_->update(keys);
}

QVariantList MenuPanelView::menu() const {
    const auto& updater = model_->components().updater;
    const bool has = updater && updater->hasController();
    const bool canCheck = updater && updater->canCheck();
    const std::string version = updater ? updater->version() : AppUpdater::builtVersion();
    QVariantList list;
    for (const auto& e : PanelHeaderMenu::entries(has, canCheck, version))
        list << QVariantMap{
            {"action", actionName(e.action)}, {"title", q(e.title)}, {"enabled", e.enabled}};
    return list;
}

QString MenuPanelView::footerText() const {
    return q(PanelHeaderMenu::footerText(model_->identity().deviceName));
}

void MenuPanelView::trigger(const QString& action) {
    if (action == "settings") {
        if (actions_.openWindow) actions_.openWindow(QStringLiteral("settings"));
    } else if (action == "openDownloads") {
        if (auto& workspace = model_->environment().workspace)
            workspace->open(fileUrl(model_->downloads()));
    } else if (action == "quit") {
        if (actions_.quit) actions_.quit();
    }
}

void MenuPanelView::showMenu(qreal x, qreal y) {
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QVariant& value : this->menu()) {
        const QVariantMap entry = value.toMap();
        const QString action = entry["action"].toString();
        if (action == "divider") {
            menu->addSeparator();
            continue;
        }
        if (action == "receivingMenu") {
            // The PontDrop receiving picker, its modes checkable.
            QMenu* modes = menu->addMenu(QStringLiteral("Who can PontDrop to this computer"));
            for (const QVariant& mode : sections_->receivingEntries()) {
                const QVariantMap m = mode.toMap();
                QAction* item = modes->addAction(m["title"].toString());
                item->setCheckable(true);
                item->setChecked(m["checked"].toBool());
                QPointer<PanelSections> sections(sections_);
                const QString raw = m["mode"].toString();
                connect(item, &QAction::triggered, this, [sections, raw] {
                    if (sections) sections->setReceiving(raw);
                });
            }
            continue;
        }
        QAction* item = menu->addAction(entry["title"].toString());
        item->setEnabled(entry["enabled"].toBool());
        QPointer<MenuPanelView> self(this);
        connect(item, &QAction::triggered, this, [self, action] {
            if (self) self->trigger(action);
        });
    }
    menu->popup(QPoint(qRound(x), qRound(y)));
}

void MenuPanelView::openLocalNetworkSettings() {
    model_->openLocalNetworkSettings();
}

void MenuPanelView::clearRecent() {
    model_->clearRecent();
}

void MenuPanelView::openWindow(const QString& id) {
    if (actions_.openWindow) actions_.openWindow(id);
}

void MenuPanelView::closeFind() {
    model_->finding = std::nullopt;
}

}  // namespace pontil
