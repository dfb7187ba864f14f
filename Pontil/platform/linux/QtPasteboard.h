#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "Pontil/platform/Pasteboard.h"

namespace pontil {

// The X11 clipboard (and the offscreen platform's) through Qt's application
// clipboard; not for Wayland, where a program in the background hears of no
// change. The change count moves at each change Qt reports for the
// clipboard, which it does for this program's own writes too, and on X11
// for other programs' copies as they happen (XFixes selection events), so
// the count is watched by that signal. Pictures read
// from other programs or files decode with an allocation limit. Main thread
// only, with a QGuiApplication running.
class QtPasteboard final : public Pasteboard {
  public:
    static constexpr int kAllocationLimitMiB = 256;

    QtPasteboard();
    ~QtPasteboard() override;

    int64_t changeCount() const override;
    // The count moves only at Qt's change signal, so watching that signal
    // misses nothing a look at the count would see.
    bool watchChanges(std::function<void()> changed) override;
    void setString(const std::string& text) override;
    std::optional<std::string> string() const override;
    std::vector<std::filesystem::path> files() const override;
    std::optional<std::vector<uint8_t>> png() const override;
    void setFile(const std::filesystem::path& file) override;
    bool setPicture(const std::filesystem::path& file) override;

  private:
    // Owns the connection to the clipboard's change signal.
    std::unique_ptr<QObject> listener_;
    int64_t count_ = 0;
    std::vector<std::function<void()>> watchers_;
};

}  // namespace pontil
