#include "Pontil/screen/RemoteDesktopFeed.h"

#include <jpeglib.h>
#include <pthread.h>

#include <csetjmp>
#include <cstdio>

namespace pontil {

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

void leaveDecoding(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::longjmp(errors->escape, 1);
}

void stayQuiet(j_common_ptr, int) {}

// Decodes into `out` (already sized by the header); false on a broken
// picture. Kept free of C++ objects with destructors: the library's errors
// leave it by longjmp.
bool readJpeg(jpeg_decompress_struct& info, JpegErrors& errors, std::span<const uint8_t> jpeg,
              Picture* out, int maxSide) {
    if (setjmp(errors.escape)) return false;
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    // Sizes from the network are checked before anything is allocated.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > unsigned(maxSide) ||
        info.image_height > unsigned(maxSide))
        return false;
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    out->width = int(info.output_width);
    out->height = int(info.output_height);
    out->stride = out->width * 4;
    out->bgra.resize(size_t(out->stride) * size_t(out->height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out->bgra.data() + size_t(info.output_scanline) * size_t(out->stride);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

RemoteDesktopFeed::RemoteDesktopFeed() {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "remote-desktop");
        run();
    });
}

RemoteDesktopFeed::~RemoteDesktopFeed() {
    {
        std::lock_guard guard(lock_);
        closing_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RemoteDesktopFeed::push(std::vector<uint8_t> jpeg) {
    bool wasBusy;
    {
        std::lock_guard guard(lock_);
        waiting_ = std::move(jpeg);
        wasBusy = busy_;
        busy_ = true;
    }
    if (!wasBusy) wake_.notify_one();
}

void RemoteDesktopFeed::run() {
    for (;;) {
        std::vector<uint8_t> next;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return closing_ || waiting_; });
            if (closing_) return;
            next = std::move(*waiting_);
            waiting_.reset();
        }
        auto picture = decode(next);
        if (picture && onPicture) onPicture(std::move(picture));
        std::lock_guard guard(lock_);
        if (!waiting_) busy_ = false;
    }
}

std::shared_ptr<const Picture> RemoteDesktopFeed::decode(std::span<const uint8_t> jpeg) {
    if (jpeg.empty()) return nullptr;
    auto picture = std::make_shared<Picture>();
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveDecoding;
    errors.manager.emit_message = stayQuiet;
    jpeg_create_decompress(&info);
    bool ok = readJpeg(info, errors, jpeg, picture.get(), kMaxSide);
    jpeg_destroy_decompress(&info);
    if (!ok) return nullptr;
    return picture;
}

}  // namespace pontil
