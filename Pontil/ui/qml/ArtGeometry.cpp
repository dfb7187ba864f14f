#include "Pontil/ui/qml/ArtGeometry.h"

namespace pontil {

DeviceArt::Drawing ArtGeometry::model(Drawing drawing) {
    switch (drawing) {
        case Laptop:
            return DeviceArt::Drawing::laptop;
        case Desktop:
            return DeviceArt::Drawing::desktop;
        case Tv:
            return DeviceArt::Drawing::tv;
        case Phone:
            break;
    }
    return DeviceArt::Drawing::phone;
}

ArtGeometry::Drawing ArtGeometry::fromModel(DeviceArt::Drawing drawing) {
    switch (drawing) {
        case DeviceArt::Drawing::laptop:
            return Laptop;
        case DeviceArt::Drawing::desktop:
            return Desktop;
        case DeviceArt::Drawing::tv:
            return Tv;
        case DeviceArt::Drawing::phone:
            break;
    }
    return Phone;
}

void ArtGeometry::setDrawing(Drawing drawing) {
    if (drawing != drawing_) measure(drawing, g_.body.width);
}

void ArtGeometry::setBodyWidth(qreal width) {
    if (width != g_.body.width) measure(drawing_, width);
}

void ArtGeometry::measure(Drawing drawing, qreal width) {
    drawing_ = drawing;
    g_ = DeviceArt::geometry(model(drawing), width);
    emit changed();
}

}  // namespace pontil
