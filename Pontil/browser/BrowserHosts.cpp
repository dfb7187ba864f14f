#include "Pontil/browser/BrowserHosts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "PontilKit/base/FileReplace.h"
#include "PontilKit/messages/Browser.h"

namespace pontil {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

bool executableFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Writes the manifest into `browser`'s `hosts` folder when the browser's own
// folder exists.
void writeManifest(const fs::path& browser, const char* hosts, const std::string& manifest) {
    std::error_code error;
    if (!fs::exists(browser, error)) return;
    auto folder = browser / hosts;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error)) return;
    // Only in the browser's folder of the user's as it is now: a manifest
    // names the program the browser starts.
    replaceUsersFile(folder / (std::string(Browser::hostName) + ".json"), manifest, 0644);
}

}  // namespace

BrowserHosts::Places BrowserHosts::Places::ofThisProcess() {
    Places places;
    places.home = environmentValue("HOME").value_or("/");
    auto config = environmentValue("XDG_CONFIG_HOME");
    places.configHome =
        config && config->front() == '/' ? fs::path(*config) : places.home / ".config";
    std::error_code error;
    auto self = fs::read_symlink("/proc/self/exe", error);
    if (!error) places.hostProgram = self.parent_path() / "pontil-browser-host";
    return places;
}

const std::vector<std::string>& BrowserHosts::chromiumFolders() {
    static const std::vector<std::string> folders = {
        "google-chrome",  "google-chrome-beta",          "chromium",
        "microsoft-edge", "BraveSoftware/Brave-Browser", "vivaldi"};
    return folders;
}

void BrowserHosts::registerHosts() {
    if (places_.hostProgram.empty() || !executableFile(places_.hostProgram)) return;
    auto path = places_.hostProgram.string();
    auto chromium = Browser::hostManifest(path, false);
    for (const auto& folder : chromiumFolders())
        writeManifest(places_.configHome / folder, "NativeMessagingHosts", chromium);
    writeManifest(places_.home / ".mozilla", "native-messaging-hosts",
                  Browser::hostManifest(path, true));
}

}  // namespace pontil
