#pragma once

#include "Pontil/platform/FileDialog.h"

namespace pontil {

// Qt's file dialog, opened without a parent so it never blocks the panel;
// each dialog deletes itself when it closes. Main thread only.
class QtFileDialog final : public FileDialog {
  public:
    void chooseFiles(const std::string& prompt, const std::string& message, Chosen chosen) override;
    // One filter of every file name pattern the desktop's MIME database
    // knows for the form's families, so all its kinds show at once.
    void chooseFile(const OneFile& form, ChosenOne chosen) override;
};

}  // namespace pontil
