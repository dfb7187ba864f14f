#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pontil {

// The system's database of file types (shared-mime-info on Linux): what a
// file-name extension is declared as. Any thread.
class MimeTypes {
  public:
    virtual ~MimeTypes() = default;

    // The type declared for the extension (without its full stop, in any
    // case) followed by every type it derives from, nearest first; empty
    // when no type is declared for it.
    virtual std::vector<std::string> forExtension(std::string_view extension) const = 0;

    // Every type declared for the extension, the one forExtension gives
    // first: a few extensions are claimed by more than one type (".ts" is
    // a translation file and an MPEG transport stream), and a dialog that
    // lists one kind of file shows the name under each of them.
    virtual std::vector<std::string> declaredForExtension(std::string_view extension) const {
        auto chain = forExtension(extension);
        if (chain.empty()) return {};
        return {chain.front()};
    }
};

}  // namespace pontil
