#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pontil {

// Hands addresses to the desktop's default application for them (a web
// link to the browser), opens local files the same way, shows files in the
// desktop's file manager and opens the settings where the user lets the
// program through to the local network. Main thread only; returns at once.
class Workspace {
  public:
    virtual ~Workspace() = default;

    // False when the opener could not be started; what the opened program
    // does afterwards is not reported.
    virtual bool open(const std::string& url) = 0;
    // Opens a local file with its default application. `done` runs once, on
    // any thread, with false when the opener failed or could not start.
    virtual void openFile(const std::filesystem::path& file,
                          std::function<void(bool opened)> done) = 0;
    // Shows the file selected in a file-manager window.
    virtual void reveal(const std::filesystem::path& file) = 0;
    // Opens the desktop's firewall or network settings; false when it has
    // none to open.
    virtual bool openNetworkSettings() = 0;
};

// A file URL for a local path, each byte outside the unreserved set and the
// slash percent-encoded.
std::string fileUrl(const std::filesystem::path& file);

// What a caller lets a local file URL carry beyond "file://host/path".
struct LocalFileUrlRules {
    // "file:/path", without an authority, names the path too.
    bool allowsNoAuthority = false;
    // A query or fragment is cut off; otherwise the URL names no file.
    bool dropsQueryAndFragment = false;
};

// The absolute path a "file:" URL (scheme in any case) names when its host
// is empty or "localhost", percent-decoded; nothing for any other URL, a
// broken escape or an encoded NUL, which no path can hold.
std::optional<std::filesystem::path> localFileOf(std::string_view url, LocalFileUrlRules rules);

}  // namespace pontil
