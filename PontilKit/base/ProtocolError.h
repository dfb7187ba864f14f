#pragma once

#include <stdexcept>
#include <string>

namespace pontil {

// The kit's one error type: a short lower-case sentence without a final full
// stop, shown or logged by the application unchanged.
//
// The rule: parsers and constructors throw it where they do today (and
// exceptions stay for broken invariants); anything that completes later
// reports once through a completion taking Result<T> (Result.h), never a
// value and an error side by side.
class ProtocolError : public std::runtime_error {
  public:
    explicit ProtocolError(const std::string& description) : std::runtime_error(description) {}

    std::string description() const { return what(); }

    friend bool operator==(const ProtocolError& a, const ProtocolError& b) {
        return std::string_view(a.what()) == std::string_view(b.what());
    }
};

}  // namespace pontil
