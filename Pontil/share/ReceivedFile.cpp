#include "Pontil/share/ReceivedFile.h"

#include <system_error>

namespace pontil {

void ReceivedFile::open(const std::filesystem::path& file,
                        const std::shared_ptr<Workspace>& workspace,
                        const std::shared_ptr<MainQueue>& main) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        workspace->open(fileUrl(file.parent_path()));
        return;
    }
    std::weak_ptr<Workspace> weakWorkspace = workspace;
    std::weak_ptr<MainQueue> weakMain = main;
    workspace->openFile(file, [weakWorkspace, weakMain, file](bool opened) {
        if (opened) return;
        auto queue = weakMain.lock();
        if (!queue) return;
        queue->post([weakWorkspace, file] {
            if (auto w = weakWorkspace.lock()) w->reveal(file);
        });
    });
}

}  // namespace pontil
