#include "TileMap.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/tv/HttpClient.h"

namespace pontil {

namespace {

constexpr double kEarthMetresPerPixelAtZoom0 = 156543.03392;

double worldSize(int zoom) {
    return TileMap::kTileSize * std::ldexp(1.0, zoom);
}

QImage decodeTile(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(TileMap::kAllocationLimitMiB);
    return reader.read();
}

// The tile's bytes from the cache, else from the tile server (kept in the
// cache when it answered with a tile); empty when neither has it.
QByteArray tileBytes(const QString& address, const QString& file) {
    if (!file.isEmpty()) {
        auto cached = BoundedFile::read(file.toStdString(), TileMap::kMaxTileBytes);
        if (cached.whole()) return QByteArray(cached.text.data(), qsizetype(cached.text.size()));
    }
    HttpClient::Request request;
    request.url = address.toStdString();
    request.headers = {std::string("User-Agent: ") + TileMap::kUserAgent};
    request.timeout = std::chrono::seconds(10);
    request.maxBodyBytes = TileMap::kMaxTileBytes;
    HttpClient::Response response;
    try {
        response = HttpClient::perform(request);
    } catch (const ProtocolError&) {
        return {};
    }
    if (response.status != 200 || response.body.empty()) return {};
    QByteArray bytes(response.body.data(), qsizetype(response.body.size()));
    if (!file.isEmpty() && !decodeTile(bytes).isNull()) {
        QDir().mkpath(QFileInfo(file).path());
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size()) out.commit();
    }
    return bytes;
}

}  // namespace

const char* const TileMap::kDefaultTileAddress = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
const char* const TileMap::kUserAgent =
    "Pontil/1.0 (find card map; +https://www.openstreetmap.org)";

TileMap::TileMap(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setClip(true);
}

TileMap::~TileMap() {
    *alive_ = false;
}

void TileMap::setLatitude(double value) {
    if (value == latitude_) return;
    latitude_ = std::clamp(value, -85.0511, 85.0511);
    reset();
}

void TileMap::setLongitude(double value) {
    if (value == longitude_) return;
    longitude_ = value;
    reset();
}

void TileMap::setSpanMetres(double value) {
    if (value == span_) return;
    span_ = value;
    reset();
}

void TileMap::setTileAddress(const QString& address) {
    if (address == address_) return;
    address_ = address;
    tiles_.clear();
    asked_.clear();
    failed_.clear();
    Q_EMIT sourceChanged();
    update();
}

void TileMap::setCacheFolder(const QString& folder) {
    if (folder == cache_) return;
    cache_ = folder;
    Q_EMIT sourceChanged();
}

void TileMap::setGround(const QColor& color) {
    if (color == ground_) return;
    ground_ = color;
    Q_EMIT colorsChanged();
    update();
}

void TileMap::setLines(const QColor& color) {
    if (color == lines_) return;
    lines_ = color;
    Q_EMIT colorsChanged();
    update();
}

int TileMap::zoomFor(double latitude, double span, double pixels) {
    if (!(span > 0) || !(pixels > 0)) return 15;
    double perPixel = span / pixels;
    double z = std::log2(kEarthMetresPerPixelAtZoom0 * std::cos(latitude * M_PI / 180) / perPixel);
    if (!std::isfinite(z)) return 15;
    return std::clamp(int(std::floor(z)), 0, kMaxZoom);
}

QPointF TileMap::worldPoint() const {
    double size = worldSize(zoom_);
    double x = (longitude_ + 180.0) / 360.0 * size;
    double phi = latitude_ * M_PI / 180;
    double y = (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / M_PI) / 2 * size;
    return {x, y};
}

double TileMap::pinX() const {
    return width() / 2 + worldPoint().x() - centre_.x();
}

double TileMap::pinY() const {
    return height() / 2 + worldPoint().y() - centre_.y();
}

void TileMap::reset() {
    zoom_ = zoomFor(latitude_, span_, std::min(width(), height()));
    centre_ = worldPoint();
    Q_EMIT viewChanged();
    update();
}

void TileMap::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickPaintedItem::geometryChange(now, before);
    if (now.size() != before.size()) reset();
}

void TileMap::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickPaintedItem::itemChange(change, data);
    // A hidden map asks for nothing; shown again, it tries missing tiles anew.
    if (change == ItemVisibleHasChanged && data.boolValue) {
        failed_.clear();
        asked_.clear();
        update();
    }
}

