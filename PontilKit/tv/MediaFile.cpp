#include "PontilKit/tv/MediaFile.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

namespace pontil {

MediaFile::MediaFile(std::filesystem::path path, std::string mime)
    : path_(std::move(path)), mime_(std::move(mime)) {
    std::error_code error;
    auto size = std::filesystem::file_size(path_, error);
    if (!error) size_ = int64_t(size);
}

std::string MediaFile::name() const {
    return path_.filename().string();
}

int MediaFile::open() const {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path_.string());
    return fd;
}

}  // namespace pontil
