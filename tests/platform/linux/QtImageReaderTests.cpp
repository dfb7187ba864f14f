#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "Pontil/platform/linux/QtImageReader.h"

namespace pontil {
namespace {

std::vector<uint8_t> png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xffffffff;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

void putBigEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// A small PNG whose header, with a valid checksum, claims a huge picture.
std::vector<uint8_t> claimingSize(uint32_t side) {
    auto bytes = png(4, 4);
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ... its CRC.
    putBigEndian(bytes, 16, side);
    putBigEndian(bytes, 20, side);
    putBigEndian(bytes, 29, crc32(bytes.data() + 12, 17));
    return bytes;
}

TEST(CallHandlingPhotoReader, OnlyImagesWithinTheLimit) {
    QtImageReader reader;
    auto small = png(8, 8);
    EXPECT_TRUE(reader.isImage(small));
    EXPECT_FALSE(reader.isImage({}));
    EXPECT_FALSE(reader.isImage({'h', 'e', 'l', 'l', 'o'}));
    // 20,000 x 20,000 pixels would take 1.6 GB.
    EXPECT_FALSE(reader.isImage(claimingSize(20000)));
}

// Phones' thumbnails and previews: a picture above the cap is refused from
// its header, even one that would decode within the memory limit.
TEST(PhotosStoreImageCap, RefusesPicturesAboveThePixelCap) {
    QtImageReader reader;
    EXPECT_TRUE(reader.isImage(png(64, 64), 64 * 64));
    EXPECT_FALSE(reader.isImage(png(65, 64), 64 * 64));
    EXPECT_FALSE(reader.isImage(claimingSize(3000), 1024 * 1024));
    EXPECT_FALSE(reader.isImage({'h', 'e', 'l', 'l', 'o'}, 1024 * 1024));
}

}  // namespace
}  // namespace pontil
