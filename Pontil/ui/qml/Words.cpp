#include "Pontil/ui/qml/Words.h"

#include "Pontil/ui/DesktopWords.h"

namespace pontil {

QStringList Words::keyCaps(const QString& symbol) const {
    QStringList caps;
    for (const auto& cap : DesktopWords::keyCaps(symbol.toStdString()))
        caps << QString::fromStdString(cap);
    return caps;
}

}  // namespace pontil
