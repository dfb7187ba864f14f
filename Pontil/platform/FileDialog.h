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
    using ChosenOne = std::function<void(std::filesystem::path)>;

    // The user's folders a dialog may open in.
    enum class UserFolder { videos, music, pictures };

    // A dialog for one file of the given kinds.
    struct OneFile {
        std::string prompt;
        std::string message;
        // MIME type families ("image/*") the dialog lists, in this order.
        std::vector<std::string> types;
        // What the filter of those kinds is called.
        std::string kinds;
        // The first of these that the user has is where the dialog opens;
        // with none of them, the home folder.
        std::vector<UserFolder> openIn;
    };
    virtual ~FileDialog() = default;

    // Raises the application and opens a non-modal dialog that takes several
    // files and no folders, with `prompt` on its accept button and `message`
    // above the list. `chosen` runs on the main thread with the files when
    // the user accepts; never when they cancel.
    virtual void chooseFiles(const std::string& prompt, const std::string& message,
                             Chosen chosen) = 0;
    // As chooseFiles, for one file of the form's kinds.
    virtual void chooseFile(const OneFile& form, ChosenOne chosen) = 0;
};

}  // namespace pontil
