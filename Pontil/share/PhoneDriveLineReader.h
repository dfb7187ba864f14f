#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "PontilKit/base/LineDecoder.h"

namespace pontil {

// Collects the one request line of a drive-bridge connection from the chunks
// the socket gives. Bounded: chunks are at most kReadSize bytes and reading
// stops once more than kMaxLine bytes wait without a line feed, so it never
// holds more than kMaxLine + kReadSize bytes. A line feed that has arrived
// always wins, even in the chunk that crossed the bound.
//
// Plain value, one connection's; not thread-safe.
class PhoneDriveLineReader {
  public:
    static constexpr size_t kMaxLine = 65536;
    static constexpr size_t kReadSize = 16384;

    enum class State { reading, line, refused };

    // Takes the next chunk (at most kReadSize bytes); once the state is not
    // `reading`, further chunks are ignored.
    State add(std::string_view chunk);
    State state() const { return state_; }
    // The bytes before the first line feed, once the state is `line`.
    const std::string& line() const { return line_; }
    size_t buffered() const { return decoder_.unread(); }

  private:
    LineDecoder decoder_{kMaxLine};
    std::string line_;
    State state_ = State::reading;
};

}  // namespace pontil
