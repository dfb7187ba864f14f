#include "Pontil/screen/qml/ScreenShareBridge.h"

#include "Pontil/core/AppModel.h"

namespace pontil {

ScreenShareBridge::ScreenShareBridge(std::shared_ptr<AppModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model)) {
    auto follow = [this](auto& published) {
        int token = published.observe([this](const auto&) {
            ++revision_;
            Q_EMIT changed();
        });
        unfollow_.push_back([&published, token] { published.unobserve(token); });
    };
    follow(model_->screenViewer);
    follow(model_->devices);
}

ScreenShareBridge::~ScreenShareBridge() {
    for (auto& unfollow : unfollow_) unfollow();
}

bool ScreenShareBridge::isWatching(const QString& deviceId) const {
    const auto& viewer = *model_->screenViewer;
    return viewer && *viewer == deviceId.toStdString();
}

QString ScreenShareBridge::line(const QString& deviceId) const {
    std::string name;
    for (const auto& d : *model_->devices)
        if (d.id == deviceId.toStdString()) name = d.name;
    const QString shown = QString::fromStdString(name);
    return isWatching(deviceId) ? shown + QStringLiteral(" is watching")
                                : QStringLiteral("View and control ") + shown;
}

QString ScreenShareBridge::button(const QString& deviceId) const {
    return isWatching(deviceId) ? QStringLiteral("Stop") : QStringLiteral("View");
}

void ScreenShareBridge::press(const QString& deviceId) {
    // The card turns back to "View" only once the share's end is reported.
    if (isWatching(deviceId))
        model_->components().screenHost->stop(std::nullopt);
    else
        model_->mirror(deviceId.toStdString());
}

}  // namespace pontil
