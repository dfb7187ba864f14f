#include "PontilKit/tv/HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "PontilKit/base/ProtocolError.h"

namespace pontil {

namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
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

// One request's easy handle with everything it points at. libcurl keeps
// pointers to the sink and the error text, so an exchange never moves.
class Exchange {
  public:
    explicit Exchange(const HttpClient::Request& request) : request_(request) {
        easy_.reset(curl_easy_init());
        if (!easy_) throw ProtocolError("couldn't start an HTTP request");
        for (const auto& line : request.headers) addHeader(line.c_str());
        // Some renderers stall on "Expect: 100-continue"; the body is small.
        if (request.method == "POST") addHeader("Expect:");
        configure();
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    CURL* handle() const { return easy_.get(); }

    // The response, or the error that `result` and the sink stand for.
    HttpClient::Response finish(CURLcode result) {
        if (sink_.overflow || result == CURLE_FILESIZE_EXCEEDED) {
            throw ProtocolError("the answer is larger than " +
                                std::to_string(request_.maxBodyBytes) + " bytes");
        }
        if (result != CURLE_OK) {
            throw ProtocolError(errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(result));
        }
        HttpClient::Response response;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &response.status);
        response.body = std::move(sink_.body);
        return response;
    }

  private:
    void addHeader(const char* line) {
        curl_slist* next = curl_slist_append(headers_.get(), line);
        if (next == nullptr) throw ProtocolError("couldn't start an HTTP request");
        headers_.release();
        headers_.reset(next);
    }

    void configure() {
        CURL* h = easy_.get();
        sink_.limit = request_.maxBodyBytes;
        curl_easy_setopt(h, CURLOPT_URL, request_.url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.timeout.count()));
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request_.maxBodyBytes));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink_);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText_);
        if (headers_) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
        if (request_.method == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request_.body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request_.body.size()));
        } else if (request_.method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (request_.method != "GET") {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
        }
    }

    const HttpClient::Request& request_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    std::unique_ptr<curl_slist, ListDeleter> headers_;
    Sink sink_;
    char errorText_[CURL_ERROR_SIZE] = {0};
};

}  // namespace

HttpClient::Response HttpClient::perform(const Request& request) {
    initialiseOnce();
    Exchange exchange(request);
    return exchange.finish(curl_easy_perform(exchange.handle()));
}

void HttpClient::performAll(
    const std::vector<Request>& requests,
    const std::function<void(size_t index, Result<Response> outcome)>& finished) {
    initialiseOnce();
    auto report = [&finished](size_t index, auto&& outcome) {
        if (finished) finished(index, std::forward<decltype(outcome)>(outcome));
    };
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    std::vector<std::unique_ptr<Exchange>> exchanges(requests.size());
    size_t running = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        try {
            if (!multi) throw ProtocolError("couldn't start an HTTP request");
            exchanges[i] = std::make_unique<Exchange>(requests[i]);
            if (curl_multi_add_handle(multi.get(), exchanges[i]->handle()) != CURLM_OK) {
                exchanges[i].reset();
                throw ProtocolError("couldn't start an HTTP request");
            }
            ++running;
        } catch (const ProtocolError& e) {
            report(i, Unexpected(e));
        }
    }
    // Each handle is known by its place in `exchanges`.
    auto indexOf = [&exchanges](CURL* handle) {
        for (size_t i = 0; i < exchanges.size(); ++i) {
            if (exchanges[i] && exchanges[i]->handle() == handle) return i;
        }
        return exchanges.size();
    };
    while (running > 0) {
        int active = 0;
        if (curl_multi_perform(multi.get(), &active) != CURLM_OK) break;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            size_t index = indexOf(message->easy_handle);
            if (index == exchanges.size()) continue;
            CURLcode result = message->data.result;
            curl_multi_remove_handle(multi.get(), message->easy_handle);
            --running;
            Result<Response> outcome = Unexpected(ProtocolError("not run"));
            try {
                outcome = exchanges[index]->finish(result);
            } catch (const ProtocolError& e) {
                outcome = Unexpected(e);
            }
            exchanges[index].reset();
            report(index, std::move(outcome));
        }
        if (running == 0) break;
        // Sleeps in the sockets until one is ready or libcurl's next timer.
        if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) break;
    }
    // Only when the multi interface itself failed: the rest end unanswered.
    for (size_t i = 0; i < exchanges.size(); ++i) {
        if (!exchanges[i]) continue;
        curl_multi_remove_handle(multi.get(), exchanges[i]->handle());
        exchanges[i].reset();
        report(i, Unexpected(ProtocolError("couldn't finish the HTTP request")));
    }
}

}  // namespace pontil
