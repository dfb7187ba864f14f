#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "Pontil/ui/DeviceArt.h"
#include "Pontil/ui/qml/ArtGeometry.h"

namespace pontil {

// The picture and its width for a device type as the model names it
// ("phone", "tablet", ...) at a base width; DeviceArt draws from it.
class DeviceArtChoice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY changed)
    Q_PROPERTY(qreal baseWidth READ baseWidth WRITE setBaseWidth NOTIFY changed)
    Q_PROPERTY(pontil::ArtGeometry::Drawing drawing READ drawing NOTIFY changed)
    Q_PROPERTY(qreal drawingWidth READ drawingWidth NOTIFY changed)

  public:
    using QObject::QObject;

    QString type() const { return type_; }
    void setType(const QString& type);
    qreal baseWidth() const { return baseWidth_; }
    void setBaseWidth(qreal width);
    ArtGeometry::Drawing drawing() const;
    qreal drawingWidth() const;

  signals:
    void changed();

  private:
    DeviceArt::Choice choice() const;

    QString type_;
    qreal baseWidth_ = 0;
};

}  // namespace pontil
