#pragma once

#include "Pontil/platform/FileDialog.h"

namespace pontil {

// Qt's file dialog, opened without a parent so it never blocks the panel;
// each dialog deletes itself when it closes. Main thread only.
class QtFileDialog final : public FileDialog {
  public:
    void chooseFiles(const std::string& prompt, const std::string& message, Chosen chosen) override;
    // One filter, named as the form says, of every file name pattern the
    // desktop's MIME database knows for the form's families, so all its
    // kinds show at once; opened in the form's first user folder there is
    // (XDG user folders, user-dirs.dirs), else home.
    void chooseFile(const OneFile& form, ChosenOne chosen) override;
};

}  // namespace pontil