QString TileMap::keyOf(int z, int x, int y) const {
    return QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
}

void TileMap::paint(QPainter* painter) {
    const int n = 1 << zoom_;
    const double left = centre_.x() - width() / 2, top = centre_.y() - height() / 2;
    const int firstX = int(std::floor(left / kTileSize)),
              lastX = int(std::floor((left + width()) / kTileSize));
    const int firstY = int(std::floor(top / kTileSize)),
              lastY = int(std::floor((top + height()) / kTileSize));
    // The scene graph may paint a hidden item too; a hidden map asks for
    // nothing.
    const bool shown = isVisible();
    painter->fillRect(boundingRect(), ground_);
    for (int ty = firstY; ty <= lastY; ++ty) {
        for (int tx = firstX; tx <= lastX; ++tx) {
            QRectF place(tx * kTileSize - left, ty * kTileSize - top, kTileSize, kTileSize);
            int wrapped = ((tx % n) + n) % n;
            QString key = keyOf(zoom_, wrapped, ty);
            auto found = tiles_.constFind(key);
            if (ty >= 0 && ty < n && found != tiles_.constEnd()) {
                painter->drawImage(place, *found);
                continue;
            }
            // The plain grid where no tile is (yet).
            painter->setPen(QPen(lines_, 1));
            for (int step = 0; step < kTileSize; step += kTileSize / 4) {
                painter->drawLine(QPointF(place.left() + step, place.top()),
                                  QPointF(place.left() + step, place.bottom()));
                painter->drawLine(QPointF(place.left(), place.top() + step),
                                  QPointF(place.right(), place.top() + step));
            }
            if (shown && ty >= 0 && ty < n && !asked_.contains(key) && !failed_.contains(key))
                fetch(zoom_, wrapped, ty);
        }
    }
}

void TileMap::fetch(int z, int x, int y) {
    QString key = keyOf(z, x, y);
    asked_.insert(key);
    QString address = address_;
    address.replace(QLatin1String("{z}"), QString::number(z))
        .replace(QLatin1String("{x}"), QString::number(x))
        .replace(QLatin1String("{y}"), QString::number(y));
    QString file;
    if (!cache_.isEmpty()) {
        // One folder per tile source, so two sources never mix their tiles.
        auto source = QCryptographicHash::hash(address_.toUtf8(), QCryptographicHash::Sha256)
                          .toHex()
                          .left(16);
        file = cache_ + QLatin1Char('/') + QString::fromLatin1(source) + QLatin1Char('/') + key +
               QStringLiteral(".tile");
    }
    QPointer<TileMap> self(this);
    WorkerPool::shared().submit([self, alive = alive_, key, address, file] {
        QImage tile = decodeTile(tileBytes(address, file));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, alive, key, tile] {
                if (*alive && self) self->arrived(key, tile);
            },
            Qt::QueuedConnection);
    });
}

void TileMap::arrived(const QString& key, const QImage& tile) {
    asked_.remove(key);
    if (tile.isNull()) {
        failed_.insert(key);
    } else {
        tiles_.insert(key, tile);
        ++shown_;
    }
    Q_EMIT tilesChanged();
    update();
}

void TileMap::mousePressEvent(QMouseEvent* event) {
    dragFrom_ = event->position();
    event->accept();
}

void TileMap::mouseMoveEvent(QMouseEvent* event) {
    centre_ -= event->position() - dragFrom_;
    dragFrom_ = event->position();
    Q_EMIT viewChanged();
    update();
}

void TileMap::wheelEvent(QWheelEvent* event) {
    int step = event->angleDelta().y() > 0 ? 1 : event->angleDelta().y() < 0 ? -1 : 0;
    int zoom = std::clamp(zoom_ + step, 0, kMaxZoom);
    if (zoom == zoom_) return;
    // The point under the pointer stays where it is.
    QPointF offset = event->position() - QPointF(width() / 2, height() / 2);
    QPointF under = centre_ + offset;
    double factor = std::ldexp(1.0, zoom - zoom_);
    zoom_ = zoom;
    centre_ = under * factor - offset;
    event->accept();
    Q_EMIT viewChanged();
    update();
}

}  // namespace pontil
