#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pontil {

// The rule that turns a file name a peer sent into one that is safe to
// create inside a folder: every received or peer-named file goes through it.
// Stateless.
class SafeName {
  public:
    // Longest file name, in bytes, that Linux file systems take.
    static constexpr size_t maxNameBytes = 255;

    // The last path component (both "/" and "\" separate), without leading
    // dots, with control characters (NUL included) and broken UTF-8 replaced
    // by "_", cut to maxNameBytes on a character boundary keeping the
    // extension; "file" when nothing is left.
    static std::string fileName(std::string_view name);
};

}  // namespace pontil
