#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pontil {

// The desktop's general clipboard. Main thread only.
class Pasteboard {
  public:
    virtual ~Pasteboard() = default;

    // Moves on at every change of the clipboard's owner or content, this
    // program's own writes included, so a reader can tell a new copy from
    // one it has seen (or made).
    virtual int64_t changeCount() const = 0;
    // Calls `changed` on the main thread, from then on, whenever the change
    // count has moved (this program's writes included, possibly while the
    // write is still running), and returns true; false when the clipboard
    // cannot tell of its changes and a reader has to look at the count.
    virtual bool watchChanges(std::function<void()> changed) {
        (void)changed;
        return false;
    }

    // Clears the clipboard and puts `text` on it as plain text.
    virtual void setString(const std::string& text) = 0;
    // The clipboard's plain text; none when it holds no text.
    virtual std::optional<std::string> string() const = 0;

    // The local files the clipboard names, in its order; folders and other
    // addresses are left out.
    virtual std::vector<std::filesystem::path> files() const = 0;
    // The clipboard's picture as PNG: PNG bytes as they are, else a TIFF
    // made PNG when it decodes; none otherwise.
    virtual std::optional<std::vector<uint8_t>> png() const = 0;

    // Clears the clipboard and names `file` on it, as the file manager's
    // copy does.
    virtual void setFile(const std::filesystem::path& file) = 0;
    // Clears the clipboard and puts the picture in `file` on it with the
    // file's name; false, the clipboard untouched, when no picture decodes
    // from the file.
    virtual bool setPicture(const std::filesystem::path& file) = 0;
};

}  // namespace pontil
