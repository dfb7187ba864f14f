#include "Pontil/screen/qml/KeyboardMouseBridge.h"

#include <QVariantMap>

#include "Pontil/core/AppModel.h"

namespace pontil {

namespace {

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

KeyboardMouseBridge::KeyboardMouseBridge(std::shared_ptr<AppModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model)) {
    auto follow = [this](auto& published) {
        int token = published.observe([this](const auto&) {
            ++revision_;
            Q_EMIT changed();
        });
        unfollow_.push_back([&published, token] { published.unobserve(token); });
    };
    auto& m = *model_;
    follow(m.inputTarget);
    follow(m.inputController);
    follow(m.inputEdgesVersion);
    follow(m.devices);
}

KeyboardMouseBridge::~KeyboardMouseBridge() {
    for (auto& unfollow : unfollow_) unfollow();
}

QVariantList KeyboardMouseBridge::placements() const {
    QVariantList out;
    for (const auto& p : KeyboardMouseCardPresenter::placements())
        out << QVariantMap{{"raw", text(p.raw)}, {"label", text(p.label)}};
    return out;
}

QString KeyboardMouseBridge::title() const {
    return text(KeyboardMouseCardPresenter::kTitle);
}

QString KeyboardMouseBridge::bannerText() const {
    return text(KeyboardMouseCardPresenter::kBannerText);
}

QString KeyboardMouseBridge::bannerAction() const {
    return text(KeyboardMouseCardPresenter::kBannerAction);
}

KeyboardMouseCardPresenter::State KeyboardMouseBridge::state(const QString& deviceId) const {
    KeyboardMouseCardPresenter::State s;
    s.deviceId = deviceId.toStdString();
    for (const auto& d : *model_->devices)
        if (d.id == s.deviceId) s.name = d.name;
    s.target = *model_->inputTarget;
    s.controller = *model_->inputController;
    const auto& plugin = *model_->components().inputShare;
    auto layout = plugin.edges();
    if (auto at = layout.find(s.deviceId); at != layout.end()) s.edge = at->second;
    // Checked at each reading, never asking.
    s.hasAccess = plugin.hasAccess();
    return s;
}

QString KeyboardMouseBridge::name(const QString& deviceId) const {
    return QString::fromStdString(state(deviceId).name);
}

QString KeyboardMouseBridge::status(const QString& deviceId) const {
    return QString::fromStdString(KeyboardMouseCardPresenter::status(state(deviceId)));
}

QString KeyboardMouseBridge::placement(const QString& deviceId) const {
    return text(KeyboardMouseCardPresenter::placement(state(deviceId)));
}

bool KeyboardMouseBridge::isActive(const QString& deviceId) const {
    return KeyboardMouseCardPresenter::isActive(state(deviceId));
}

bool KeyboardMouseBridge::showsBanner(const QString& deviceId) const {
    return KeyboardMouseCardPresenter::showsBanner(state(deviceId));
}

void KeyboardMouseBridge::choose(const QString& deviceId, const QString& placement) {
    model_->components().inputShare->setEdge(
        KeyboardMouseCardPresenter::edgeFor(placement.toStdString()), deviceId.toStdString());
}

void KeyboardMouseBridge::retryAccess() {
    model_->components().inputShare->retryAccess();
}

}  // namespace pontil
