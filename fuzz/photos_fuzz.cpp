// Runs the photo parsers on arbitrary bodies; parsed values must rebuild to
// equal values and the request bounds must hold.
#include <cstdlib>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/Photos.h"

using namespace pontil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto body = JSONValue::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!body || !body->asObject()) return 0;
    const JSONObject& members = *body->asObject();

    auto request = Photos::request(NetworkPacket(PacketType::photosRequest, members));
    if (!request || request->count < 1 || request->count > 200) abort();
    if (request->before && *request->before < 1) abort();
    if (Photos::request(Photos::request(request->before, request->count)) != request) abort();

    auto page = Photos::page(NetworkPacket(PacketType::photos, members));
    if (!page) abort();
    if (Photos::page(Photos::pagePacket(page->photos, page->more)) != page) abort();

    if (auto d = Photos::download(NetworkPacket(PacketType::photosDownload, members)))
        if (Photos::download(Photos::download(d->id, d->preview)) != d) abort();
    if (auto f = Photos::file(NetworkPacket(PacketType::photosFile, members)))
        if (Photos::file(Photos::filePacket(*f)) != f) abort();
    return 0;
}
