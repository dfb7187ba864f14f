#pragma once

#include "Pontil/platform/MimeTypes.h"

namespace pontil {

// The shared-mime-info database through Qt's reader of it. Extension globs
// match regardless of case, as the database declares them. Any thread.
class QtMimeTypes final : public MimeTypes {
  public:
    std::vector<std::string> forExtension(std::string_view extension) const override;
    std::vector<std::string> declaredForExtension(std::string_view extension) const override;
};

}  // namespace pontil
