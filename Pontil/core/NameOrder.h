#pragma once

#include <functional>
#include <string>

namespace pontil {

// The file manager's order of names: the locale's collation with runs of
// digits compared as numbers ("…9" before "…10"). `localeName` "" is the
// user's own locale. Without a collator it falls back to byte order. The
// comparison is safe to copy; any thread, one copy per thread.
std::function<bool(const std::string&, const std::string&)> nameOrder(
    const std::string& localeName);

}  // namespace pontil
