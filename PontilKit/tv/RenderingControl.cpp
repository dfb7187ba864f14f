#include "PontilKit/tv/RenderingControl.h"

#include <algorithm>
#include <limits>
#include <string>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/tv/XmlElement.h"

namespace pontil::RenderingControl {

SoapCall getVolume() {
    return SoapCall{
        std::string(service), "GetVolume", {{"InstanceID", "0"}, {"Channel", "Master"}}};
}

SoapCall setVolume(int volume) {
    return SoapCall{std::string(service),
                    "SetVolume",
                    {{"InstanceID", "0"},
                     {"Channel", "Master"},
                     {"DesiredVolume", std::to_string(std::clamp(volume, 0, 100))}}};
}

std::optional<int> volume(std::string_view body) {
    auto root = XmlElement::parse(body);
    if (!root) return std::nullopt;
    const XmlElement* current = root->firstNamed("CurrentVolume");
    if (current == nullptr) return std::nullopt;
    auto value = text::parseInt64(text::trimWhitespace(current->text));
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

}  // namespace pontil::RenderingControl
