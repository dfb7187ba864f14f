#include "Pontil/panel/FileDrop.h"

#include <algorithm>

#include "Pontil/platform/Workspace.h"

namespace pontil {

std::optional<std::filesystem::path> FileDrop::localFile(std::string_view url) {
    // A query or fragment is no part of a file's path.
    return localFileOf(url, {.allowsNoAuthority = true, .dropsQueryAndFragment = true});
}

std::vector<std::filesystem::path> FileDrop::localFiles(const std::vector<std::string>& urls) {
    std::vector<std::filesystem::path> files;
    for (const auto& url : urls)
        if (auto file = localFile(url)) files.push_back(std::move(*file));
    return files;
}

bool FileDrop::accepts(const std::vector<std::string>& urls) {
    return std::any_of(urls.begin(), urls.end(),
                       [](const std::string& url) { return localFile(url).has_value(); });
}

}  // namespace pontil
