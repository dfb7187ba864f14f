#include "Pontil/media/qml/PlayOnTvBridge.h"

#include <QVariantList>

#include "Pontil/core/AppModel.h"
#include "Pontil/core/MenuBarPanel.h"
#include "Pontil/media/PlayOnTvCardLook.h"
#include "Pontil/media/PlayOnTvModel.h"

namespace pontil {

namespace {

QString tvText(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

PlayOnTvBridge::PlayOnTvBridge(std::shared_ptr<AppModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model)), tv_(model_->components().playOnTv) {
    auto follow = [this](auto& published) {
        int token = published.observe([this](const auto&) {
            ++revision_;
            Q_EMIT changed();
        });
        unfollow_.push_back([&published, token] { published.unobserve(token); });
    };
    follow(tv_->tvs);
    follow(tv_->searching);
    follow(tv_->session);
    follow(tv_->picked);
    follow(tv_->error);
}

PlayOnTvBridge::~PlayOnTvBridge() {
    for (auto& unfollow : unfollow_) unfollow();
}

QVariantMap PlayOnTvBridge::card() const {
    using Look = PlayOnTvCardLook;
    const auto state = Look::State::of(*tv_);
    switch (Look::face(state)) {
        case Look::Face::none:
            break;
        case Look::Face::start: {
            const auto start = Look::start(state);
            return {{"face", "start"},
                    {"title", tvText(start.title)},
                    {"subtitle", tvText(start.subtitle)},
                    {"warns", start.warns}};
        }
        case Look::Face::picker: {
            const auto picker = Look::picker(state);
            QVariantList rows;
            for (const auto& tv : picker.rows)
                rows << QVariantMap{{"id", tvText(tv.id)}, {"name", tvText(tv.name)}};
            const char* accessory = picker.accessory == Look::PickerAccessory::spinner ? "spinner"
                                    : picker.accessory == Look::PickerAccessory::searchAgain
                                        ? "searchAgain"
                                        : "none";
            return {{"face", "picker"},
                    {"icon", int(picker.icon)},
                    {"name", tvText(picker.name)},
                    {"status", tvText(picker.status)},
                    {"accessory", accessory},
                    {"rows", rows}};
        }
        case Look::Face::playing: {
            const auto playing = Look::playing(*state.session);
            const char* control = playing.control == Look::PlayingControl::spinner     ? "spinner"
                                  : playing.control == Look::PlayingControl::playPause ? "playPause"
                                                                                       : "none";
            return {{"face", "playing"},
                    {"icon", int(playing.icon)},
                    {"name", tvText(playing.name)},
                    {"on", tvText(playing.on)},
                    {"control", control},
                    {"playPauseIcon", int(playing.playPauseIcon)},
                    {"showsTrack", playing.showsTrack},
                    {"fraction", playing.fraction}};
        }
    }
    return {{"face", "none"}};
}

void PlayOnTvBridge::choose() {
    const auto& dialog = model_->environment().fileDialog;
    if (!dialog) return;
    // The chooser took the focus and so closed the panel; it comes back on
    // this card, with the picker for the TV, or the start tile as it was
    // when no TV plays that kind of file.
    tv_->choose(*dialog, [panel = std::weak_ptr(model_->environment().panel)] {
        if (auto shown = panel.lock()) shown->showCard("playOnTv");
    });
}

void PlayOnTvBridge::search() {
    tv_->search();
}

void PlayOnTvBridge::cancelPick() {
    tv_->cancelPick();
}

void PlayOnTvBridge::play(const QString& tvId) {
    const std::string id = tvId.toStdString();
    for (const auto& tv : *tv_->tvs)
        if (tv.id == id) {
            // The model's list changes as it plays; play a copy.
            const TvRenderer chosen = tv;
            tv_->play(chosen);
            return;
        }
}

void PlayOnTvBridge::togglePause() {
    tv_->togglePause();
}

void PlayOnTvBridge::stop() {
    tv_->stop();
}

void PlayOnTvBridge::seek(double fraction) {
    const auto& session = *tv_->session;
    if (!session || session->duration < 1) return;
    tv_->seek(PlayOnTvCardLook::seekPosition(fraction, session->duration));
}

}  // namespace pontil
