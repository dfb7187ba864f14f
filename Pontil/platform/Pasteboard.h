#pragma once

#include <optional>
#include <string>

namespace pontil {

// The desktop's general clipboard. Main thread only.
class Pasteboard {
  public:
    virtual ~Pasteboard() = default;

    // Clears the clipboard and puts `text` on it as plain text.
    virtual void setString(const std::string& text) = 0;
    // The clipboard's plain text; none when it holds no text.
    virtual std::optional<std::string> string() const = 0;
};

}  // namespace pontil
