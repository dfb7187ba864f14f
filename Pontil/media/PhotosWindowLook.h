#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Pontil/media/PhotosStore.h"
#include "Pontil/ui/Lucide.h"

namespace pontil {

// What the photos window decides: the empty state, the subtitle, the
// grid's columns and rows, the tiles' marks and tooltips, the toolbar's
// enabling, a click's selection, and when a page is asked for.
// Stateless; main thread (it reads the store).
class PhotosWindowLook {
  public:
    static constexpr double kSmallest = 88, kLargest = 220, kStartSize = 132;
    static constexpr double kSpacing = 4, kSidePadding = 12;

    static std::string emptyText(const PhotosStore& store);
    // `images` with a phone, `unplug` without.
    static Lucide emptyIcon(const PhotosStore& store);
    static std::string subtitle(const PhotosStore& store);

    struct Columns {
        int count = 1;
        double width = 0;
        friend bool operator==(const Columns&, const Columns&) = default;
    };
    // As many columns as fit in `available` points, each `size` to
    // `size` × 1.4 wide, kSpacing apart.
    static Columns columns(double available, double size);

    // One row of the grid: the month's place among `months` and the places
    // in `PhotosStore::photos` of its tiles. Tiles are known by (place, id),
    // since a page may repeat an id.
    struct Row {
        size_t month = 0;
        std::vector<size_t> places;
        friend bool operator==(const Row&, const Row&) = default;
    };
    static std::vector<Row> rows(const std::vector<PhotosStore::Month>& months, int columns);

    // Where an arrow key goes from the tile at `place`: the tile before or
    // after it in the grid's order (`across` -1 or +1), or the tile in the
    // same column of the row above or below (`down` -1 or +1), the last of
    // a shorter row. From a place the grid does not show, the first tile.
    // None past the grid's edges.
    struct Spot {
        size_t row = 0;
        size_t place = 0;
        friend bool operator==(const Spot&, const Spot&) = default;
    };
    static std::optional<Spot> beside(const std::vector<Row>& rows, std::optional<size_t> place,
                                      int across, int down);

    // A single click: with Ctrl or Shift (`adding`) one tile joins or
    // leaves the selection; otherwise the tile becomes the only one, or
    // nothing when it already was.
    static std::set<int64_t> toggle(const std::set<int64_t>& selection, int64_t id, bool adding);
    static void click(PhotosStore& store, int64_t id, bool adding);

    static bool canView(const PhotosStore& store);
    static bool canRefresh(const PhotosStore& store);
    static bool canDownload(const PhotosStore& store);
    // View or Space: the single selected photo opens.
    static void view(PhotosStore& store);
    // Refresh: from the newest photo again.
    static void refresh(PhotosStore& store);
    // The window came on screen.
    static void shown(PhotosStore& store);
    // The tile at `place` came on screen: the last one asks for a page.
    static void tileShown(PhotosStore& store, size_t place);

    // The corner badge: `arrowDownToLine` while downloading, else `check`
    // while selected, else none.
    static std::optional<Lucide> badge(bool selected, bool downloading);
    // The icon of a tile without a thumbnail.
    static Lucide placeholderIcon(const PhonePhoto& photo);
    // The name, a line break, the abbreviated date and short time.
    static std::string tileTip(const PhonePhoto& photo, const PhotoCalendar& calendar);
};

}  // namespace pontil
