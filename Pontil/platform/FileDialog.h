#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pontil {

// The desktop's dialog for choosing files to open. Main thread only.
class FileDialog {
  public:
    using Chosen = std::function<void(std::vector<std::filesystem::path>)>;
    virtual ~FileDialog() = default;

    // Raises the application and opens a non-modal dialog that takes several
    // files and no folders, with `prompt` on its accept button and `message`
    // above the list. `chosen` runs on the main thread with the files when
    // the user accepts; never when they cancel.
    virtual void chooseFiles(const std::string& prompt, const std::string& message,
                             Chosen chosen) = 0;
};

}  // namespace pontil
