// The one phone call the computer shows: the phone's reports, the user's
// answer, mute, decline and hang-up, and dialling. The browsers learn only
// when a call appears or goes.
#include <optional>

#include "Pontil/core/AppModel.h"
#include "PontilKit/base/TextTools.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/messages/BrowserEvents.h"

namespace pontil {

namespace {

NetworkPacket request(Call::Action action, std::optional<std::string> number = std::nullopt) {
    return Call::packet(Call::Request{action, std::move(number)});
}

}  // namespace

void AppModel::observeCall() {
    // Runs on every assignment, by the model or a view.
    call.observe([this](const std::optional<ActiveCall>& now) {
        if (now.has_value() == hadCall_) return;
        hadCall_ = now.has_value();
        c_.browsers->bridge->broadcast(BrowserEvents::call(hadCall_));
    });
}

void AppModel::showCall(ActiveCall shown) {
    call = std::move(shown);
    c_.callPanel->show();
}

void AppModel::handleCall(const Call::State& state, const std::string& deviceId,
                          const std::string& deviceName) {
    if (state.ended) {
        endCall();
        return;
    }
    std::optional<std::vector<uint8_t>> photo;
    if (state.photo && env_.images) {
        // Strictly: a photo cut short or wrapped shows the initials instead.
        photo = text::strictBase64(*state.photo);
        if (photo && !env_.images->isImage(*photo)) photo.reset();
    }
    ActiveCall fresh{deviceId, deviceName, state.number, state.contactName, photo, {}, false};
    switch (state.event) {
        case CallEvent::ringing:
            showCall(fresh);
            break;
        case CallEvent::talking: {
            auto shown = call->value_or(fresh);
            if (shown.phase.kind != ActiveCall::Phase::Kind::talking)
                shown.phase = {ActiveCall::Phase::Kind::talking, env_.now()};
            showCall(shown);
            break;
        }
        case CallEvent::missed:
            endCall();
            c_.notifications->announceMissedCall(state.contactName.value_or(state.number),
                                                 state.number, deviceId, deviceName);
            break;
    }
}

void AppModel::answerCall() {
    if (!*call) return;
    auto& audio = *c_.callAudio;
    std::optional<std::string> audioPhone;
    {
        std::lock_guard guard(audio.lock);
        audioPhone = audio.phoneId;
    }
    const auto& shown = **call;
    if (*audio.stage == HandsFreeAudio::Stage::ready && audioPhone == shown.deviceId &&
        audio.isLinked && audio.handsFree) {
        audio.handsFree->acceptCall();
        return;
    }
    sendToPhone(shown.deviceId, request(Call::Action::answer));
}

void AppModel::toggleMute() {
    if (!*call) return;
    auto shown = **call;
    bool muted = !shown.isMuted;
    auto& audio = *c_.callAudio;
    std::optional<std::string> audioPhone;
    {
        std::lock_guard guard(audio.lock);
        audioPhone = audio.phoneId;
    }
    bool onComputer = *audio.audioOnMac && *audio.stage == HandsFreeAudio::Stage::ready &&
                      audioPhone == shown.deviceId;
    // Without a hands-free device nothing here could mute: the phone must.
    if (onComputer && audio.handsFree)
        audio.handsFree->setInputMuted(muted);
    else
        sendToPhone(shown.deviceId, request(muted ? Call::Action::mute : Call::Action::unmute));
    shown.isMuted = muted;
    call = std::move(shown);
}

void AppModel::finishCall(Call::Action action) {
    if (!*call) return;
    sendToPhone((*call)->deviceId, request(action));
    endCall();
}

void AppModel::declineCall() {
    finishCall(Call::Action::decline);
}

void AppModel::hangUp() {
    finishCall(Call::Action::hangUp);
}

void AppModel::endCall() {
    if (*call && (*call)->isMuted) {
        if (auto device = c_.callAudio->handsFree) device->setInputMuted(false);
        sendToPhone((*call)->deviceId, request(Call::Action::unmute));
    }
    call = std::nullopt;
    c_.callPanel->hide();
}

void AppModel::dial(const std::string& number, const std::optional<std::string>& name,
                    const std::optional<std::string>& deviceId) {
    std::string trimmed(text::trimSpacesAndTabs(number));
    if (trimmed.empty()) return;
    auto phone = browserPhone(deviceId);
    if (!phone || !phone->send(request(Call::Action::dial, trimmed))) return;
    const auto& identity = phone->link()->identity();
    showCall(ActiveCall{identity.deviceId,
                        identity.deviceName,
                        trimmed,
                        name,
                        std::nullopt,
                        {ActiveCall::Phase::Kind::dialing, std::nullopt},
                        false});
}

std::optional<std::string> AppModel::callAudioPhoneId() const {
    std::optional<std::string> serving;
    {
        std::lock_guard guard(c_.callAudio->lock);
        serving = c_.callAudio->phoneId;
    }
    if (serving) {
        auto device = c_.connected->device(*serving);
        if (device && device->isPaired()) return serving;
    }
    return *phoneId;
}

}  // namespace pontil
