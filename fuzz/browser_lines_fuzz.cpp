// The browser road's parsers on arbitrary text: the endpoint file, request
// lines (and the players inside them) and the token check. None may crash,
// and what they accept must hold the rules they promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PontilKit/messages/BrowserEndpoint.h"
#include "PontilKit/messages/BrowserEvents.h"
#include "PontilKit/messages/BrowserRequest.h"

using namespace pontil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto endpoint = BrowserEndpoint::fromJson(text)) {
        if (endpoint->port == 0 || endpoint->token.empty()) std::abort();
        if (BrowserEndpoint::fromJson(endpoint->json()) != endpoint) std::abort();
        if (!endpoint->accepts(endpoint->helloLine())) std::abort();
    }
    BrowserEndpoint fixed{1, "0123456789abcdef0123456789abcdef"};
    (void)fixed.accepts(text);

    if (auto request = BrowserRequest::parse(text)) {
        if (auto* media = std::get_if<BrowserRequest::Media>(&request->kind)) {
            if (media->players.size() > 20) std::abort();
            for (const auto& p : media->players) {
                if (p.id.empty() || p.site.empty() || p.position < 0 || p.length < 0) std::abort();
                if (p.artwork && !BrowserRequest::webUrl(*p.artwork)) std::abort();
            }
        }
        if (auto* play = std::get_if<BrowserRequest::PlayOnTv>(&request->kind))
            if (!BrowserRequest::webUrl(play->url)) std::abort();
    }
    if (auto value = JSONValue::decode(text); value && value->asObject()) {
        auto line = BrowserEvents::encode(*value->asObject());
        if (line.find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
