#include "Pontil/media/PhotoViewerLook.h"

#include <algorithm>

namespace pontil {

PhotoViewerLook::Preview PhotoViewerLook::preview(const PhotosStore& store,
                                                  const PhonePhoto& photo) {
    if (store.previews->contains(photo.id))
        return photo.isVideo() ? Preview::video : Preview::image;
    return store.failedPreviews->contains(photo.id) ? Preview::failed : Preview::waiting;
}

std::string PhotoViewerLook::notice(Preview state, const PhonePhoto& photo) {
    const std::string kind = photo.isVideo() ? "video" : "photo";
    switch (state) {
        case Preview::waiting:
            return "Loading " + kind + "…";
        case Preview::failed:
            return "Couldn't get this " + kind + " from your phone";
        default:
            return "";
    }
}

double PhotoViewerLook::thumbnailBlur(Preview state) {
    return state == Preview::waiting ? 6 : 0;
}

bool PhotoViewerLook::canDownload(const PhotosStore& store, const PhonePhoto& photo) {
    return *store.hasPhone && !store.downloading->contains(photo.id);
}

bool PhotoViewerLook::downloadRunning(const PhotosStore& store, const PhonePhoto& photo) {
    return store.downloading->contains(photo.id);
}

void PhotoViewerLook::download(PhotosStore& store, const PhonePhoto& photo) {
    if (canDownload(store, photo)) store.download({photo.id});
}

bool PhotoViewerLook::canStep(const PhotosStore& store, int by) {
    return *store.viewing && store.neighbour(**store.viewing, by).has_value();
}

void PhotoViewerLook::step(PhotosStore& store, int by) {
    if (!*store.viewing) return;
    if (auto next = store.neighbour(**store.viewing, by)) store.open(next->id);
}

void PhotoViewerLook::close(PhotosStore& store) {
    store.viewing = std::nullopt;
}

void PhotoViewerLook::retry(PhotosStore& store, const PhonePhoto& photo) {
    store.retryPreview(photo.id);
}

std::string PhotoViewerLook::dateText(const PhonePhoto& photo, const PhotoCalendar& calendar) {
    return calendar.longText(photo.date);
}

void ZoomPan::pinchChanged(double magnification) {
    zoom = std::clamp(magnification * baseZoom, kLeast, kMost);
}

void ZoomPan::pinchEnded() {
    baseZoom = zoom;
    if (zoom == kLeast) centre();
}

void ZoomPan::dragChanged(double dx, double dy) {
    if (zoom <= kLeast) return;
    x = baseX + dx;
    y = baseY + dy;
}

void ZoomPan::dragEnded() {
    baseX = x;
    baseY = y;
}

void ZoomPan::doubleClick() {
    zoom = zoom > kLeast ? kLeast : kDoubleClick;
    baseZoom = zoom;
    if (zoom == kLeast) centre();
}

void ZoomPan::centre() {
    x = y = baseX = baseY = 0;
}

}  // namespace pontil
