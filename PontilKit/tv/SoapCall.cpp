#include "PontilKit/tv/SoapCall.h"

#include "PontilKit/tv/XmlElement.h"

namespace pontil {

std::string SoapCall::soapAction() const {
    return "\"" + service + "#" + action + "\"";
}

std::optional<std::string> SoapCall::argument(std::string_view name) const {
    for (const auto& [key, value] : arguments) {
        if (key == name) return value;
    }
    return std::nullopt;
}

std::string SoapCall::envelope() const {
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    body +=
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
    body += "<s:Body>";
    body += "<u:" + action + " xmlns:u=\"" + service + "\">";
    for (const auto& [name, value] : arguments) {
        body += "<" + name + ">" + XmlElement::escape(value) + "</" + name + ">";
    }
    body += "</u:" + action + ">";
    body += "</s:Body></s:Envelope>";
    return body;
}

}  // namespace pontil
