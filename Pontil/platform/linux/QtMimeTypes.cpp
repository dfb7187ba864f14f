#include "Pontil/platform/linux/QtMimeTypes.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <algorithm>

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

std::vector<std::string> QtMimeTypes::declaredForExtension(std::string_view extension) const {
    auto out = forExtension(extension);
    if (out.empty()) return {};
    out.resize(1);
    QMimeDatabase database;
    auto name = QStringLiteral("file.") +
                QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
    for (const auto& type : database.mimeTypesForFileName(name)) {
        auto typeName = type.name().toStdString();
        if (std::find(out.begin(), out.end(), typeName) == out.end()) out.push_back(typeName);
    }
    return out;
}

}  // namespace pontil
