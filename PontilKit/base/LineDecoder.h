#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pontil {

// Splits a byte stream into line-feed-terminated lines. Each byte is searched
// once: a long line fed in small parts costs time linear in its length.
class LineDecoder {
  public:
    static constexpr size_t maxLineLength = 16 * 1024 * 1024;

    explicit LineDecoder(size_t lineLimit = maxLineLength) : lineLimit_(lineLimit) {}

    // Appends `bytes` and hands every completed line, without its line feed
    // (a carriage return before it stays), to `onLine` in order. Throws
    // ProtocolError "line too long" when more than the line limit is waiting
    // without a line feed. The views are valid during the call only.
    void decode(std::string_view bytes, const std::function<void(std::string_view)>& onLine);

    // Bytes received but not yet part of a line; an unfinished last line is
    // simply never handed on.
    size_t unread() const { return buffer_.size() - readPos_; }

    // Takes effect from the next check, also when changed inside `onLine`.
    void setLineLimit(size_t limit) { lineLimit_ = limit; }

  private:
    std::string buffer_;
    size_t readPos_ = 0;  // start of the unfinished line
    size_t scanPos_ = 0;  // bytes before this hold no line feed
    size_t lineLimit_;
};

}  // namespace pontil
