#include "Pontil/ui/qml/DeviceArtChoice.h"

namespace pontil {

void DeviceArtChoice::setType(const QString& type) {
    if (type == type_) return;
    type_ = type;
    emit changed();
}

void DeviceArtChoice::setBaseWidth(qreal width) {
    if (width == baseWidth_) return;
    baseWidth_ = width;
    emit changed();
}

DeviceArt::Choice DeviceArtChoice::choice() const {
    return DeviceArt::choose(DeviceArt::type(type_.toStdString()), baseWidth_);
}

ArtGeometry::Drawing DeviceArtChoice::drawing() const {
    return ArtGeometry::fromModel(choice().drawing);
}

qreal DeviceArtChoice::drawingWidth() const {
    return choice().width;
}

}  // namespace pontil
