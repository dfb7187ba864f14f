#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pontil {

// A web download for a browser's share: the body streams into a hidden file
// of the downloads folder and, once whole and answered with a 2xx status,
// moves into a new folder of its own (the first 8 hex digits of a new UUID)
// under its chosen name. Only http and https, redirects included (at most
// 10); a body over `maxBytes` is cut off while it arrives. Any failure
// leaves nothing behind. Blocking: run it on the worker pool; any thread.
class BrowserDownload {
  public:
    struct Limits {
        int64_t maxBytes = int64_t{4} << 30;
        std::chrono::seconds connectTimeout{30};
        // Given up when slower than this for `lowSpeedTime`.
        long lowSpeedBytes = 1;
        std::chrono::seconds lowSpeedTime{60};
    };

    // The file's path, or nothing when the download failed. `name` wins
    // over the server's suggestion, which wins over the address's last
    // path part; whatever is chosen is made a safe file name, "download"
    // when nothing usable is left. `downloads` is made private (0700).
    static std::optional<std::filesystem::path> run(const std::string& url,
                                                    const std::optional<std::string>& name,
                                                    const std::filesystem::path& downloads,
                                                    const Limits& limits);

    // The file name a Content-Disposition header's value suggests
    // ("filename*" in UTF-8 over "filename"), unchecked; nothing without one.
    static std::optional<std::string> suggestedName(std::string_view disposition);
};

}  // namespace pontil
