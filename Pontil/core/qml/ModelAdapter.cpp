#include "Pontil/core/qml/ModelAdapter.h"

#include <QVariantMap>

#include "Pontil/share/Bytes.h"

namespace pontil {

namespace {

// Knows no type, so every file entry gets the plain file icon.
class NoMimeTypes final : public MimeTypes {
  public:
    std::vector<std::string> forExtension(std::string_view) const override { return {}; }
};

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
