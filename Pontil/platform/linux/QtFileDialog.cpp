#include "Pontil/platform/linux/QtFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>

namespace pontil {

namespace {

// The first of the folders the user has, else home. A user folder set to
// home itself (xdg-user-dirs' way of turning one off) does not count.
QString firstUserFolder(const std::vector<FileDialog::UserFolder>& folders) {
    const QString home = QDir::homePath();
    for (const auto folder : folders) {
        const auto location =
            folder == FileDialog::UserFolder::videos  ? QStandardPaths::MoviesLocation
            : folder == FileDialog::UserFolder::music ? QStandardPaths::MusicLocation
                                                      : QStandardPaths::PicturesLocation;
        const QString path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty() && QDir(path) != QDir(home) && QFileInfo(path).isDir()) return path;
    }
    return home;
}

}  // namespace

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
    dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(QString::fromStdString(form.kinds),
                                                        patterns.join(QLatin1Char(' '))));
    // Opened from the tray the program's folder is /, where no one keeps media.
    dialog->setDirectory(firstUserFolder(form.openIn));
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
