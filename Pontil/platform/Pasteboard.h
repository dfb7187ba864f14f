#pragma once

#include <string>

namespace pontil {

// The desktop's general clipboard. Main thread only.
class Pasteboard {
  public:
    virtual ~Pasteboard() = default;

    // Clears the clipboard and puts `text` on it as plain text.
    virtual void setString(const std::string& text) = 0;
};

}  // namespace pontil
