#pragma once

#include <chrono>
#include <cstring>
#include <optional>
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

    // A local file could not be read, written or flushed: the system's error
    // number, described in the system's words unless told otherwise.
    static ProtocolError ofFile(int number, const std::string& description = {}) {
        ProtocolError error(description.empty() ? std::strerror(number) : description);
        error.fileError_ = number;
        return error;
    }

    // The peer receiving a payload ended its connection before it had taken
    // every byte, or dropped it with a reset: it did not keep what it was sent.
    static ProtocolError ofReceiverEnd(const std::string& description) {
        ProtocolError error(description);
        error.receiverEnded_ = true;
        return error;
    }

    // No port of an offer's range could be had because each was taken
    // (by another listener, or held back for a late fetch): one may come
    // free. Any other bind error will not pass by itself. `freeIn`: when
    // one may be free again at the latest as far as the offering side can
    // tell (a hold's end, or an offer's time); nothing when it cannot.
    static ProtocolError ofPortsTaken(const std::string& description,
                                      std::optional<std::chrono::milliseconds> freeIn = {}) {
        ProtocolError error(description);
        error.portsTaken_ = true;
        error.portFreeIn_ = freeIn;
        return error;
    }

    std::string description() const { return what(); }
    // The system's error number when a local file failed, so a caller can
    // tell its own disk from the peer or the network; nothing otherwise.
    std::optional<int> fileError() const { return fileError_; }
    bool receiverEnded() const { return receiverEnded_; }
    bool portsTaken() const { return portsTaken_; }
    std::optional<std::chrono::milliseconds> portFreeIn() const { return portFreeIn_; }

    friend bool operator==(const ProtocolError& a, const ProtocolError& b) {
        return std::string_view(a.what()) == std::string_view(b.what());
    }

  private:
    std::optional<int> fileError_;
    bool receiverEnded_ = false;
    bool portsTaken_ = false;
    std::optional<std::chrono::milliseconds> portFreeIn_;
};

}  // namespace pontil
