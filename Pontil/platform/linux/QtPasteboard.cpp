#include "Pontil/platform/linux/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace pontil {

void QtPasteboard::setString(const std::string& text) {
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

}  // namespace pontil
