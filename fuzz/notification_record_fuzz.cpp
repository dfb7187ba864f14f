// Decodes arbitrary bytes as a notification record's property list, as any
// local program may write them into the database: never a crash, and the
// texts of a decoded record are no larger than the bytes they came from.
#include <cstdlib>

#include "Pontil/comms/NotificationCenterStore.h"

using namespace pontil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto request = NotificationCenterStore::decode(data, size);
    if (!request) return 0;
    if (size > NotificationCenterStore::kMaxDataBytes) abort();
    // The three texts may share one string object, and UTF-16 widens by half
    // into UTF-8.
    if (request->title.size() + request->subtitle.size() + request->body.size() > 5 * size) abort();
    return 0;
}
