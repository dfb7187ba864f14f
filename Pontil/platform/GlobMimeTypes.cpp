#include "Pontil/platform/GlobMimeTypes.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/TextTools.h"

namespace pontil {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kPlainText = "text/plain";

bool hasWildcard(std::string_view pattern) {
    return pattern.find_first_of("*?[") != std::string_view::npos;
}

std::string environmentOr(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::move(fallback);
}

// The best matches so far: highest weight, then longest pattern.
struct Matches {
    int weight = -1;
    size_t length = 0;
    std::vector<std::string> types;

    void add(int w, size_t patternLength, const std::string& type) {
        if (w < weight || (w == weight && patternLength < length)) return;
        if (w > weight || patternLength > length) {
            types.clear();
            weight = w;
            length = patternLength;
        }
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
    std::string best() {
        if (types.empty()) return {};
        std::sort(types.begin(), types.end());
        return types.front();
    }
};

// A type with no declared parent still derives from the database's roots.
std::string implicitParent(const std::string& type) {
    auto group = std::string_view(type).substr(0, type.find('/'));
    if (group == "text" && type != kPlainText) return std::string(kPlainText);
    if (group != "inode" && group != "all" && group != "fonts" && group != "print" &&
        group != "uri" && type != kOctetStream)
        return std::string(kOctetStream);
    return {};
}

}  // namespace

std::vector<fs::path> GlobMimeTypes::systemFolders() {
    std::vector<fs::path> folders;
    const char* home = std::getenv("HOME");
    auto dataHome = environmentOr("XDG_DATA_HOME", home ? std::string(home) + "/.local/share" : "");
    if (!dataHome.empty()) folders.push_back(fs::path(dataHome) / "mime");
    auto dirs = environmentOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    for (auto dir : text::splitDroppingEmpty(dirs, ':')) folders.push_back(fs::path(dir) / "mime");
    return folders;
}

GlobMimeTypes::GlobMimeTypes(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) load(folder);
}

void GlobMimeTypes::load(const fs::path& folder) {
    // The system's whole type database is a few hundred kilobytes.
    constexpr size_t kMaxTableBytes = 16 * 1024 * 1024;
    std::istringstream globs(BoundedFile::readText(folder / "globs2", kMaxTableBytes).value_or(""));
    std::string line;
    while (std::getline(globs, line)) {
        if (line.empty() || line[0] == '#') continue;
        // weight:type:pattern[:flags[:...]]
        auto parts = text::splitKeepingEmpty(line, ':');
        if (parts.size() < 3) continue;
        auto weight = text::parseInt64(parts[0], false);
        if (!weight || parts[1].empty() || parts[2].empty()) continue;
        Glob glob{int(*weight), std::string(parts[1]), std::string(parts[2]), false};
        if (parts.size() > 3)
            for (auto flag : text::splitDroppingEmpty(parts[3], ','))
                if (flag == "cs") glob.caseSensitive = true;
        if (glob.pattern == "__NOGLOBS__") continue;
        if (!hasWildcard(glob.pattern)) {
            literals_.push_back(std::move(glob));
        } else if (glob.pattern[0] == '*' &&
                   !hasWildcard(std::string_view(glob.pattern).substr(1))) {
            glob.pattern.erase(0, 1);
            suffixes_.push_back(std::move(glob));
        } else {
            complex_.push_back(std::move(glob));
        }
    }
    std::istringstream subclasses(
        BoundedFile::readText(folder / "subclasses", kMaxTableBytes).value_or(""));
    while (std::getline(subclasses, line)) {
        auto parts = text::splitDroppingEmpty(line, ' ');
        if (parts.size() != 2) continue;
        auto& list = parents_[std::string(parts[0])];
        if (std::find(list.begin(), list.end(), parts[1]) == list.end())
            list.emplace_back(parts[1]);
    }
}

std::string GlobMimeTypes::forFileName(std::string_view name) const {
    if (name.empty()) return {};
    const std::string lower = text::lowercased(name);
    Matches found;
    for (const auto& glob : literals_)
        if (glob.caseSensitive ? name == glob.pattern : lower == glob.pattern)
            found.add(glob.weight, glob.pattern.size(), glob.type);
    if (!found.types.empty()) return found.best();
    // Suffixes: only the longest matching one counts, whatever the weight of
    // a shorter one. The name as written first, against every pattern (so
    // "*.C" wins over "*.c" for "x.C"); then, when none matched, the name in
    // lower case against the patterns that ignore case.
    auto suffixes = [&](std::string_view subject, bool withCaseSensitive) {
        size_t longest = 0;
        for (const auto& glob : suffixes_)
            if ((withCaseSensitive || !glob.caseSensitive) && subject.ends_with(glob.pattern))
                longest = std::max(longest, glob.pattern.size());
        if (longest == 0) return;
        for (const auto& glob : suffixes_)
            if ((withCaseSensitive || !glob.caseSensitive) && glob.pattern.size() == longest &&
                subject.ends_with(glob.pattern))
                found.add(glob.weight, longest + 1, glob.type);
    };
    suffixes(name, true);
    if (found.types.empty()) suffixes(lower, false);
    if (!found.types.empty()) return found.best();
    const std::string exact(name);
    for (const auto& glob : complex_) {
        const std::string& subject = glob.caseSensitive ? exact : lower;
        if (::fnmatch(glob.pattern.c_str(), subject.c_str(), 0) == 0)
            found.add(glob.weight, glob.pattern.size(), glob.type);
    }
    return found.best();
}

std::vector<std::string> GlobMimeTypes::parents(const std::string& type) const {
    auto declared = parents_.find(type);
    if (declared != parents_.end() && !declared->second.empty()) return declared->second;
    auto implicit = implicitParent(type);
    if (implicit.empty()) return {};
    return {implicit};
}

std::vector<std::string> GlobMimeTypes::chain(const std::string& type) const {
    std::vector<std::string> out{type};
    // Each type's direct parents before their own ancestors, so the most
    // general type (octet-stream) comes last.
    auto collect = [&](auto& self, const std::string& of, int depth) -> void {
        if (depth > 32) return;
        auto direct = parents(of);
        for (const auto& parent : direct)
            if (std::find(out.begin() + 1, out.end(), parent) == out.end()) out.push_back(parent);
        for (const auto& parent : direct) self(self, parent, depth + 1);
    };
    collect(collect, type, 0);
    return out;
}

std::vector<std::string> GlobMimeTypes::forExtension(std::string_view extension) const {
    if (extension.empty()) return {};
    auto type = forFileName("file." + std::string(extension));
    if (type.empty()) return {};
    return chain(type);
}

std::vector<std::string> GlobMimeTypes::declaredForExtension(std::string_view extension) const {
    if (extension.empty()) return {};
    std::vector<std::string> out;
    if (auto chosen = forFileName("file." + std::string(extension)); !chosen.empty())
        out.push_back(chosen);
    const std::string suffix = "." + std::string(extension);
    const std::string lower = text::lowercased(suffix);
    for (const auto& glob : suffixes_) {
        if (!(glob.caseSensitive ? suffix == glob.pattern : lower == glob.pattern)) continue;
        if (std::find(out.begin(), out.end(), glob.type) == out.end()) out.push_back(glob.type);
    }
    return out;
}

}  // namespace pontil
