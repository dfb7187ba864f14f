#include "PontilKit/HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "PontilKit/ProtocolError.h"

namespace pontil {

namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
    std::string body;
    size_t limit = 0;
    bool overflow = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    if (sink->body.size() + n > sink->limit) {
        sink->overflow = true;
        return 0;  // makes libcurl stop with a write error
    }
    sink->body.append(data, n);
    return n;
}

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl sets OpenSSL up on first use, and OpenSSL keeps some of that in
// the calling thread's local storage. Doing it at start-up, on the main
// thread, keeps it off short-lived worker threads, which would lose it.
[[maybe_unused]] const bool initialisedAtStart = (initialiseOnce(), true);

}  // namespace

HttpClient::Response HttpClient::perform(const Request& request) {
    initialiseOnce();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw ProtocolError("couldn't start an HTTP request");
    CURL* h = easy.get();

    Sink sink;
    sink.limit = request.maxBodyBytes;
    char errorText[CURL_ERROR_SIZE] = {0};

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& line : request.headers) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next == nullptr) throw ProtocolError("couldn't start an HTTP request");
        headers.release();
        headers.reset(next);
    }
    // Some renderers stall on "Expect: 100-continue"; the body is small.
    if (request.method == "POST") {
        curl_slist* next = curl_slist_append(headers.get(), "Expect:");
        if (next == nullptr) throw ProtocolError("couldn't start an HTTP request");
        headers.release();
        headers.reset(next);
    }

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    CURLcode result = curl_easy_perform(h);
    if (sink.overflow || result == CURLE_FILESIZE_EXCEEDED) {
        throw ProtocolError("the answer is larger than " + std::to_string(request.maxBodyBytes) +
                            " bytes");
    }
    if (result != CURLE_OK) {
        throw ProtocolError(errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
    }
    Response response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    return response;
}

}  // namespace pontil
