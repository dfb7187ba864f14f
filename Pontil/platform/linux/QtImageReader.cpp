#include "Pontil/platform/linux/QtImageReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <optional>

namespace pontil {

namespace {

bool decodesWithin(const std::vector<uint8_t>& bytes, std::optional<int64_t> maxPixels) {
    if (bytes.empty()) return false;
    auto data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(QtImageReader::kAllocationLimitMiB);
    if (maxPixels) {
        // The header's size is read without decoding the picture.
        QSize size = reader.size();
        if (!size.isValid() || int64_t(size.width()) * size.height() > *maxPixels) return false;
    }
    return !reader.read().isNull();
}

}  // namespace

bool QtImageReader::isImage(const std::vector<uint8_t>& bytes) const {
    return decodesWithin(bytes, std::nullopt);
}

bool QtImageReader::isImage(const std::vector<uint8_t>& bytes, int64_t maxPixels) const {
    return decodesWithin(bytes, maxPixels);
}

}  // namespace pontil
