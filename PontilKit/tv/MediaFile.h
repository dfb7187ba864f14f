#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "PontilKit/tv/MediaSource.h"

namespace pontil {

// A local file offered to a TV. The size is read once, when it is made, so a
// file that shrinks later ends its answers early instead of lying twice.
// Immutable after construction: any thread.
class MediaFile : public MediaSource {
  public:
    // The size is 0 when the file can't be read.
    MediaFile(std::filesystem::path path, std::string mime);

    std::string name() const override;
    std::string mime() const override { return mime_; }
    int64_t size() const override { return size_; }
    // The file system's error comes through unchanged, as std::system_error.
    int open() const override;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::string mime_;
    int64_t size_ = 0;
};

}  // namespace pontil
