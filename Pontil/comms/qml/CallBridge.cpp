#include "Pontil/comms/qml/CallBridge.h"

#include "Pontil/comms/CallCardLook.h"
#include "Pontil/core/AppModel.h"

namespace pontil {

namespace {

QString fillName(CallCardLook::Fill fill) {
    switch (fill) {
        case CallCardLook::Fill::red:
            return QStringLiteral("red");
        case CallCardLook::Fill::green:
            return QStringLiteral("green");
        case CallCardLook::Fill::thumb:
            return QStringLiteral("thumb");
        case CallCardLook::Fill::primary:
            return QStringLiteral("primary");
        case CallCardLook::Fill::card:
            return QStringLiteral("card");
        case CallCardLook::Fill::white:
            break;
    }
    return QStringLiteral("white");
}

}  // namespace

CallBridge::CallBridge(std::shared_ptr<AppModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model)) {
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &CallBridge::tick);
    auto follow = [this](auto& published) {
        int token = published.observe([this](const auto&) { rebuild(); });
        unfollow_.push_back([&published, token] { published.unobserve(token); });
    };
    follow(model_->call);
    auto& audio = *model_->components().callAudio;
    follow(audio.stage);
    follow(audio.audioOnMac);
    rebuild();
}

CallBridge::~CallBridge() {
    for (auto& unfollow : unfollow_) unfollow();
}

void CallBridge::rebuild() {
    const auto& call = *model_->call;
    hasCall_ = call.has_value();
    bool talking = call && call->phase.kind == ActiveCall::Phase::Kind::talking;
    if (talking != clock_.isActive()) talking ? clock_.start() : clock_.stop();
    if (!call) {
        // The card shows nothing while its panel fades out.
        buttons_.clear();
        callKey_.clear();
        Q_EMIT changed();
        return;
    }
    callKey_ = QString::fromStdString(call->deviceId + '\n' + call->number + '\n' +
                                      std::to_string(int(call->phase.kind)));
    auto audio = CallCardLook::Audio::of(*model_->components().callAudio);
    title_ = QString::fromStdString(CallCardLook::title(*call));
    photo_ = call->photo ? QByteArray(reinterpret_cast<const char*>(call->photo->data()),
                                      qsizetype(call->photo->size()))
                         : QByteArray();
    auto status = CallCardLook::status(*call, audio, model_->environment().now());
    statusText_ = QString::fromStdString(status.text);
    talking_ = status.talking;
    elapsed_ = QString::fromStdString(status.elapsed);
    placeIcon_ = int(Lucide::Value(status.icon));
    place_ = QString::fromStdString(status.place);
    buttons_.clear();
    for (const auto& button : CallCardLook::buttons(*call, audio))
        buttons_.append(QVariantMap{{"icon", int(Lucide::Value(button.icon))},
                                    {"circle", fillName(button.circle)},
                                    {"foreground", fillName(button.foreground)},
                                    {"help", QString::fromStdString(button.help)},
                                    {"action", int(button.action)}});
    Q_EMIT changed();
}

void CallBridge::tick() {
    const auto& call = *model_->call;
    if (!call || call->phase.kind != ActiveCall::Phase::Kind::talking) return;
    auto audio = CallCardLook::Audio::of(*model_->components().callAudio);
    auto status = CallCardLook::status(*call, audio, model_->environment().now());
    QString elapsed = QString::fromStdString(status.elapsed);
    if (elapsed == elapsed_) return;
    elapsed_ = elapsed;
    statusText_ = QString::fromStdString(status.text);
    Q_EMIT changed();
}

void CallBridge::press(int action) {
    using Action = CallCardLook::Action;
    auto& audio = *model_->components().callAudio;
    switch (Action(action)) {
        case Action::decline:
            model_->declineCall();
            break;
        case Action::answer:
            model_->answerCall();
            break;
        case Action::toggleMute:
            model_->toggleMute();
            break;
        case Action::hangUp:
            model_->hangUp();
            break;
        // The audio's place follows when its link opens or closes.
        case Action::audioToPhone:
            if (audio.isLinked && audio.handsFree) audio.handsFree->transferAudioToPhone();
            break;
        case Action::audioToComputer:
            if (audio.isLinked && audio.handsFree) audio.handsFree->transferAudioToComputer();
            break;
    }
}

}  // namespace pontil
