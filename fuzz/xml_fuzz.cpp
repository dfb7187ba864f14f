// Device descriptions and SOAP replies come from devices on the network.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "PontilKit/tv/AvTransport.h"
#include "PontilKit/tv/RenderingControl.h"
#include "PontilKit/tv/TvRenderer.h"
#include "PontilKit/tv/Url.h"
#include "PontilKit/tv/XmlElement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto root = pontil::XmlElement::parse(text)) {
        (void)root->descendants("device");
        (void)root->childText("URLBase");
    }
    if (auto tv = pontil::TvRenderer::parse(text, "http://10.0.0.5:49152/d.xml")) {
        // Control addresses never lead away from the describing host.
        auto url = pontil::Url::parse(tv->avTransportUrl);
        if (!url || url->scheme != "http" || url->host != "10.0.0.5") __builtin_trap();
    }
    (void)pontil::AvTransport::position(text);
    (void)pontil::AvTransport::state(text);
    (void)pontil::RenderingControl::volume(text);
    (void)pontil::AvTransport::parseTime(text);
    return 0;
}
