#include "PontilKit/tv/DlnaControl.h"

#include <memory>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/tv/AvTransport.h"
#include "PontilKit/tv/HttpClient.h"
#include "PontilKit/tv/RenderingControl.h"
#include "PontilKit/tv/Url.h"

namespace pontil {

DlnaControl::DlnaControl(TvRenderer tv, Settings settings)
    : tv_(std::move(tv)), settings_(std::move(settings)) {}

std::string DlnaControl::send(const std::string& address, const SoapCall& call,
                              const Settings& settings) {
    // Control requests go only to plain http addresses; anything else is
    // not an address we send to.
    auto url = Url::parse(address);
    if (!url || url->scheme != "http" || url->host.empty()) {
        throw ProtocolError("bad control URL " + address);
    }
    HttpClient::Request request;
    request.method = "POST";
    request.url = url->absolute;
    request.timeout = settings.timeout;
    request.maxBodyBytes = settings.maxReplyBytes;
    request.headers = {"Content-Type: text/xml; charset=\"utf-8\"",
                       "SOAPACTION: " + call.soapAction()};
    request.body = call.envelope();
    auto response = HttpClient::perform(request);
    if (response.status < 200 || response.status > 299) {
        throw ProtocolError(call.action + " failed with HTTP " + std::to_string(response.status));
    }
    return text::repairedUtf8(response.body);
}

void DlnaControl::run(std::function<void()> task) const {
    if (settings_.worker) {
        settings_.worker(std::move(task));
    } else {
        WorkerPool::shared().submit(std::move(task));
    }
}

void DlnaControl::complete(TvCompletion done, std::function<void()> exchange) const {
    auto deliver = settings_.deliver;
    run([done = std::move(done), exchange = std::move(exchange), deliver] {
        Result<void> outcome;
        try {
            exchange();
        } catch (const ProtocolError& e) {
            outcome = Unexpected(e);
        }
        if (!done) return;
        if (deliver) {
            deliver([done, outcome] { done(outcome); });
        } else {
            done(outcome);
        }
    });
}

template <class T>
void DlnaControl::read(TvReadCompletion<T> done, std::function<std::optional<T>()> exchange) const {
    auto deliver = settings_.deliver;
    run([done = std::move(done), exchange = std::move(exchange), deliver] {
        Result<std::optional<T>> outcome;
        try {
            outcome = exchange();
        } catch (const ProtocolError& e) {
            outcome = Unexpected(e);
        }
        if (!done) return;
        if (deliver) {
            deliver([done, outcome] { done(outcome); });
        } else {
            done(outcome);
        }
    });
}

void DlnaControl::play(std::string url, std::string title, std::string mime,
                       std::optional<int64_t> size, TvCompletion done) {
    auto address = tv_.avTransportUrl;
    auto settings = settings_;
    auto setUri = AvTransport::setUri(url, title, mime, size);
    complete(std::move(done), [address, settings, setUri] {
        send(address, setUri, settings);
        send(address, AvTransport::play(), settings);
    });
}

void DlnaControl::resume(TvCompletion done) {
    complete(std::move(done), [address = tv_.avTransportUrl, settings = settings_] {
        send(address, AvTransport::play(), settings);
    });
}

void DlnaControl::pause(TvCompletion done) {
    complete(std::move(done), [address = tv_.avTransportUrl, settings = settings_] {
        send(address, AvTransport::pause(), settings);
    });
}

void DlnaControl::stop(TvCompletion done) {
    complete(std::move(done), [address = tv_.avTransportUrl, settings = settings_] {
        send(address, AvTransport::stop(), settings);
    });
}

void DlnaControl::seek(int64_t positionMillis, TvCompletion done) {
    complete(std::move(done), [address = tv_.avTransportUrl, settings = settings_, positionMillis] {
        send(address, AvTransport::seek(positionMillis), settings);
    });
}

void DlnaControl::position(TvReadCompletion<CastPosition> done) {
    read<CastPosition>(std::move(done), [address = tv_.avTransportUrl, settings = settings_] {
        return AvTransport::position(send(address, AvTransport::positionInfo(), settings));
    });
}

void DlnaControl::state(TvReadCompletion<CastState> done) {
    read<CastState>(std::move(done), [address = tv_.avTransportUrl, settings = settings_] {
        return AvTransport::state(send(address, AvTransport::transportInfo(), settings));
    });
}

void DlnaControl::volume(TvReadCompletion<int> done) {
    auto address = tv_.renderingControlUrl;
    read<int>(std::move(done), [address, settings = settings_]() -> std::optional<int> {
        if (!address) return std::nullopt;
        return RenderingControl::volume(send(*address, RenderingControl::getVolume(), settings));
    });
}

void DlnaControl::setVolume(int level, TvCompletion done) {
    auto address = tv_.renderingControlUrl;
    complete(std::move(done), [address, settings = settings_, level] {
        if (!address) return;
        send(*address, RenderingControl::setVolume(level), settings);
    });
}

}  // namespace pontil
