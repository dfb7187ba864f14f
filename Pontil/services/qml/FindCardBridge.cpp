#include "FindCardBridge.h"

#include <QProcess>
#include <QTimer>
#include <memory>
#include <utility>

#include "Pontil/core/AppModel.h"
#include "Pontil/core/qml/PanelCards.h"
#include "Pontil/services/FindCardLook.h"
#include "PontilKit/base/ChildEnvironment.h"
#include "TileMap.h"

namespace pontil {

namespace {

constexpr int kGeoQueryLimitMs = 10000;

}  // namespace

FindCardBridge::FindCardBridge(std::shared_ptr<AppModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model)) {
    token_ = model_->devices.observe([this](const auto&) {
        ++revision_;
        Q_EMIT changed();
    });
}

FindCardBridge::~FindCardBridge() {
    model_->devices.unobserve(token_);
}

void FindCardBridge::addTo(PanelCards& cards) {
    cards.add(
        QStringLiteral("find"),
        PanelCards::moduleFile(QStringLiteral("Pontil.Services"), QStringLiteral("FindCard.qml")),
        [](const std::shared_ptr<AppModel>& model, QObject* panel) -> QObject* {
            return new FindCardBridge(model, panel);
        });
}

QString FindCardBridge::tileAddress() const {
    const auto& defaults = model_->environment().defaults;
    auto address = defaults ? defaults->string(kTileAddressKey) : std::nullopt;
    return address && !address->empty() ? QString::fromStdString(*address)
                                        : QString::fromLatin1(TileMap::kDefaultTileAddress);
}

QString FindCardBridge::tileCache() const {
    return QString::fromStdString((model_->environment().paths->caches() / "Tiles").string());
}

QVariantMap FindCardBridge::look(const QString& deviceId) const {
    for (const auto& device : *model_->devices) {
        if (device.id != deviceId.toStdString() || !device.location) continue;
        auto look = FindCardLook::of(*device.location, model_->environment().now());
        return {{"known", true},
                {"name", QString::fromStdString(device.name)},
                {"detail", QString::fromStdString(look.detail)},
                {"latitude", device.location->latitude},
                {"longitude", device.location->longitude},
                {"span", look.spanMetres}};
    }
    return {{"known", false},  {"name", QString()}, {"detail", QString()},
            {"latitude", 0.0}, {"longitude", 0.0},  {"span", FindCardLook::kLeastSpanMetres}};
}

void FindCardBridge::close() {
    model_->finding = std::nullopt;
}

void FindCardBridge::openInMaps(const QString& deviceId) {
    std::string geo, page;
    for (const auto& device : *model_->devices) {
        if (device.id != deviceId.toStdString() || !device.location) continue;
        geo = FindCardLook::geoUri(*device.location, device.name);
        page = FindCardLook::mapPage(*device.location);
    }
    if (geo.empty()) return;
    auto* query = new QProcess(this);
    auto answered = std::make_shared<bool>(false);
    auto open = [this, query, answered, geo, page](bool hasHandler) {
        if (std::exchange(*answered, true)) return;
        if (const auto& workspace = model_->environment().workspace)
            workspace->open(hasHandler ? geo : page);
        query->deleteLater();
    };
    connect(query, &QProcess::finished, this, [query, open](int code, QProcess::ExitStatus status) {
        open(status == QProcess::NormalExit && code == 0 &&
             !query->readAllStandardOutput().trimmed().isEmpty());
    });
    connect(query, &QProcess::errorOccurred, this, [open](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) open(false);
    });
    QTimer::singleShot(kGeoQueryLimitMs, query, [query, open] {
        open(false);
        query->kill();
    });
    // Without this program's own settings (the bus it may have named).
    QStringList environment;
    for (const auto& entry : ChildEnvironment::entries())
        environment << QString::fromStdString(entry);
    query->setEnvironment(environment);
    query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                              QStringLiteral("x-scheme-handler/geo")});
}

}  // namespace pontil
