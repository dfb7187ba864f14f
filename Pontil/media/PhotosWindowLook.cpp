#include "Pontil/media/PhotosWindowLook.h"

#include <algorithm>
#include <cmath>

namespace pontil {

std::string PhotosWindowLook::emptyText(const PhotosStore& store) {
    if (!*store.hasPhone) return "Connect your phone to see its photos";
    return *store.loading ? "Loading your photos…"
                          : "No photos yet. Allow photo access in Pontil on your phone.";
}

Lucide PhotosWindowLook::emptyIcon(const PhotosStore& store) {
    return *store.hasPhone ? Lucide::images : Lucide::unplug;
}

std::string PhotosWindowLook::subtitle(const PhotosStore& store) {
    if (!store.selection->empty()) return std::to_string(store.selection->size()) + " selected";
    if (store.photos->empty()) return "";
    return std::to_string(store.photos->size()) + (*store.more ? "+" : "") + " items";
}

PhotosWindowLook::Columns PhotosWindowLook::columns(double available, double size) {
    size = std::clamp(size, kSmallest, kLargest);
    const double widest = size * 1.4;
    int count = std::max(1, int(std::floor((available + kSpacing) / (size + kSpacing))));
    double width = (available - kSpacing * (count - 1)) / count;
    // Too narrow for one column of the least size: one column of that size.
    return {count, std::clamp(width, size, widest)};
}

std::vector<PhotosWindowLook::Row> PhotosWindowLook::rows(
    const std::vector<PhotosStore::Month>& months, int columns) {
    columns = std::max(1, columns);
    std::vector<Row> all;
    for (size_t m = 0; m < months.size(); ++m) {
        const auto& month = months[m];
        for (size_t i = 0; i < month.photos.size(); i += size_t(columns)) {
            Row row{m, {}};
            for (size_t j = i; j < std::min(month.photos.size(), i + size_t(columns)); ++j)
                row.places.push_back(month.first + j);
            all.push_back(std::move(row));
        }
    }
    return all;
}

std::optional<PhotosWindowLook::Spot> PhotosWindowLook::beside(const std::vector<Row>& rows,
                                                               std::optional<size_t> place,
                                                               int across, int down) {
    if (rows.empty() || rows.front().places.empty()) return std::nullopt;
    size_t row = 0, column = 0;
    bool found = false;
    for (size_t r = 0; r < rows.size() && place && !found; ++r)
        for (size_t c = 0; c < rows[r].places.size() && !found; ++c)
            if (rows[r].places[c] == *place) {
                row = r;
                column = c;
                found = true;
            }
    if (!found) return Spot{0, rows.front().places.front()};
    if (down != 0) {
        if ((down < 0 && row == 0) || (down > 0 && row + 1 >= rows.size())) return std::nullopt;
        row = down < 0 ? row - 1 : row + 1;
        column = std::min(column, rows[row].places.size() - 1);
    } else if (across < 0) {
        if (column > 0) {
            --column;
        } else {
            if (row == 0) return std::nullopt;
            --row;
            column = rows[row].places.size() - 1;
        }
    } else if (across > 0) {
        if (column + 1 < rows[row].places.size()) {
            ++column;
        } else {
            if (row + 1 >= rows.size()) return std::nullopt;
            ++row;
            column = 0;
        }
    }
    return Spot{row, rows[row].places[column]};
}

std::set<int64_t> PhotosWindowLook::toggle(const std::set<int64_t>& selection, int64_t id,
                                           bool adding) {
    if (adding) {
        auto changed = selection;
        if (!changed.erase(id)) changed.insert(id);
        return changed;
    }
    if (selection == std::set<int64_t>{id}) return {};
    return {id};
}

void PhotosWindowLook::click(PhotosStore& store, int64_t id, bool adding) {
    store.selection = toggle(*store.selection, id, adding);
}

bool PhotosWindowLook::canView(const PhotosStore& store) {
    return store.selection->size() == 1 && !*store.viewing;
}

bool PhotosWindowLook::canRefresh(const PhotosStore& store) {
    return *store.hasPhone;
}

bool PhotosWindowLook::canDownload(const PhotosStore& store) {
    return !store.selection->empty() && *store.hasPhone;
}

void PhotosWindowLook::view(PhotosStore& store) {
    if (canView(store)) store.open(*store.selection->begin());
}

void PhotosWindowLook::refresh(PhotosStore& store) {
    if (!canRefresh(store)) return;
    store.reset();
    store.loadMore();
}

void PhotosWindowLook::shown(PhotosStore& store) {
    if (store.photos->empty()) store.loadMore();
}

void PhotosWindowLook::tileShown(PhotosStore& store, size_t place) {
    const auto& all = *store.photos;
    if (place < all.size() && all[place].id == all.back().id) store.loadMore();
}

std::optional<Lucide> PhotosWindowLook::badge(bool selected, bool downloading) {
    if (downloading) return Lucide::arrowDownToLine;
    if (selected) return Lucide::check;
    return std::nullopt;
}

Lucide PhotosWindowLook::placeholderIcon(const PhonePhoto& photo) {
    return photo.isVideo() ? Lucide::video : Lucide::image;
}

std::string PhotosWindowLook::tileTip(const PhonePhoto& photo, const PhotoCalendar& calendar) {
    return photo.name + "\n" + calendar.shortText(photo.date);
}

}  // namespace pontil
