#include "Pontil/platform/linux/QtImageReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace pontil {

bool QtImageReader::isImage(const std::vector<uint8_t>& bytes) const {
    if (bytes.empty()) return false;
    auto data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMiB);
    return !reader.read().isNull();
}

}  // namespace pontil
