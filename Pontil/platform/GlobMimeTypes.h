#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Pontil/platform/MimeTypes.h"

namespace pontil {

// The shared-mime-info database without Qt, for programs that link no Qt
// (the phone-storage file system): the text files "globs2" (weighted file
// name patterns) and "subclasses" of each "mime" folder, read once. It picks
// a type as the database's rules (and Qt's reader) do: literal names, then
// the longest matching suffix (the name as written, then ignoring case), then
// other patterns; the highest weight, then the longest pattern, then the
// first name. Ancestors
// follow "subclasses", with the implicit ones: text types derive from
// text/plain, every file type from application/octet-stream.
//
// Immutable after construction; any thread.
class GlobMimeTypes final : public MimeTypes {
  public:
    // The "mime" folders under $XDG_DATA_HOME and $XDG_DATA_DIRS (or their
    // defaults), most important first.
    static std::vector<std::filesystem::path> systemFolders();

    explicit GlobMimeTypes(const std::vector<std::filesystem::path>& folders = systemFolders());

    std::vector<std::string> forExtension(std::string_view extension) const override;
    // The chosen type, then every other type with the pattern "*.<ext>"
    // (whatever its weight), in the database's order.
    std::vector<std::string> declaredForExtension(std::string_view extension) const override;

    // The type a file name matches; empty when none.
    std::string forFileName(std::string_view name) const;
    // The type followed by its ancestors, nearest first.
    std::vector<std::string> chain(const std::string& type) const;

  private:
    struct Glob {
        int weight = 50;
        std::string type;
        std::string pattern;
        bool caseSensitive = false;
    };

    void load(const std::filesystem::path& folder);
    std::vector<std::string> parents(const std::string& type) const;

    std::vector<Glob> literals_;
    std::vector<Glob> suffixes_;  // "*" and literal text; `pattern` holds the text
    std::vector<Glob> complex_;
    std::map<std::string, std::vector<std::string>> parents_;
};

}  // namespace pontil
