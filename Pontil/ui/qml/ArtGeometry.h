#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "Pontil/ui/DeviceArt.h"

namespace pontil {

// The measurements of one device picture for QML: set `drawing` and
// `bodyWidth`, read the rest. The device pictures draw from it. Main thread
// only.
class ArtGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Drawing drawing READ drawing WRITE setDrawing NOTIFY changed)
    Q_PROPERTY(qreal bodyWidth READ bodyWidth WRITE setBodyWidth NOTIFY changed)
    Q_PROPERTY(qreal bodyHeight READ bodyHeight NOTIFY changed)
    Q_PROPERTY(qreal bodyRadius READ bodyRadius NOTIFY changed)
    Q_PROPERTY(qreal screenMargin READ screenMargin NOTIFY changed)
    Q_PROPERTY(qreal screenRadius READ screenRadius NOTIFY changed)
    Q_PROPERTY(qreal neckWidth READ neckWidth NOTIFY changed)
    Q_PROPERTY(qreal neckHeight READ neckHeight NOTIFY changed)
    Q_PROPERTY(qreal footWidth READ footWidth NOTIFY changed)
    Q_PROPERTY(qreal footHeight READ footHeight NOTIFY changed)
    Q_PROPERTY(qreal overallWidth READ overallWidth NOTIFY changed)
    Q_PROPERTY(qreal overallHeight READ overallHeight NOTIFY changed)

  public:
    enum Drawing { Phone, Laptop, Desktop, Tv };
    Q_ENUM(Drawing)

    using QObject::QObject;

    Drawing drawing() const { return drawing_; }
    void setDrawing(Drawing drawing);
    qreal bodyWidth() const { return g_.body.width; }
    void setBodyWidth(qreal width);
    qreal bodyHeight() const { return g_.body.height; }
    qreal bodyRadius() const { return g_.bodyRadius; }
    qreal screenMargin() const { return g_.screenMargin; }
    qreal screenRadius() const { return g_.screenRadius; }
    qreal neckWidth() const { return g_.neck.width; }
    qreal neckHeight() const { return g_.neck.height; }
    qreal footWidth() const { return g_.foot.width; }
    qreal footHeight() const { return g_.foot.height; }
    qreal overallWidth() const { return g_.overall.width; }
    qreal overallHeight() const { return g_.overall.height; }

    static DeviceArt::Drawing model(Drawing drawing);
    static Drawing fromModel(DeviceArt::Drawing drawing);

  signals:
    void changed();

  private:
    void measure(Drawing drawing, qreal width);

    Drawing drawing_ = Phone;
    DeviceArt::Geometry g_ = DeviceArt::geometry(DeviceArt::Drawing::phone, 0);
};

}  // namespace pontil
