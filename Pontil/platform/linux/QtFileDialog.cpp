#include "Pontil/platform/linux/QtFileDialog.h"

#include <QFileDialog>
#include <QMimeDatabase>
#include <QSet>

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

void QtFileDialog::chooseFile(const OneFile& form, ChosenOne chosen) {
    QStringList patterns;
    QSet<QString> seen;
    for (const auto& family : form.types) {
        const QString prefix = QString::fromStdString(family).chopped(1);  // "image/"
        for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
            if (!type.name().startsWith(prefix)) continue;
            for (const QString& glob : type.globPatterns())
                if (!seen.contains(glob)) {
                    seen.insert(glob);
                    patterns << glob;
                }
        }
    }
    auto* dialog = new QFileDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(form.prompt));
    dialog->setWindowTitle(QString::fromStdString(form.message));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString& file) {
                         if (chosen && !file.isEmpty()) chosen(file.toStdString());
                     });
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace pontil
