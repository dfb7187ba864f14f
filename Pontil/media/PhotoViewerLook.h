#pragma once

#include <cstdint>
#include <string>

#include "Pontil/media/PhotosStore.h"

namespace pontil {

// What the photo viewer decides for the viewed photo: which preview shows,
// the waiting and failure notices, the top bar's date and Download button,
// stepping and its keys, and "Try again". Stateless; main thread.
class PhotoViewerLook {
  public:
    enum class Preview { waiting, failed, image, video };

    static Preview preview(const PhotosStore& store, const PhonePhoto& photo);
    // "Loading photo…", "Loading video…", "Couldn't get this photo from
    // your phone", …; "" once ready.
    static std::string notice(Preview state, const PhonePhoto& photo);
    // The thumbnail behind the notice is blurred only while waiting.
    static double thumbnailBlur(Preview state);

    static bool canDownload(const PhotosStore& store, const PhonePhoto& photo);
    static bool downloadRunning(const PhotosStore& store, const PhonePhoto& photo);
    static void download(PhotosStore& store, const PhonePhoto& photo);
    // Whether there is a photo `by` places (−1, +1) from the viewed one.
    static bool canStep(const PhotosStore& store, int by);
    static void step(PhotosStore& store, int by);
    static void close(PhotosStore& store);
    static void retry(PhotosStore& store, const PhonePhoto& photo);
    // The long date and short time in the user's locale and zone.
    static std::string dateText(const PhonePhoto& photo, const PhotoCalendar& calendar);
};

// The image's zoom and pan: a pinch scales from where it began, within 1 to
// 6; a drag moves the image only while zoomed in; a double click goes to
// 2.5 or back to 1, where the image is centred again. Fresh for every photo.
struct ZoomPan {
    static constexpr double kLeast = 1.0, kMost = 6.0, kDoubleClick = 2.5;

    double zoom = 1.0, baseZoom = 1.0;
    double x = 0, y = 0, baseX = 0, baseY = 0;

    void pinchChanged(double magnification);
    void pinchEnded();
    void dragChanged(double dx, double dy);
    void dragEnded();
    void doubleClick();

  private:
    void centre();
};

}  // namespace pontil
