#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "PontilKit/base/Result.h"

namespace pontil {

// Blocking HTTP exchanges with devices on the local network (descriptions,
// SOAP control) through libcurl. Run it on a worker thread, never on the
// main thread or an event-loop thread.
class HttpClient {
  public:
    struct Request {
        std::string method = "GET";
        std::string url;
        std::vector<std::string> headers;  // "Name: value" lines
        std::string body;
        std::chrono::milliseconds timeout{5000};
        // Bodies beyond this fail the exchange; nothing larger is buffered.
        size_t maxBodyBytes = size_t{1} << 20;
    };

    struct Response {
        long status = 0;  // 0 when the answer was not HTTP
        std::string body;
    };

    // Sends the request: http and https only, no redirects followed, no
    // proxy. Throws ProtocolError for transport failures (with libcurl's
    // own message) and for bodies over the cap.
    static Response perform(const Request& request);

    // Sends every request at once over libcurl's multi interface, so the
    // slowest one sets the time taken however many there are, and blocks
    // until all have ended. `finished` hears each one's outcome on this
    // thread, in the order they end, with its index; failures are the
    // errors perform() throws.
    static void performAll(
        const std::vector<Request>& requests,
        const std::function<void(size_t index, Result<Response> outcome)>& finished);
};

}  // namespace pontil
