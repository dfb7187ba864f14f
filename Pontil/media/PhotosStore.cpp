#include "Pontil/media/PhotosStore.h"

#include <algorithm>

#include "PontilKit/base/TextTools.h"

namespace pontil {

PhotosStore::PhotosStore(std::shared_ptr<ImageReader> images,
                         std::shared_ptr<const PhotoCalendar> calendar)
    : images_(std::move(images)),
      calendar_(calendar ? std::move(calendar) : PhotoCalendar::user()) {}

void PhotosStore::attach(const std::string& phone) {
    hasPhone = true;
    if (deviceId == phone) return;
    deviceId = phone;
    reset();
}

void PhotosStore::detach(const std::string& phone) {
    if (!from(phone)) return;
    hasPhone = false;
    loading = false;
    if (requestedPreviews.empty()) return;
    auto failed = *failedPreviews;
    failed.insert(requestedPreviews.begin(), requestedPreviews.end());
    requestedPreviews.clear();
    failedPreviews = std::move(failed);
}

PhotosStore::Thumbnail PhotosStore::checkedThumbnail(const std::string& base64) const {
    if (!images_) return nullptr;
    auto bytes = text::strictBase64(base64);
    if (!bytes || !images_->isImage(*bytes, kMaxThumbnailPixels)) return nullptr;
    return std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
}

void PhotosStore::ingest(const Photos::Page& page, const std::string& device) {
    if (!from(device)) return;
    std::set<int64_t> held;
    for (const auto& photo : *photos) held.insert(photo.id);
    std::vector<PhonePhoto> fresh;
    for (const auto& photo : page.photos)
        if (!held.contains(photo.id)) fresh.push_back(photo);

    if (std::any_of(fresh.begin(), fresh.end(), [](const auto& p) { return p.thumbnail; })) {
        auto decoded = *thumbnails;
        for (const auto& photo : fresh)
            if (photo.thumbnail)
                if (auto thumbnail = checkedThumbnail(*photo.thumbnail))
                    decoded[photo.id] = std::move(thumbnail);
        thumbnails = std::move(decoded);
    }
    // The text is decoded once; the list keeps only the picture's place.
    for (auto& photo : fresh) photo.thumbnail.reset();
    if (!fresh.empty()) {
        auto all = *photos;
        all.insert(all.end(), fresh.begin(), fresh.end());
        photos = std::move(all);
    }
    more = page.more && !fresh.empty();
    loading = false;
}

void PhotosStore::ingestPreview(int64_t photoId, const std::optional<std::filesystem::path>& file,
                                const std::string& device) {
    if (!from(device)) return;
    requestedPreviews.erase(photoId);
    if (!file) {
        auto failed = *failedPreviews;
        failed.insert(photoId);
        failedPreviews = std::move(failed);
        return;
    }
    auto stored = *previews;
    stored[photoId] = *file;
    previews = std::move(stored);
}

void PhotosStore::loadMore() {
    if (!*hasPhone || !*more || *loading) return;
    std::optional<int64_t> before;
    if (!photos->empty()) before = photos->back().date;
    bool sent = send && send(Photos::request(before, Photos::page()));
    // Not sent: the next trigger tries again.
    loading = sent;
}

void PhotosStore::open(int64_t photoId) {
    viewing = photoId;
    selection = std::set<int64_t>{photoId};
    fetchPreview(photoId);
    // The next photo is usually looked at next; a video is too large to
    // fetch on a guess.
    if (auto next = neighbour(photoId, 1); next && !next->isVideo()) fetchPreview(next->id);
    const auto& all = *photos;
    auto at = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.id == photoId; });
    if (at != all.end() && size_t(at - all.begin()) + 5 >= all.size()) loadMore();
}

void PhotosStore::fetchPreview(int64_t photoId) {
    if (previews->contains(photoId) || failedPreviews->contains(photoId) ||
        requestedPreviews.contains(photoId))
        return;
    if (send && send(Photos::download(photoId, true))) {
        requestedPreviews.insert(photoId);
        return;
    }
    auto failed = *failedPreviews;
    failed.insert(photoId);
    failedPreviews = std::move(failed);
}

void PhotosStore::retryPreview(int64_t photoId) {
    requestedPreviews.erase(photoId);
    if (failedPreviews->contains(photoId)) {
        auto failed = *failedPreviews;
        failed.erase(photoId);
        failedPreviews = std::move(failed);
    }
    fetchPreview(photoId);
}

std::optional<PhonePhoto> PhotosStore::neighbour(int64_t photoId, int offset) const {
    const auto& all = *photos;
    auto at = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.id == photoId; });
    if (at == all.end()) return std::nullopt;
    auto place = (at - all.begin()) + offset;
    if (place < 0 || place >= std::ssize(all)) return std::nullopt;
    return all[size_t(place)];
}

void PhotosStore::download(const std::set<int64_t>& photoIds) {
    auto asked = *downloading;
    bool changed = false;
    for (int64_t id : photoIds) {  // ascending
        if (asked.contains(id)) continue;
        if (send && send(Photos::download(id, false))) {
            asked.insert(id);
            changed = true;
        }
    }
    if (changed) downloading = std::move(asked);
}

void PhotosStore::reset() {
    photos = std::vector<PhonePhoto>{};
    thumbnails = std::map<int64_t, Thumbnail>{};
    selection = std::set<int64_t>{};
    downloading = std::set<int64_t>{};
    previews = std::map<int64_t, std::filesystem::path>{};
    failedPreviews = std::set<int64_t>{};
    requestedPreviews.clear();
    viewing = std::nullopt;
    more = true;
    loading = false;
}

std::vector<PhotosStore::Month> PhotosStore::months() const {
    std::vector<Month> groups;
    std::string key;
    const auto& all = *photos;
    for (size_t i = 0; i < all.size(); ++i) {
        auto month = calendar_->monthOf(all[i].date);
        auto photoKey = std::to_string(month.year) + "-" + std::to_string(month.month);
        if (groups.empty() || photoKey != key) {
            groups.push_back(Month{photoKey, calendar_->monthTitle(all[i].date), {}, i});
            key = photoKey;
        }
        groups.back().photos.push_back(all[i]);
    }
    return groups;
}

std::optional<PhonePhoto> PhotosStore::viewed() const {
    if (!*viewing) return std::nullopt;
    for (const auto& photo : *photos)
        if (photo.id == **viewing) return photo;
    return std::nullopt;
}

}  // namespace pontil
