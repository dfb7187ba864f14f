#pragma once

#include <QByteArray>
#include <filesystem>

namespace pontil {

// The program's pictures as files of the desktop's icon theme (the hicolor
// layout): the app glyph under the application's id, which the desktop
// entry names, and the tray icon under its own name, each as PNGs at the
// theme's sizes and as a scalable SVG drawn from the same outlines.
class IconFiles {
  public:
    static constexpr char kAppIconName[] = "com.varnholt.pontil";
    static constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

    // SVG documents, one unit a pixel at `size`.
    static QByteArray glyphSvg(int size = 256);
    static QByteArray statusSvg(int size = 64);
    // Writes ROOT/hicolor/NxN/apps/NAME.png and ROOT/hicolor/scalable/apps/
    // NAME.svg for both pictures; false if a file could not be written.
    static bool writeTheme(const std::filesystem::path& root);
};

}  // namespace pontil
