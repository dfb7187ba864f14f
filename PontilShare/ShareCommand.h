#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Pontil/share/ShareRequest.h"

namespace pontil {

// The send-to command's half without a display: what its command line
// shares, and gathering that into one hand-over record.
struct ShareCommand {
    // One thing shared, in command-line order.
    struct Item {
        enum class Kind { file, text, standardInput };
        Kind kind = Kind::file;
        // The file's path, the text (a web address travels as text), or the
        // name the data on standard input goes by.
        std::string value;
        friend bool operator==(const Item&, const Item&) = default;
    };

    // `[--text T]... [--url U]... [--stdin --name N] [FILE...]`, in any order;
    // "--" ends the options. Nothing, with `error` set, for a command line
    // that cannot be read.
    static std::optional<std::vector<Item>> parse(const std::vector<std::string>& arguments,
                                                  std::string* error = nullptr);
    static constexpr std::string_view kUsage =
        "Usage: pontil-share [--text TEXT]... [--url URL]... [--stdin --name NAME] [FILE...]\n"
        "Sends files, web addresses and texts to your devices with Pontil.\n";
};

// Gathers a share into "Attachments" of the inbox: every shared file gets a
// folder of its own, named by a new UUID, and lies there under its own name
// (the application takes only regular files from there), linked when it is
// the user's own on the same file system, else copied; data from standard
// input is written there under its cleaned name. First of all, folders
// there more than a day old are removed. One collection at a time.
class ShareCollector {
  public:
    using Clock = std::chrono::system_clock;
    static constexpr std::chrono::seconds kKeepFor{86400};

    explicit ShareCollector(std::filesystem::path inbox,
                            std::function<Clock::time_point()> now = Clock::now)
        : inbox_(std::move(inbox)), now_(std::move(now)) {}

    // Sweeps, then gathers the items in order. What cannot be kept is left
    // out and said in `skipped` (one line each).
    ShareRequest collect(const std::vector<ShareCommand::Item>& items, int standardInput,
                         std::vector<std::string>* skipped = nullptr) const;

    // Removes entries of Attachments created (birth time, else last
    // modified) more than kKeepFor ago; what cannot be read or removed stays
    // as it is.
    void sweepOldAttachments() const;

    // The kept file inside a new attachment folder; throws std::system_error
    // when the file is no regular file or cannot be linked or copied (the
    // new folder is removed again).
    std::filesystem::path keep(const std::filesystem::path& file) const;
    std::filesystem::path keepData(int fd, std::string_view name) const;

  private:
    // A new folder in Attachments, opened; `path` receives its path.
    int newFolder(std::filesystem::path& path) const;

    std::filesystem::path inbox_;
    std::function<Clock::time_point()> now_;
};

}  // namespace pontil
