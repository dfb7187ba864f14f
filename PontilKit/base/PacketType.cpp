#include "PontilKit/base/PacketType.h"

namespace pontil {

// The sets below are never destroyed: link threads read them, and one may
// still be at work while the process exits.
const std::vector<std::string_view>& PacketType::all() {
    using namespace PacketType;
    static const auto& types = *new std::vector<std::string_view>{battery,
                                                                  batteryRequest,
                                                                  clipboard,
                                                                  clipboardConnect,
                                                                  connectivityReport,
                                                                  connectivityReportRequest,
                                                                  findMyPhone,
                                                                  identity,
                                                                  mpris,
                                                                  mprisRequest,
                                                                  notification,
                                                                  notificationAction,
                                                                  notificationReply,
                                                                  notificationRequest,
                                                                  pair,
                                                                  ping,
                                                                  shareRequest,
                                                                  smsMessages,
                                                                  smsRequest,
                                                                  smsRequestConversation,
                                                                  smsRequestConversations,
                                                                  telephony,
                                                                  callRequest,
                                                                  callAudio,
                                                                  callAudioRequest,
                                                                  clipboardFile,
                                                                  contacts,
                                                                  contactsRequest,
                                                                  features,
                                                                  files,
                                                                  filesRequest,
                                                                  heartbeat,
                                                                  input,
                                                                  location,
                                                                  locationRequest,
                                                                  photos,
                                                                  photosDownload,
                                                                  photosFile,
                                                                  photosRequest,
                                                                  pontDropCancel,
                                                                  pontDropRequest,
                                                                  pontDropResponse,
                                                                  relay,
                                                                  remote,
                                                                  screen,
                                                                  screenInput,
                                                                  screenRequest,
                                                                  shareResume};
    return types;
}

const PacketTypeSet& Capabilities::mvp() {
    static const auto& set = *new PacketTypeSet([] {
        PacketTypeSet s;
        for (auto t : PacketType::all())
            if (t != PacketType::identity && t != PacketType::pair) s.emplace(t);
        return s;
    }());
    return set;
}

const PacketTypeSet& Capabilities::tv() {
    static const auto& set = *new PacketTypeSet([] {
        using namespace PacketType;
        // Phone-only features a TV neither takes nor sends.
        const std::string_view removed[] = {battery,
                                            batteryRequest,
                                            clipboard,
                                            clipboardConnect,
                                            clipboardFile,
                                            findMyPhone,
                                            smsMessages,
                                            smsRequest,
                                            smsRequestConversation,
                                            smsRequestConversations,
                                            telephony,
                                            connectivityReport,
                                            connectivityReportRequest,
                                            callRequest,
                                            callAudio,
                                            callAudioRequest,
                                            location,
                                            locationRequest,
                                            photos,
                                            photosDownload,
                                            photosFile,
                                            photosRequest,
                                            screen,
                                            screenInput,
                                            screenRequest,
                                            input,
                                            relay,
                                            files,
                                            filesRequest,
                                            contacts,
                                            contactsRequest};
        PacketTypeSet s = mvp();
        for (auto t : removed) s.erase(std::string(t));
        return s;
    }());
    return set;
}

const PacketTypeSet& Capabilities::forType(DeviceType type) {
    return type == DeviceType::tv ? tv() : mvp();
}

}  // namespace pontil
