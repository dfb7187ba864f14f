#include "Pontil/media/qml/NowPlayingBridge.h"

#include <QUrl>
#include <QVariantList>
#include <filesystem>

#include "Pontil/core/AppModel.h"
#include "Pontil/media/NowPlayingCardLook.h"

namespace pontil {

namespace {

const NowPlaying* shownMedia(const AppModel& model, const QString& deviceId) {
    const std::string id = deviceId.toStdString();
    for (const auto& device : *model.devices)
        if (device.id == id) return device.media ? &*device.media : nullptr;
    return nullptr;
}

SysMillis modelNow(const AppModel& model) {
    return std::chrono::floor<std::chrono::milliseconds>(model.environment().now());
}

}  // namespace

NowPlayingBridge::NowPlayingBridge(std::shared_ptr<AppModel> model, QObject* parent)
    : QObject(parent),
      model_(model),
      main_(model->environment().main),
      life_(std::make_shared<NowPlayingBridge*>(this)) {
    devicesToken_ = model->devices.observe([this](const auto&) { bump(); });
}

NowPlayingBridge::~NowPlayingBridge() {
    timer_.cancel();
    if (auto model = model_.lock()) model->devices.unobserve(devicesToken_);
}

void NowPlayingBridge::bump() {
    ++revision_;
    Q_EMIT changed();
}

void NowPlayingBridge::setTicking(bool on) {
    if (on == ticking_) return;
    ticking_ = on;
    timer_.cancel();
    if (on) {
        // The timeline starts when the card is shown; the card reads the
        // time now, after the change that showed it.
        std::weak_ptr<NowPlayingBridge*> life = life_;
        main_->post([life] {
            if (auto self = life.lock()) (*self)->bump();
        });
        tick();
    }
    Q_EMIT tickingChanged();
}

void NowPlayingBridge::tick() {
    std::weak_ptr<NowPlayingBridge*> life = life_;
    timer_ = main_->postAfter(std::chrono::seconds(1), [life] {
        auto self = life.lock();
        if (!self || !(*self)->ticking_) return;
        (*self)->bump();
        (*self)->tick();
    });
}

QVariantMap NowPlayingBridge::card(const QString& deviceId) const {
    auto model = model_.lock();
    const NowPlaying* media = model ? shownMedia(*model, deviceId) : nullptr;
    if (!media) return {{"present", false}};
    const MediaPlayer& player = media->player;
    QVariantList buttons;
    // What a screen reader says for each: the buttons are icons alone.
    for (const auto& b : NowPlayingCardLook::buttons(player)) {
        const QString name = buttons.isEmpty()         ? QStringLiteral("Previous")
                             : buttons.size() == 2     ? QStringLiteral("Next")
                             : b.icon == Lucide::pause ? QStringLiteral("Pause")
                                                       : QStringLiteral("Play");
        buttons << QVariantMap{
            {"icon", int(b.icon)}, {"size", b.size}, {"enabled", b.enabled}, {"name", name}};
    }
    QString artwork;
    std::error_code ec;
    if (media->artwork && std::filesystem::is_regular_file(*media->artwork, ec))
        artwork = QUrl::fromLocalFile(QString::fromStdString(media->artwork->string())).toString();
    return {{"present", true},
            {"title", QString::fromStdString(player.title)},
            {"subtitle", QString::fromStdString(NowPlayingCardLook::subtitle(player))},
            {"artwork", artwork},
            {"buttons", buttons},
            {"showsTrack", NowPlayingCardLook::showsTrack(player)},
            {"fraction", NowPlayingCardLook::fraction(*media, modelNow(*model))},
            {"canSeek", player.canSeek}};
}

void NowPlayingBridge::press(const QString& deviceId, int index) {
    auto model = model_.lock();
    const NowPlaying* media = model ? shownMedia(*model, deviceId) : nullptr;
    if (!media || index < 0 || index > 2) return;
    const auto button = NowPlayingCardLook::buttons(media->player)[size_t(index)];
    if (!button.enabled) return;
    model->media(deviceId.toStdString(), media->player.name, button.action);
}

void NowPlayingBridge::seek(const QString& deviceId, double fraction) {
    auto model = model_.lock();
    const NowPlaying* media = model ? shownMedia(*model, deviceId) : nullptr;
    if (!media || !media->player.canSeek || !NowPlayingCardLook::showsTrack(media->player)) return;
    model->seek(deviceId.toStdString(), media->player.name,
                NowPlayingCardLook::seekPosition(fraction, media->player.length));
}

}  // namespace pontil
