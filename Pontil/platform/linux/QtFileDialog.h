#pragma once

#include "Pontil/platform/FileDialog.h"

namespace pontil {

// Qt's file dialog, opened without a parent so it never blocks the panel;
// each dialog deletes itself when it closes. Main thread only.
class QtFileDialog final : public FileDialog {
  public:
    void chooseFiles(const std::string& prompt, const std::string& message, Chosen chosen) override;
};

}  // namespace pontil
