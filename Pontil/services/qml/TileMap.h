#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QSet>
#include <QString>
#include <memory>

namespace pontil {

// A small slippy map: square raster tiles in the web's Mercator grid from a
// tile address ("{z}", "{x}", "{y}" filled in), fetched only while the map
// is shown, kept in a cache folder and decoded with an allocation limit; a
// plain grid where a tile is missing. It opens centred on the point with
// the given span across its shorter side; dragging pans it and the wheel
// zooms it, and nothing of that leaves the item. `pinX`/`pinY` say where
// the point is now, for the marker drawn above it. `ground` and `lines`
// colour the plain grid, so it follows the look.
//
// Main thread; tiles are fetched on the shared worker pool and come back
// through the item's event queue (dropped when the item is gone).
class TileMap : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double latitude READ latitude WRITE setLatitude NOTIFY viewChanged)
    Q_PROPERTY(double longitude READ longitude WRITE setLongitude NOTIFY viewChanged)
    Q_PROPERTY(double spanMetres READ spanMetres WRITE setSpanMetres NOTIFY viewChanged)
    Q_PROPERTY(QString tileAddress READ tileAddress WRITE setTileAddress NOTIFY sourceChanged)
    Q_PROPERTY(QString cacheFolder READ cacheFolder WRITE setCacheFolder NOTIFY sourceChanged)
    Q_PROPERTY(QColor ground READ ground WRITE setGround NOTIFY colorsChanged)
    Q_PROPERTY(QColor lines READ lines WRITE setLines NOTIFY colorsChanged)
    Q_PROPERTY(int zoom READ zoom NOTIFY viewChanged)
    Q_PROPERTY(double pinX READ pinX NOTIFY viewChanged)
    Q_PROPERTY(double pinY READ pinY NOTIFY viewChanged)
    // Tiles shown from the cache or the network so far; missing ones.
    Q_PROPERTY(int tilesShown READ tilesShown NOTIFY tilesChanged)
    Q_PROPERTY(int tilesFailed READ tilesFailed NOTIFY tilesChanged)

  public:
    static constexpr int kTileSize = 256;
    static constexpr int kMaxZoom = 19;
    static constexpr int kAllocationLimitMiB = 16;
    static constexpr size_t kMaxTileBytes = size_t{1} << 20;
    static const char* const kDefaultTileAddress;
    static const char* const kUserAgent;

    explicit TileMap(QQuickItem* parent = nullptr);
    ~TileMap() override;

    double latitude() const { return latitude_; }
    void setLatitude(double value);
    double longitude() const { return longitude_; }
    void setLongitude(double value);
    double spanMetres() const { return span_; }
    void setSpanMetres(double value);
    QString tileAddress() const { return address_; }
    void setTileAddress(const QString& address);
    QString cacheFolder() const { return cache_; }
    void setCacheFolder(const QString& folder);
    QColor ground() const { return ground_; }
    void setGround(const QColor& color);
    QColor lines() const { return lines_; }
    void setLines(const QColor& color);
    int zoom() const { return zoom_; }
    double pinX() const;
    double pinY() const;
    int tilesShown() const { return shown_; }
    int tilesFailed() const { return failed_.size(); }

    // The zoom level at which `span` metres at `latitude` fill `pixels`.
    static int zoomFor(double latitude, double span, double pixels);

    void paint(QPainter* painter) override;

  Q_SIGNALS:
    void viewChanged();
    void sourceChanged();
    void colorsChanged();
    void tilesChanged();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

  private:
    // The point in world pixels at the current zoom.
    QPointF worldPoint() const;
    void reset();
    void fetch(int z, int x, int y);
    void arrived(const QString& key, const QImage& tile);
    QString keyOf(int z, int x, int y) const;

    double latitude_ = 0, longitude_ = 0, span_ = 400;
    QString address_ = QString::fromLatin1(kDefaultTileAddress);
    QString cache_;
    QColor ground_{0xee, 0xec, 0xe8}, lines_{0xcf, 0xcc, 0xc6};
    int zoom_ = 15;
    // The world pixel at the item's centre.
    QPointF centre_;
    QPointF dragFrom_;
    QHash<QString, QImage> tiles_;
    QSet<QString> asked_, failed_;
    int shown_ = 0;
    // Lets fetches that finish after the item is gone drop their tile.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pontil
