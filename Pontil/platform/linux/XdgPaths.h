#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Pontil/platform/Paths.h"

namespace pontil {

// The XDG base folders: $XDG_DATA_HOME/Pontil, $XDG_CACHE_HOME/Pontil and
// the XDG download folder, each with its documented fallback under $HOME
// when the variable is unset or not absolute; the phone-files folder by the
// rule the file-system program shares. Read at every call; any thread.
class XdgPaths final : public Paths {
  public:
    using Environment = std::function<std::optional<std::string>(std::string_view)>;

    // `environment` answers a variable's value (the process environment by
    // default).
    explicit XdgPaths(Environment environment = processEnvironment);

    std::filesystem::path applicationSupport() const override;
    // The checked cache folder (useCheckedFolder), never the one the
    // environment names unchecked: without one, /dev/null, where nothing can
    // be made, by anyone, so the run keeps no cache.
    std::filesystem::path caches() const override;
    // The cache folder as the environment names it, for the check at start.
    std::filesystem::path uncheckedCaches() const;
    std::filesystem::path downloads() const override;
    std::filesystem::path phoneFiles() const override;
    std::string shownToUser(std::string text) const override { return shown(std::move(text)); }

    static std::optional<std::string> processEnvironment(std::string_view name);

    // From now on, in this process, the folder `spelt` names is `checked`
    // (a held descriptor's name, InstanceLock::folder()): every file under
    // it is then found in the folder that was checked, whatever `spelt`
    // names later. Called once at start, before other threads run.
    static void useCheckedFolder(const std::filesystem::path& spelt,
                                 const std::filesystem::path& checked);
    // `text` with each checked folder's name put back as the user knows it
    // (the spelt path), for what the user reads: logs, notices.
    static std::string shown(std::string text);

    // applicationSupport() by `environment` alone, for the programs that read
    // the application's files without linking its platform layer (the widget
    // and the send-to command).
    static std::filesystem::path applicationSupport(const Environment& environment) {
        auto data = environment("XDG_DATA_HOME");
        if (data && !data->empty() && data->front() == '/')
            return std::filesystem::path(*data) / "Pontil";
        auto home = environment("HOME");
        return std::filesystem::path(home && !home->empty() ? *home : "/") / ".local/share" /
               "Pontil";
    }

  private:
    // `folder`, or the checked folder that stands for it.
    static std::filesystem::path checked(const std::filesystem::path& folder);
    // The checked folder that stands for `folder`, if one does.
    static std::optional<std::filesystem::path> checkedOnly(const std::filesystem::path& folder);
    std::filesystem::path home() const;
    // The variable when it holds an absolute path, else `fallback` under home.
    std::filesystem::path base(std::string_view variable, std::string_view fallback) const;

    Environment environment_;
};

}  // namespace pontil
