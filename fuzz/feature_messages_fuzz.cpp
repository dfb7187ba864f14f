// Runs every parser of the notification, one-time-code, SMS, contact, call,
// call-audio, media, relay and TV remote records on one fuzzed packet, read once as its
// own type and once as each of theirs, and checks that whatever parses
// builds back to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/Call.h"
#include "PontilKit/messages/CallAudio.h"
#include "PontilKit/messages/MediaPlayer.h"
#include "PontilKit/messages/OneTimeCode.h"
#include "PontilKit/messages/PhoneContact.h"
#include "PontilKit/messages/PhoneNotification.h"
#include "PontilKit/messages/Relay.h"
#include "PontilKit/messages/SmsMessage.h"
#include "PontilKit/messages/TvRemote.h"

namespace {

using namespace pontil;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

void notifications(const NetworkPacket& packet) {
    if (auto n = PhoneNotification::fromPacket(packet)) {
        check(PhoneNotification::fromPacket(n->toPacket()) == n);
        check(!PhoneNotification::cancelledId(packet));
        if (n->iconHash) PhoneNotification::isIconHash(*n->iconHash);
        if (!n->silent) OneTimeCode::find(n->title, n->text);
    }
    if (auto id = PhoneNotification::cancelledId(packet))
        check(PhoneNotification::cancelledId(PhoneNotification::cancelPacket(*id)) == id);
    if (auto a = NotificationAction::fromPacket(packet))
        check(NotificationAction::fromPacket(NotificationRequests::action(a->id, a->action)) == a);
}

void media(const NetworkPacket& packet) {
    if (auto p = MediaPlayer::fromPacket(packet))
        check(MediaPlayer::fromPacket(p->toPacket()) == p);
    if (auto list = Media::playerList(packet))
        check(Media::playerList(Media::playerListPacket(*list)) == list);
    if (auto url = Media::albumArtUrl(packet))
        check(Media::albumArtUrl(Media::albumArtPacket("p", *url)) == url);
    if (auto r = MediaRequest::fromPacket(packet))
        check(MediaRequest::fromPacket(r->toPacket()) == r);
}

void calls(const NetworkPacket& packet) {
    if (auto s = Call::state(packet)) {
        if (!s->ended)
            check(Call::state(Call::event(s->event, s->number, s->contactName, s->photo)) == s);
        if (s->ended && s->event == CallEvent::ringing && !s->contactName && !s->photo)
            check(Call::state(Call::ended(s->number)) == s);
    }
    if (auto r = Call::request(packet)) check(Call::request(Call::packet(*r)) == r);
    if (auto r = CallAudio::request(packet)) check(CallAudio::request(CallAudio::request(*r)) == r);
    if (auto s = CallAudio::status(packet)) check(CallAudio::status(CallAudio::status(*s)) == s);
    if (auto address = packet.readString("address"))
        if (auto n = CallAudio::normalizeAddress(*address))
            check(CallAudio::normalizeAddress(*n) == n);
}

void sms(const NetworkPacket& packet) {
    if (auto list = Sms::messages(packet)) check(Sms::messages(Sms::messagesPacket(*list)) == list);
    if (auto r = Sms::conversationRequest(packet); r && r->count)
        check(Sms::conversationRequest(
                  Sms::requestConversation(r->threadId, r->before, *r->count)) == r);
    if (auto r = Sms::sendRequest(packet))
        check(Sms::sendRequest(Sms::send(r->addresses, r->body, r->subscriptionId)) == r);
}

void contacts(const NetworkPacket& packet) {
    PhoneContacts::isRequest(packet);
    auto list = PhoneContacts::contacts(packet);
    if (!list) return;
    check(PhoneContacts::contacts(PhoneContacts::packet(*list)) == list);
    const std::string query = packet.readString("query").value_or("ba");
    auto found = PhoneContacts::search(*list, query);
    check(found.size() <= list->size());
    for (const PhoneContact& c : found) check(c.matches(query));
    check(PhoneContacts::search(*list, "").size() == list->size());
}

void relay(const NetworkPacket& packet) {
    auto m = Relay::message(packet);
    if (!m) return;
    NetworkPacket wrapped = Relay::wrap(m->packet, m->phoneId, m->phoneName);
    wrapped.id = packet.id;
    check(Relay::message(wrapped) == m);
}

void remote(const NetworkPacket& packet) {
    auto r = TvRemote::fromPacket(packet);
    if (!r) return;
    check(TvRemote::fromPacket(r->toPacket()) == r);
    check(TvRemote::fromPacket(NetworkPacket::parse(r->toPacket().serialize())) == r);
}

void everyParser(const NetworkPacket& packet) {
    notifications(packet);
    media(packet);
    calls(packet);
    sms(packet);
    contacts(packet);
    relay(packet);
    remote(packet);
    if (auto title = packet.readString("title"); title && packet.readString("text"))
        OneTimeCode::find(*title, *packet.readString("text"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NetworkPacket packet;
    try {
        packet = NetworkPacket::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ProtocolError&) {
        // Not a packet: still a message for the code finder.
        std::string_view text(reinterpret_cast<const char*>(data), size);
        OneTimeCode::find(text.substr(0, size / 2), text.substr(size / 2));
        return 0;
    }
    everyParser(packet);
    static const std::string_view types[] = {
        PacketType::notification,
        PacketType::notificationAction,
        PacketType::notificationRequest,
        PacketType::mpris,
        PacketType::mprisRequest,
        PacketType::telephony,
        PacketType::callRequest,
        PacketType::callAudio,
        PacketType::callAudioRequest,
        PacketType::smsMessages,
        PacketType::smsRequest,
        PacketType::smsRequestConversation,
        PacketType::contacts,
        PacketType::contactsRequest,
        PacketType::relay,
        PacketType::remote,
    };
    for (std::string_view type : types) {
        if (packet.type == type) continue;
        NetworkPacket as = packet;
        as.type = std::string(type);
        everyParser(as);
    }
    return 0;
}
