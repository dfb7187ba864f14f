#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pontil {

// What a drop of a text/uri-list hands on: only files on this computer, a
// `file:` URL whose host is empty or "localhost", percent-decoded. Web
// addresses, other hosts' files and anything unreadable fall away. Pure;
// any thread.
namespace FileDrop {

// The local path a URL names, or nothing.
std::optional<std::filesystem::path> localFile(std::string_view url);
// The local paths among `urls`, in the order given.
std::vector<std::filesystem::path> localFiles(const std::vector<std::string>& urls);
// A drag is taken only when it carries at least one local file.
bool accepts(const std::vector<std::string>& urls);

}  // namespace FileDrop

}  // namespace pontil
