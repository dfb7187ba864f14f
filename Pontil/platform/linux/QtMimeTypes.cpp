#include "Pontil/platform/linux/QtMimeTypes.h"

#include <QMimeDatabase>
#include <QMimeType>

namespace pontil {

std::vector<std::string> QtMimeTypes::forExtension(std::string_view extension) const {
    if (extension.empty()) return {};
    QMimeDatabase database;
    auto name = QStringLiteral("file.") +
                QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
    auto type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // The default type stands for "nothing declared".
    if (!type.isValid() || type.isDefault()) return {};
    std::vector<std::string> chain{type.name().toStdString()};
    for (const auto& parent : type.allAncestors()) chain.push_back(parent.toStdString());
    return chain;
}

}  // namespace pontil
