#include "Pontil/core/qml/ModelAdapter.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <algorithm>

#include "Pontil/core/GlobalShortcuts.h"
#include "Pontil/core/SettingsPresenter.h"
#include "Pontil/share/Bytes.h"
#include "Pontil/ui/Lucide.h"

namespace pontil {

namespace {

// Knows no type, so every file entry gets the plain file icon.
class NoMimeTypes final : public MimeTypes {
  public:
    std::vector<std::string> forExtension(std::string_view) const override { return {}; }
};

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A Lucide name as the index QML's `Lucide` enumeration uses; the circle
// for a name the set lacks.
int iconIndex(std::string_view name) {
    auto icon = Lucide::fromRawValue(name);
    return icon ? icon->index() : Lucide(Lucide::circle).index();
}

}  // namespace

template <class T>
void ModelAdapter::follow(Published<T>& property) {
    int token = property.observe([this](const T&) { Q_EMIT changed(); });
    unfollow_.push_back([&property, token] { property.unobserve(token); });
}

ModelAdapter::ModelAdapter(std::shared_ptr<AppModel> model, std::shared_ptr<const MimeTypes> types,
                           QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      types_(types ? std::move(types) : std::make_shared<NoMimeTypes>()) {
    auto& m = *model_;
    follow(m.devices);
    follow(m.error);
    follow(m.localNetworkBlocked);
    follow(m.clipboardSyncedAt);
    follow(m.notificationsToday);
    follow(m.call);
    follow(m.primaryId);
    follow(m.phoneId);
    follow(m.pontDropAsks);
    follow(m.pontDropSends);
    follow(m.pontDropReceiving);
    follow(m.pontDropUntil);
    follow(m.phoneNearby);
    follow(m.hotspotStatus);
    follow(m.finding);
    follow(m.screenViewer);
    follow(m.inputTarget);
    follow(m.inputController);
    follow(m.inputEdgesVersion);
    follow(m.canReadNotifications);
    follow(m.mirrorsNotifications);
    follow(m.switcherStyle);
    follow(m.opensAtLogin);
    follow(m.usesShortcuts);
    follow(m.shortcuts()->refused);
    follow(m.settingsRevision);
    follow(m.recent);
}

ModelAdapter::~ModelAdapter() {
    for (auto& stop : unfollow_) stop();
}

QVariantList ModelAdapter::devices() const {
    QVariantList list;
    for (const auto& d : *model_->devices) {
        QVariantMap entry;
        entry["id"] = QString::fromStdString(d.id);
        entry["name"] = QString::fromStdString(d.name);
        entry["type"] = QString::fromStdString(std::string(d.type.rawValue()));
        entry["host"] = QString::fromStdString(d.host);
        entry["paired"] = d.isPaired;
        entry["code"] = text(d.code);
        entry["charge"] = d.battery ? QVariant(qint64(d.battery->charge)) : QVariant();
        entry["canPontDrop"] = d.canPontDrop;
        entry["canRing"] = d.canRing;
        entry["takesNotifications"] = d.takesNotifications;
        list.push_back(entry);
    }
    return list;
}

QVariantList ModelAdapter::recent() const {
    QVariantList list;
    for (const auto& a : *model_->recent) {
        QVariantMap entry;
        entry["id"] = QString::fromStdString(a.id);
        entry["title"] = QString::fromStdString(a.title);
        auto subtitle = a.isUnderWay() && a.progress ? Bytes::progress(*a.progress) : a.detail;
        entry["subtitle"] = QString::fromStdString(subtitle);
        entry["icon"] = QString::fromStdString(std::string(a.icon(*types_).rawValue()));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(a.date.time_since_epoch());
        entry["time"] = QDateTime::fromMSecsSinceEpoch(ms.count());
        list.push_back(entry);
    }
    return list;
}

QDateTime ModelAdapter::clipboardSyncedAt() const {
    const auto& at = *model_->clipboardSyncedAt;
    if (!at) return {};
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at->time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count());
}

QString ModelAdapter::pontDropReceiving() const {
    return QString::fromStdString(std::string(model_->pontDropReceiving->rawValue()));
}

QDateTime ModelAdapter::pontDropUntil() const {
    const auto& until = *model_->pontDropUntil;
    if (!until) return {};
    return QDateTime::fromMSecsSinceEpoch(until->time_since_epoch().count());
}

QString ModelAdapter::switcherStyle() const {
    return QString::fromStdString(std::string(model_->switcherStyle->rawValue()));
}

void ModelAdapter::setSwitcherStyle(const QString& raw) {
    if (auto style = PhoneSwitcherStyle::fromRawValue(raw.toStdString()))
        model_->switcherStyle = *style;
}

}  // namespace pontil

