#include <benchmark/benchmark.h>

#include <string>

#include "PontilKit/tv/ByteRange.h"
#include "PontilKit/tv/HttpRequestHead.h"
#include "PontilKit/tv/TvRenderer.h"

namespace {

// A renderer description of typical size, as a media renderer publishes it.
std::string description() {
    std::string services;
    for (const char* type : {"AVTransport", "ConnectionManager", "RenderingControl"}) {
        services += std::string("<service><serviceType>urn:schemas-upnp-org:service:") + type +
                    ":1</serviceType><serviceId>urn:upnp-org:serviceId:" + type +
                    "</serviceId><SCPDURL>/upnp/" + type +
                    ".xml</SCPDURL><controlURL>/upnp/control/" + type +
                    "</controlURL><eventSubURL>/upnp/event/" + type + "</eventSubURL></service>";
    }
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion>"
           "<major>1</major><minor>0</minor></specVersion><device><deviceType>"
           "urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><friendlyName>Living room"
           "</friendlyName><manufacturer>Maker</manufacturer><modelName>Model</modelName>"
           "<UDN>uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0</UDN><serviceList>" +
           services + "</serviceList></device></root>";
}

void BM_ParseDescription(benchmark::State& state) {
    auto text = description();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pontil::TvRenderer::parse(text, "http://10.0.0.5:49152/d.xml"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDescription);

void BM_ParseRequestHeadAndRange(benchmark::State& state) {
    const std::string head =
        "GET /0f1e2d3c-4b5a/film.mp4 HTTP/1.1\r\nHost: 10.0.0.2:8000\r\nUser-Agent: TV/1.0\r\n"
        "Range: bytes=1048576-\r\ngetcontentFeatures.dlna.org: 1\r\nConnection: close\r\n";
    for (auto _ : state) {
        auto parsed = pontil::HttpRequestHead::parse(head);
        auto range = pontil::ByteRange::parse(parsed->headers.at("range"), int64_t{1} << 32);
        benchmark::DoNotOptimize(range);
    }
}
BENCHMARK(BM_ParseRequestHeadAndRange);

}  // namespace
