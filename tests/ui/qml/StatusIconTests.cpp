#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>

#include "Pontil/ui/qml/StatusIcon.h"

namespace pontil {
namespace {

// The tray's sizes, each a square picture: the tile reaches every edge, its
// corners are rounded off (transparent), and the white mark sits in the
// middle of the tile.
TEST(StatusIcon, EverySizeIsTheTileWithTheWhiteMark) {
    for (int size : StatusIcon::kSizes) {
        SCOPED_TRACE(size);
        const QImage image = StatusIcon::image(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(image.text(QStringLiteral("Description")), QStringLiteral("Pontil"));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(size - 1, size - 1).alpha(), 0);
        const QColor edge = image.pixelColor(size / 2, 0);
        EXPECT_EQ(edge.alpha(), 255);
        EXPECT_EQ(edge.rgb() & 0xFFFFFF, StatusIcon::kTile);
        // The mark: pixels nearer white than the tile, a good part of the
        // square even at the smallest size.
        int mark = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (image.pixelColor(x, y).lightness() >= 160) ++mark;
        EXPECT_GT(mark, size * size / 8);
    }
}

// The icon hands the tray each of its sizes at that size, under its name.
TEST(StatusIcon, IconOffersEveryTraySizeUnderItsName) {
    const QIcon icon = StatusIcon::icon();
    EXPECT_EQ(icon.name(), QString::fromLatin1(StatusIcon::kIconName));
    QList<QSize> expected;
    for (int size : StatusIcon::kSizes) expected.append(QSize(size, size));
    EXPECT_EQ(icon.availableSizes(), expected);
    for (int size : StatusIcon::kSizes)
        EXPECT_EQ(icon.pixmap(QSize(size, size), 1).size(), QSize(size, size)) << size;
}

}  // namespace
}  // namespace pontil
