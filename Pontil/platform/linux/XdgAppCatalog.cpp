#include "Pontil/platform/linux/XdgAppCatalog.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdlib>
#include <sstream>

#include "PontilKit/base/BoundedFile.h"

namespace pontil {

namespace {

constexpr int kIconSize = 96;

// `Name` and `Icon` of the [Desktop Entry] group (untranslated keys only).
std::pair<std::string, std::string> entryFields(const std::filesystem::path& file) {
    // An entry is a few kilobytes, translations and all.
    std::istringstream in(BoundedFile::readText(file, 1024 * 1024).value_or(""));
    std::string line, name, icon;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        if (line.rfind("Name=", 0) == 0 && name.empty()) name = line.substr(5);
        if (line.rfind("Icon=", 0) == 0 && icon.empty()) icon = line.substr(5);
    }
    return {name, icon};
}

std::optional<std::vector<uint8_t>> encodePng(const QImage& drawn) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!drawn.save(&buffer, "PNG")) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

QImage canvas() {
    QImage out(kIconSize, kIconSize, QImage::Format_RGBA8888);
    out.fill(Qt::transparent);
    return out;
}

}  // namespace

XdgAppCatalog::XdgAppCatalog(std::vector<std::filesystem::path> dataFolders)
    : dataFolders_(std::move(dataFolders)) {}

std::vector<std::filesystem::path> XdgAppCatalog::standardDataFolders() {
    std::vector<std::filesystem::path> out;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome)
        out.emplace_back(dataHome);
    else if (home && *home)
        out.push_back(std::filesystem::path(home) / ".local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    std::string folder;
    while (std::getline(list, folder, ':'))
        if (!folder.empty()) out.emplace_back(folder);
    return out;
}

std::optional<AppCatalog::App> XdgAppCatalog::find(const std::string& id) {
    std::string base = id;
    if (base.size() > 8 && base.compare(base.size() - 8, 8, ".desktop") == 0)
        base.resize(base.size() - 8);
    // An id is a file name, never a path.
    if (base.empty() || base.find('/') != std::string::npos || base == "." || base == "..")
        return std::nullopt;
    for (const auto& folder : dataFolders_) {
        auto entry = folder / "applications" / (base + ".desktop");
        std::error_code error;
        if (!std::filesystem::is_regular_file(entry, error)) continue;
        auto [name, icon] = entryFields(entry);
        App app{name.empty() ? id : name, std::nullopt};
        if (icon.empty()) return app;
        if (auto file = iconFile(icon)) {
            app.png = png(*file);
        } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QIcon themed = QIcon::fromTheme(QString::fromStdString(icon));
            if (!themed.isNull()) {
                QImage drawn = canvas();
                QPainter painter(&drawn);
                themed.paint(&painter, QRect(0, 0, kIconSize, kIconSize));
                painter.end();
                app.png = encodePng(drawn);
            }
        }
        return app;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> XdgAppCatalog::iconFile(const std::string& icon) const {
    std::error_code error;
    if (icon.front() == '/')
        return std::filesystem::is_regular_file(icon, error) ? std::optional(icon) : std::nullopt;
    if (icon.find('/') != std::string::npos) return std::nullopt;
    static const char* sized[] = {"scalable", "512x512", "256x256", "128x128", "96x96",
                                  "64x64",    "48x48",   "32x32",   "24x24",   "16x16"};
    for (const auto& folder : dataFolders_) {
        for (const char* size : sized) {
            for (const char* ext : {".svg", ".png"}) {
                auto file = folder / "icons/hicolor" / size / "apps" / (icon + ext);
                if (std::filesystem::is_regular_file(file, error)) return file;
            }
        }
        for (const char* ext : {".svg", ".png"}) {
            auto file = folder / "pixmaps" / (icon + ext);
            if (std::filesystem::is_regular_file(file, error)) return file;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> XdgAppCatalog::png(const std::filesystem::path& image) {
    QImageReader reader(QString::fromStdString(image.string()));
    // Vector icons are drawn at the size itself rather than scaled from a default.
    if (reader.format() == "svg") reader.setScaledSize(QSize(kIconSize, kIconSize));
    QImage source = reader.read();
    if (source.isNull()) return std::nullopt;
    QImage drawn = canvas();
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, kIconSize, kIconSize), source);
    painter.end();
    return encodePng(drawn);
}

}  // namespace pontil
