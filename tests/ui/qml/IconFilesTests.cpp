#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QXmlStreamReader>

#include "Pontil/ui/qml/IconFiles.h"
#include "Pontil/ui/qml/StatusIcon.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;

// The theme files the desktop entry's Icon= and the tray's icon name are
// looked up in: a PNG of its size in each size folder, and an SVG that is
// well-formed XML with the tile and the mark as two filled paths.
TEST(IconFiles, TheThemeHoldsBothIconsAtEverySizeAndScalable) {
    test::TempFolder folder;
    ASSERT_TRUE(IconFiles::writeTheme(folder.path()));
    const fs::path theme = folder.path() / "hicolor";
    for (const std::string name : {IconFiles::kAppIconName, StatusIcon::kIconName}) {
        SCOPED_TRACE(name);
        for (int size : IconFiles::kSizes) {
            const auto folderName = std::to_string(size) + "x" + std::to_string(size);
            QImage image(
                QString::fromStdString((theme / folderName / "apps" / (name + ".png")).string()));
            ASSERT_FALSE(image.isNull()) << size;
            EXPECT_EQ(image.size(), QSize(size, size));
            EXPECT_GT(image.pixelColor(size / 2, size / 2).alpha(), 0);
        }
        QFile svg(QString::fromStdString((theme / "scalable/apps" / (name + ".svg")).string()));
        ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&svg);
        int paths = 0;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                xml.name() == QStringLiteral("path")) {
                ++paths;
                EXPECT_FALSE(xml.attributes().value(QStringLiteral("d")).isEmpty());
                EXPECT_FALSE(xml.attributes().value(QStringLiteral("fill")).isEmpty());
            }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(paths, 2);
    }
}

}  // namespace
}  // namespace pontil
