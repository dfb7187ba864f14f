#include "Pontil/platform/linux/QtPasteboard.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QUrl>

#include "PontilKit/base/BoundedFile.h"

namespace pontil {

namespace {

QClipboard* systemClipboard() {
    return QGuiApplication::clipboard();
}

QImage decodePicture(QIODevice& device) {
    QImageReader reader(&device);
    reader.setAllocationLimit(QtPasteboard::kAllocationLimitMiB);
    return reader.read();
}

// The file's URL as the clipboard carries it, also in the form GNOME-style
// file managers paste from.
void nameFile(QMimeData& data, const std::filesystem::path& file) {
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    data.setUrls({url});
    data.setData(QStringLiteral("x-special/gnome-copied-files"),
                 QByteArray("copy\n") + url.toEncoded());
}

bool startsAsPng(const QByteArray& bytes) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    return bytes.startsWith(QByteArray(kSignature, 8));
}

}  // namespace

QtPasteboard::QtPasteboard() : listener_(std::make_unique<QObject>()) {
    if (auto* clipboard = systemClipboard())
        QObject::connect(clipboard, &QClipboard::changed, listener_.get(),
                         [this](QClipboard::Mode mode) {
                             if (mode != QClipboard::Clipboard) return;
                             ++count_;
                             // A copy: a watcher may add another while it runs.
                             auto watchers = watchers_;
                             for (const auto& watcher : watchers) watcher();
                         });
}

QtPasteboard::~QtPasteboard() = default;

int64_t QtPasteboard::changeCount() const {
    return count_;
}

bool QtPasteboard::watchChanges(std::function<void()> changed) {
    if (!systemClipboard()) return false;
    watchers_.push_back(std::move(changed));
    return true;
}

void QtPasteboard::setString(const std::string& text) {
    auto* clipboard = systemClipboard();
    if (!clipboard) return;
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

std::optional<std::string> QtPasteboard::string() const {
    auto* clipboard = systemClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

std::vector<std::filesystem::path> QtPasteboard::files() const {
    auto* clipboard = systemClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        QString path = url.toLocalFile();
        if (path.isEmpty() || QFileInfo(path).isDir()) continue;
        files.emplace_back(path.toStdString());
    }
    return files;
}

std::optional<std::vector<uint8_t>> QtPasteboard::png() const {
    auto* clipboard = systemClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data) return std::nullopt;
    if (data->hasFormat(QStringLiteral("image/png"))) {
        QByteArray bytes = data->data(QStringLiteral("image/png"));
        if (!bytes.isEmpty()) return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    if (!data->hasFormat(QStringLiteral("image/tiff"))) return std::nullopt;
    QByteArray tiff = data->data(QStringLiteral("image/tiff"));
    QBuffer in(&tiff);
    in.open(QIODevice::ReadOnly);
    QImage image = decodePicture(in);
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG")) return std::nullopt;
    return std::vector<uint8_t>(png.begin(), png.end());
}

void QtPasteboard::setFile(const std::filesystem::path& file) {
    auto* clipboard = systemClipboard();
    if (!clipboard) return;
    auto* data = new QMimeData;
    nameFile(*data, file);
    clipboard->clear();
    clipboard->setMimeData(data);
}

bool QtPasteboard::setPicture(const std::filesystem::path& file) {
    auto* clipboard = systemClipboard();
    if (!clipboard) return false;
    // Never more than a picture the decoder would take.
    auto read = BoundedFile::read(file, size_t(kAllocationLimitMiB) << 20);
    if (!read.whole()) return false;
    QByteArray bytes(read.text.data(), qsizetype(read.text.size()));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QImage image = decodePicture(in);
    if (image.isNull()) return false;
    auto* data = new QMimeData;
    // A PNG goes out byte for byte; other pictures as Qt encodes them.
    if (startsAsPng(bytes))
        data->setData(QStringLiteral("image/png"), bytes);
    else
        data->setImageData(image);
    nameFile(*data, file);
    clipboard->clear();
    clipboard->setMimeData(data);
    return true;
}

}  // namespace pontil
