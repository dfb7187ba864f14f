#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace pontil {

// The one way the programs read a file they keep or find in the user's
// folders (settings, records, entries, certificates): whole, or not at all.
// The open never waits (a FIFO there would hold it until a writer came),
// only a regular file is read, and never more than a set number of bytes,
// so nothing put in a file's place can hold a start up or fill memory.
// Nothing here throws but for memory itself.
//
// Any thread; each call is on its own.
struct BoundedFile {
    enum class Found {
        whole,       // `text` holds the whole file
        missing,     // nothing by that name (or a folder on the way is missing)
        unreadable,  // something is there that could not be read whole (a
                     // link to nothing among them)
    };
    // Whether a symbolic link at the path itself is followed.
    enum class Links { follow, refuse };
    // Whether the file must be the user's own (the effective user's): one of
    // another user's is unreadable.
    enum class Owner { anyone, user };

    Found found = Found::missing;
    std::string text;
    // Why it is unreadable: the system's words, "not a regular file" or
    // "larger than N bytes".
    std::string why;

    bool whole() const { return found == Found::whole; }
    bool unreadable() const { return found == Found::unreadable; }

    static BoundedFile read(const std::filesystem::path& file, size_t maxBytes,
                            Links links = Links::follow, Owner owner = Owner::anyone);
    // The whole text, or nothing when it is missing or unreadable.
    static std::optional<std::string> readText(const std::filesystem::path& file, size_t maxBytes,
                                               Links links = Links::follow,
                                               Owner owner = Owner::anyone);
};

}  // namespace pontil
