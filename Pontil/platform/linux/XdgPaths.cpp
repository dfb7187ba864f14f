#include "Pontil/platform/linux/XdgPaths.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/messages/PhoneDriveMessage.h"

namespace pontil {

namespace {

// Spelt folders and the checked ones that stand for them.
std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& checkedFolders() {
    static std::vector<std::pair<std::filesystem::path, std::filesystem::path>> folders;
    return folders;
}

}  // namespace

void XdgPaths::useCheckedFolder(const std::filesystem::path& spelt,
                                const std::filesystem::path& checked) {
    checkedFolders().emplace_back(spelt.lexically_normal(), checked);
}

std::string XdgPaths::shown(std::string text) {
    for (const auto& [spelt, held] : checkedFolders()) {
        const std::string name = held.string(), as = spelt.string();
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
            // "/proc/self/fd/7" is no part of "/proc/self/fd/70".
            const size_t end = at + name.size();
            if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
                at = end;
                continue;
            }
            text.replace(at, name.size(), as);
            at += as.size();
        }
    }
    return text;
}

std::optional<std::filesystem::path> XdgPaths::checkedOnly(const std::filesystem::path& folder) {
    const auto spelt = folder.lexically_normal();
    for (const auto& [name, held] : checkedFolders())
        if (name == spelt) return held;
    return std::nullopt;
}

std::filesystem::path XdgPaths::checked(const std::filesystem::path& folder) {
    return checkedOnly(folder).value_or(folder);
}

XdgPaths::XdgPaths(Environment environment) : environment_(std::move(environment)) {}

std::optional<std::string> XdgPaths::processEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::filesystem::path XdgPaths::home() const {
    auto home = environment_("HOME");
    if (home && !home->empty()) return *home;
    return "/";
}

std::filesystem::path XdgPaths::base(std::string_view variable, std::string_view fallback) const {
    auto value = environment_(variable);
    if (value && !value->empty() && value->front() == '/') return *value;
    return home() / fallback;
}

std::filesystem::path XdgPaths::applicationSupport() const {
    return checked(applicationSupport(environment_));
}

std::filesystem::path XdgPaths::caches() const {
    return checkedOnly(uncheckedCaches()).value_or("/dev/null");
}

std::filesystem::path XdgPaths::uncheckedCaches() const {
    return base("XDG_CACHE_HOME", ".cache") / "Pontil";
}

std::filesystem::path XdgPaths::phoneFiles() const {
    // The file-system program finds the endpoint by this rule alone, so the
    // folder follows it rather than the home above.
    const auto files = PhoneDriveMessage::folder(environment_);
    return checked(files.parent_path()) / files.filename();
}

std::filesystem::path XdgPaths::downloads() const {
    // user-dirs.dirs holds lines like XDG_DOWNLOAD_DIR="$HOME/Downloads".
    // A few lines; anything that cannot be read whole counts as missing, and
    // so does another user's file: it would choose where the user's
    // downloads land.
    std::istringstream dirs(
        BoundedFile::readText(base("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs", 64 * 1024,
                              BoundedFile::Links::follow, BoundedFile::Owner::user)
            .value_or(std::string()));
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    for (std::string line; std::getline(dirs, line);) {
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0) return home().string() + value.substr(5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return home() / "Downloads";
}

}  // namespace pontil
