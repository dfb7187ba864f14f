#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Pontil/media/PhotoCalendar.h"
#include "Pontil/platform/ImageReader.h"
#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/Published.h"
#include "PontilKit/messages/Photos.h"

namespace pontil {

// The chosen phone's photo library as far as this computer has fetched it:
// the photos in the order the phone sent them (newest first), their checked
// thumbnails, the months they fall in, the window's selection, the photo in
// the viewer, the previews received and the photos asked for at full size.
// Pages 40 photos at a time, one request at most outstanding, each page
// continuing before the date of the last photo held; drops photos it holds
// already and stops when the phone says there is no more or a page brings
// nothing new. Full-size photos are only asked for: the phone sends them as
// ordinary shares, which land in Downloads.
// Main thread only.
class PhotosStore {
  public:
    // The encoded bytes of a thumbnail that decoded within the caps.
    using Thumbnail = std::shared_ptr<const std::vector<uint8_t>>;

    // Thumbnails larger than this (pixels) are skipped like broken ones.
    static constexpr int64_t kMaxThumbnailPixels = int64_t{1024} * 1024;

    struct Month {
        std::string id;  // "2024-3"
        std::string title;
        std::vector<PhonePhoto> photos;
        // Where the run starts in `photos`: one month's photos that are not
        // adjacent give two groups with one id, told apart by it.
        size_t first = 0;
    };

    // `images` checks the thumbnails (none: every thumbnail is skipped);
    // `calendar` dates the months (none: the user's).
    explicit PhotosStore(std::shared_ptr<ImageReader> images = nullptr,
                         std::shared_ptr<const PhotoCalendar> calendar = nullptr);
    virtual ~PhotosStore() = default;

    Published<std::vector<PhonePhoto>> photos;
    Published<std::map<int64_t, Thumbnail>> thumbnails;
    Published<bool> loading{false};
    Published<bool> more{true};
    Published<bool> hasPhone{false};
    Published<std::set<int64_t>> downloading;
    Published<std::set<int64_t>> selection;
    Published<std::optional<int64_t>> viewing;
    Published<std::map<int64_t, std::filesystem::path>> previews;
    Published<std::set<int64_t>> failedPreviews;

    // Preview requests sent and not yet answered.
    std::set<int64_t> requestedPreviews;
    // Sends to the chosen phone; true when the packet went out.
    std::function<bool(const NetworkPacket&)> send;
    std::optional<std::string> deviceId;

    // Binds the store to the phone (a new id empties it first).
    virtual void attach(const std::string& phone);
    // Only for the bound phone: no phone any more; outstanding previews fail.
    virtual void detach(const std::string& phone);
    virtual void ingest(const Photos::Page& page, const std::string& from);
    virtual void ingestPreview(int64_t photoId, const std::optional<std::filesystem::path>& file,
                               const std::string& from);
    void loadMore();
    void open(int64_t photoId);
    void fetchPreview(int64_t photoId);
    // The viewer's "Try again": the preview may be asked for once more.
    void retryPreview(int64_t photoId);
    // The photo `offset` places from the first one with the id.
    std::optional<PhonePhoto> neighbour(int64_t photoId, int offset) const;
    void download(const std::set<int64_t>& photoIds);
    void reset();

    std::vector<Month> months() const;
    std::optional<PhonePhoto> viewed() const;
    const PhotoCalendar& calendar() const { return *calendar_; }

  private:
    bool from(const std::string& device) const { return deviceId && *deviceId == device; }
    Thumbnail checkedThumbnail(const std::string& base64) const;

    const std::shared_ptr<ImageReader> images_;
    const std::shared_ptr<const PhotoCalendar> calendar_;
};

}  // namespace pontil
