#include "Pontil/comms/qml/CallAudioBridge.h"

#include "Pontil/comms/CallAudioLook.h"
#include "Pontil/core/AppModel.h"
#include "Pontil/core/qml/ModelAdapter.h"
#include "Pontil/core/qml/PanelCards.h"

namespace pontil {

namespace {

const char* stageName(HandsFreeAudio::Stage::Kind kind) {
    using Kind = HandsFreeAudio::Stage::Kind;
    switch (kind) {
        case Kind::failed:
            return "failed";
        case Kind::noPhone:
            return "noPhone";
        case Kind::checking:
            return "checking";
        case Kind::macOff:
            return "macOff";
        case Kind::phoneOff:
            return "phoneOff";
        case Kind::notAllowed:
            return "notAllowed";
        case Kind::notPaired:
            return "notPaired";
        case Kind::pairing:
            return "pairing";
        case Kind::paused:
            return "paused";
        case Kind::connecting:
            return "connecting";
        case Kind::ready:
            return "ready";
    }
    return "";
}

const char* stateName(CallAudioLook::StepState state) {
    switch (state) {
        case CallAudioLook::StepState::active:
            return "active";
        case CallAudioLook::StepState::done:
            return "done";
        case CallAudioLook::StepState::pending:
            break;
    }
    return "pending";
}

}  // namespace

CallAudioBridge::CallAudioBridge(QObject* parent) : QObject(parent) {}

CallAudioBridge::CallAudioBridge(std::shared_ptr<AppModel> model, QObject* opener)
    : QObject(opener), opener_(opener) {
    attach(std::move(model));
}

CallAudioBridge::~CallAudioBridge() {
    for (auto& unfollow : unfollow_) unfollow();
}

void CallAudioBridge::addTo(PanelCards& cards) {
    cards.add(
        QStringLiteral("callAudio"),
        PanelCards::moduleFile(QStringLiteral("Pontil.Comms"), QStringLiteral("CallAudioRow.qml")),
        [](const std::shared_ptr<AppModel>& model, QObject* panel) -> QObject* {
            return new CallAudioBridge(model, panel);
        });
}

void CallAudioBridge::setModel(QObject* adapter) {
    if (adapter == adapter_) return;
    adapter_ = adapter;
    auto* model = qobject_cast<ModelAdapter*>(adapter);
    attach(model ? model->appModel() : nullptr);
    Q_EMIT modelChanged();
}

void CallAudioBridge::attach(std::shared_ptr<AppModel> model) {
    for (auto& unfollow : unfollow_) unfollow();
    unfollow_.clear();
    model_ = std::move(model);
    if (!model_) return;
    auto follow = [this](auto& published) {
        int token = published.observe([this](const auto&) { rebuild(); });
        unfollow_.push_back([&published, token] { published.unobserve(token); });
    };
    auto& audio = *model_->components().callAudio;
    follow(audio.stage);
    follow(audio.audioOnMac);
    follow(audio.phoneName);
    follow(audio.isEnabled);
    follow(audio.noSettingsProgram);
    rebuild();
}

void CallAudioBridge::rebuild() {
    const auto& source = *model_->components().callAudio;
    auto audio = CallAudioLook::Audio::of(source);
    steps_.clear();
    auto states = CallAudioLook::steps(audio);
    for (size_t i = 0; i < states.size(); ++i)
        steps_.append(QVariantMap{{"number", int(i + 1)},
                                  {"title", QString::fromStdString(CallAudioLook::stepTitles()[i])},
                                  {"state", QString::fromLatin1(stateName(states[i]))}});
    hint_.clear();
    if (auto hint = CallAudioLook::hint(audio))
        hint_ = {{"step", hint->step},
                 {"icon", int(Lucide::Value(hint->icon))},
                 {"text", QString::fromStdString(hint->text)},
                 {"button", QString::fromStdString(hint->button)},
                 {"action", int(hint->action)},
                 {"busy", hint->isBusy},
                 {"warning", hint->isWarning}};
    stage_ = QString::fromLatin1(stageName(audio.stage.kind));
    isLive_ = audio.stage == HandsFreeAudio::Stage::ready;
    isEnabled_ = *source.isEnabled;
    rowSubtitle_ = QString::fromStdString(CallAudioLook::rowSubtitle(audio));
    rowHasSwitch_ = CallAudioLook::rowHasSwitch(audio);
    rowIsReady_ = CallAudioLook::rowIsReady(audio);
    rowIcon_ = int(Lucide::Value(CallAudioLook::rowIcon(audio)));
    Q_EMIT changed();
}

void CallAudioBridge::refresh() {
    if (model_) model_->components().callAudio->refresh();
}

void CallAudioBridge::run(int action) {
    if (!model_) return;
    auto& audio = *model_->components().callAudio;
    switch (CallAudioLook::Action(action)) {
        case CallAudioLook::Action::openBluetoothSettings:
            audio.openBluetoothSettings();
            break;
        case CallAudioLook::Action::refresh:
            audio.refresh();
            break;
        case CallAudioLook::Action::pair:
            audio.pair();
            break;
        case CallAudioLook::Action::retry:
            audio.retry();
            break;
        case CallAudioLook::Action::none:
            break;
    }
}

void CallAudioBridge::setEnabled(bool enabled) {
    if (model_) model_->components().callAudio->setEnabled(enabled);
}

void CallAudioBridge::open() {
    // The panel opens its windows by scene id and brings them forward.
    if (opener_)
        QMetaObject::invokeMethod(opener_, "openWindow",
                                  Q_ARG(QString, QStringLiteral("callAudio")));
}

QVariantList CallAudioBridge::waveHeights(bool live, double t) const {
    QVariantList out;
    for (double height : CallAudioLook::waveHeights(live, t)) out.append(height);
    return out;
}

}  // namespace pontil
