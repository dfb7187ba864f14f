#pragma once

#include "Pontil/platform/Pasteboard.h"

namespace pontil {

// The X11 clipboard through Qt's application clipboard. Main thread only,
// with a QGuiApplication running.
class QtPasteboard final : public Pasteboard {
  public:
    void setString(const std::string& text) override;
    std::optional<std::string> string() const override;
};

}  // namespace pontil
