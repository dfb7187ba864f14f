#pragma once

#include <filesystem>
#include <memory>

#include "Pontil/platform/Workspace.h"
#include "PontilKit/base/MainQueue.h"

namespace pontil {

// The one way the application opens a file it received: with the file's
// default application; when that fails, the file is shown in the file
// manager instead; when the file is gone, its folder opens. Received files
// are never executable, so a script opens as a document. Main thread only;
// the opener's report comes back through `main`.
namespace ReceivedFile {

void open(const std::filesystem::path& file, const std::shared_ptr<Workspace>& workspace,
          const std::shared_ptr<MainQueue>& main);

}  // namespace ReceivedFile

}  // namespace pontil
