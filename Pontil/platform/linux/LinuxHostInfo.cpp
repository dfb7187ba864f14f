#include "Pontil/platform/linux/LinuxHostInfo.h"

#include <unistd.h>

#include <climits>
#include <sstream>

#include "PontilKit/base/BoundedFile.h"

namespace pontil {

namespace {

// The host's small setting files.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    return BoundedFile::readText(path, 64 * 1024);
}

std::string trimmed(std::string text) {
    const char* space = " \t\r\n";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Undoes the shell quoting hostnamed writes: "..." with backslash escapes,
// or '...' taken literally.
std::string unquoted(const std::string& value) {
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return value.substr(1, value.size() - 2);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

}  // namespace

LinuxHostInfo::LinuxHostInfo(std::filesystem::path root, HostName hostName)
    : root_(std::move(root)), hostName_(std::move(hostName)) {}

std::optional<std::string> LinuxHostInfo::kernelHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

std::optional<std::string> LinuxHostInfo::envFileValue(const std::string& text,
                                                       const std::string& key) {
    std::istringstream lines(text);
    std::optional<std::string> found;
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line);
        if (line.rfind(key + "=", 0) != 0) continue;
        found = unquoted(trimmed(line.substr(key.size() + 1)));  // the last assignment wins
    }
    return found;
}

bool LinuxHostInfo::isPortableChassisType(int type) {
    // Portable, Laptop, Notebook, Hand Held, Sub Notebook, Tablet,
    // Convertible, Detachable.
    switch (type) {
        case 8:
        case 9:
        case 10:
        case 11:
        case 14:
        case 30:
        case 31:
        case 32:
            return true;
        default:
            return false;
    }
}

bool LinuxHostInfo::isPortableChassisName(const std::string& name) {
    return name == "laptop" || name == "convertible" || name == "tablet" || name == "handset";
}

std::optional<std::string> LinuxHostInfo::machineInfo(const std::string& key) const {
    auto text = readFile(root_ / "etc/machine-info");
    if (!text) return std::nullopt;
    auto value = envFileValue(*text, key);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> LinuxHostInfo::localizedName() const {
    if (auto pretty = machineInfo("PRETTY_HOSTNAME")) return pretty;
    auto name = hostName_ ? hostName_() : std::nullopt;
    if (name && name->empty()) return std::nullopt;
    return name;
}

bool LinuxHostInfo::isLaptop() const {
    if (auto chassis = machineInfo("CHASSIS")) return isPortableChassisName(*chassis);
    auto text = readFile(root_ / "sys/class/dmi/id/chassis_type");
    if (!text) return false;
    std::string digits = trimmed(*text);
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return isPortableChassisType(std::stoi(digits));
}

}  // namespace pontil
