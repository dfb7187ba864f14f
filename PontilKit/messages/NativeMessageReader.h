#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pontil {

// Takes native-messaging frames back out of a byte stream. A length above
// `maxLength` breaks the reader for good: nothing comes out after that,
// whatever is appended. Messages come out as UTF-8 with every ill-formed
// sequence replaced by U+FFFD; what they hold is the caller's business.
//
// A value owned by the one thread that feeds it.
class NativeMessageReader {
  public:
    static constexpr size_t maxLength = 67'108'864;

    void append(std::string_view bytes);
    // The next whole message, or nothing. Call again after every message and
    // after every append.
    std::optional<std::string> next();
    bool isBroken() const { return broken_; }

  private:
    // Consumed bytes stay in front of `offset_` until an append moves the
    // rest down, so taking out many small frames costs no copy each.
    std::string buffer_;
    size_t offset_ = 0;
    bool broken_ = false;
};

}  // namespace pontil