namespace pontil {

namespace SP = SettingsPresenter;

QString ModelAdapter::settingsSection() const {
    return qtext(SP::rawValue(SP::storedSection(*model_->environment().defaults)));
}

void ModelAdapter::setSettingsSection(const QString& raw) {
    auto section = SP::fromRawValue(raw.toStdString());
    if (!section) return;
    SP::choose(*model_->environment().defaults, *section);
    Q_EMIT changed();
}

QVariantList ModelAdapter::settingsSections() const {
    QVariantList list;
    for (auto section : SP::sections()) {
        QVariantMap entry;
        entry["raw"] = qtext(SP::rawValue(section));
        entry["title"] = qtext(SP::title(section));
        entry["icon"] = iconIndex(SP::icon(section));
        list.push_back(entry);
    }
    return list;
}

QVariantList ModelAdapter::settingsDevices() const {
    QVariantList list;
    for (const auto& row : SP::deviceRows(*model_->devices)) {
        QVariantMap entry;
        entry["id"] = QString::fromStdString(row.id);
        entry["name"] = QString::fromStdString(row.name);
        entry["icon"] = iconIndex(row.icon);
        entry["kind"] = QString::fromStdString(row.kind);
        entry["dividerBefore"] = row.dividerBefore;
        list.push_back(entry);
    }
    return list;
}

QVariantList ModelAdapter::pontDropChoices() const {
    QVariantList list;
    for (const auto& choice : SP::pontDropChoices(*model_->pontDropReceiving)) {
        QVariantMap entry;
        entry["raw"] = QString::fromStdString(choice.raw);
        entry["title"] = QString::fromStdString(choice.title);
        entry["selected"] = choice.selected;
        entry["dividerBefore"] = choice.dividerBefore;
        list.push_back(entry);
    }
    return list;
}

QVariantList ModelAdapter::shortcuts() const {
    QVariantList list;
    const auto& table = *model_->shortcuts();
    int id = 0;
    for (const auto& shortcut : table.shortcuts()) {
        QVariantMap entry;
        entry["title"] = QString::fromStdString(shortcut.title);
        entry["symbol"] = QString::fromStdString(shortcut.symbol);
        entry["available"] = std::ranges::find(*table.refused, ++id) == table.refused->end();
        list.push_back(entry);
    }
    return list;
}

double ModelAdapter::shortcutOpacity() const {
    return SP::shortcutOpacity(*model_->usesShortcuts);
}

QString ModelAdapter::version() const {
    return QString::fromStdString(model_->components().updater->version());
}

void ModelAdapter::setPontDropMode(const QString& raw) {
    if (auto mode = PontDrop::Receiving::fromRawValue(raw.toStdString()))
        model_->setPontDropReceiving(*mode);
}

void ModelAdapter::openDownloads() {
    if (const auto& workspace = model_->environment().workspace)
        workspace->open(fileUrl(model_->downloads()));
}

void ModelAdapter::quit() {
    if (quit_)
        quit_();
    else
        QCoreApplication::quit();
}

}  // namespace pontil
