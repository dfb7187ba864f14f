#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pontil {

// One UPnP control action with its input arguments, in envelope order.
// Values are plain text; they are escaped when the envelope is built.
struct SoapCall {
    std::string service;
    std::string action;
    std::vector<std::pair<std::string, std::string>> arguments;

    // The SOAPACTION header value: "service#action" in double quotes.
    std::string soapAction() const;
    std::optional<std::string> argument(std::string_view name) const;
    // The SOAP 1.1 request body, without line breaks.
    std::string envelope() const;

    friend bool operator==(const SoapCall&, const SoapCall&) = default;
};

}  // namespace pontil
