#pragma once

#include <string>

#include "Pontil/platform/Workspace.h"

namespace pontil {

// Opens addresses and files with xdg-open, started from an argument list
// (never a shell) and left to run on its own; its exit is reaped so no
// zombie stays, and for a file its exit status is the open's result. Shows
// files through the file manager's org.freedesktop.FileManager1.ShowItems
// on the session bus. open and openFile from any thread; reveal on the
// main thread.
class XdgWorkspace final : public Workspace {
  public:
    // `opener` is the program to run with the address as its one argument;
    // `busAddress` a session bus to use instead of the desktop's.
    explicit XdgWorkspace(std::string opener = "xdg-open", std::string busAddress = {})
        : opener_(std::move(opener)), busAddress_(std::move(busAddress)) {}
    bool open(const std::string& url) override;
    void openFile(const std::filesystem::path& file,
                  std::function<void(bool opened)> done) override;
    void reveal(const std::filesystem::path& file) override;

  private:
    // Starts the opener; `exited` gets whether it exited with status 0.
    bool spawn(const std::string& url, std::function<void(bool)> exited);

    const std::string opener_;
    const std::string busAddress_;
};

}  // namespace pontil
