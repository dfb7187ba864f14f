#include "Pontil/platform/linux/QtFileDialog.h"

#include <QFileDialog>

namespace pontil {

void QtFileDialog::chooseFiles(const std::string& prompt, const std::string& message,
                               Chosen chosen) {
    auto* dialog = new QFileDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    dialog->setWindowTitle(QString::fromStdString(message));
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [chosen = std::move(chosen)](const QStringList& files) {
                         std::vector<std::filesystem::path> paths;
                         for (const auto& file : files) paths.emplace_back(file.toStdString());
                         if (chosen) chosen(std::move(paths));
                     });
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace pontil
