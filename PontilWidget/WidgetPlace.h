#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "PontilWidget/BatteryWidgetLayout.h"

namespace pontil {

// A box on the screens, in the desktop's pixels.
struct WidgetBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WidgetBox&) const = default;
};

// Where a family's widget stands: the top-left corner the user last dragged
// it to, kept in the widget's own settings file ("widget.json" beside the
// user's defaults, one key per family), or by default the family's half of
// a row of both in the middle of the primary screen, so the two never
// stack. The widget program writes the file, never the application, whose
// store would overwrite it. Plain values and the file; any thread.
struct WidgetPlace {
    struct Corner {
        int x = 0, y = 0;
        bool operator==(const Corner&) const = default;
    };

    // The family's place when none is stored, on `area` (a work area).
    static WidgetBox fallback(WidgetFamily family, const WidgetBox& area);
    // Where to show the widget: `stored` kept on the work area that holds
    // most of it (the nearest when none does) and moved just enough to lie
    // whole on it; the fallback on the first area without one. `areas` are
    // the screens' work areas now, the primary first, never empty. Without a
    // place of its own, a widget whose fallback would cover the other
    // family's kept place (`otherStored`) stands next to that one instead:
    // on its own side of the row, else below, above or on the far side, the
    // first that lies whole on that widget's work area.
    static WidgetBox restore(WidgetFamily family, std::optional<Corner> stored,
                             const std::vector<WidgetBox>& areas,
                             std::optional<Corner> otherStored = std::nullopt);

    // $XDG_CONFIG_HOME/Pontil/widget.json.
    static std::filesystem::path standardFile();
    // The family's stored corner; nothing when missing or not two integers
    // of a sane size.
    static std::optional<Corner> load(const std::filesystem::path& file, WidgetFamily family);
    // Stores the family's corner, leaving the other family's; whether it
    // reached the file. The file is read again each time, so a widget of
    // the other family that wrote it meanwhile keeps its place.
    static bool save(const std::filesystem::path& file, WidgetFamily family, Corner corner);

    static std::string_view key(WidgetFamily family);
    // Room between the two families' default places.
    static constexpr int kGap = 16;
};

}  // namespace pontil
