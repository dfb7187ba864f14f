#include "Pontil/core/LoginItem.h"

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/FileReplace.h"

namespace pontil {

namespace {

std::string trim(std::string text) {
    auto start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return {};
    auto end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// Exec's reserved characters are quoted, and inside quotes `"`, `` ` ``, `$`
// and `\` are escaped; the file format then doubles every backslash.
std::string execArgument(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
        quoted += c;
    }
    return quoted + "\"";
}

bool needsQuoting(const std::string& path) {
    return path.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") != std::string::npos;
}

}  // namespace

LoginItem::LoginItem(std::filesystem::path autostartFolder, std::filesystem::path program,
                     std::string name, std::shared_ptr<LogSink> log)
    : folder_(std::move(autostartFolder)),
      program_(std::move(program)),
      name_(std::move(name)),
      log_("login", std::move(log)) {}

std::filesystem::path LoginItem::standardFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && std::filesystem::path(config).is_absolute())
        return std::filesystem::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / ".config" / "autostart";
}

std::filesystem::path LoginItem::runningProgram() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

bool LoginItem::isEnabled() const {
    // An entry is a few lines; anything that cannot be read whole is none.
    auto text = BoundedFile::readText(entry(), 64 * 1024);
    if (!text) return false;
    std::istringstream in(*text);
    bool inEntry = false;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        auto key = trim(line.substr(0, equals));
        auto value = trim(line.substr(equals + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

std::string LoginItem::entryText() const {
    auto path = program_.string();
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pontil\n"
           "Comment=Start Pontil at login\n"
           "Exec=" +
           (needsQuoting(path) ? execArgument(path) : path) +
           "\n"
           "Icon=com.varnholt.pontil\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void LoginItem::set(bool on) {
    std::error_code error;
    std::optional<std::string> failed;
    if (on) {
        std::filesystem::create_directories(entry().parent_path(), error);
        // A reader sees the old entry or the new one, never half of one; and
        // only in the user's own autostart folder as it is now.
        if (!error) failed = replaceUsersFile(entry(), entryText(), 0644);
    } else {
        std::filesystem::remove(entry(), error);
    }
    if (error) failed = error.message();
    if (failed) log_.error("Could not change the login item: " + entry().string() + ": " + *failed);
}

}  // namespace pontil
