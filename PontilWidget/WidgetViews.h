#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "PontilWidget/BatteryWidgetLayout.h"

class QQuickItem;

namespace pontil {

// The widget's own colours and its rounded font (DejaVu Sans, whose digits
// share one width), for its views.
class WidgetColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor charging READ charging CONSTANT)
    Q_PROPERTY(QColor low READ low CONSTANT)
    Q_PROPERTY(QString roundedFont READ roundedFont CONSTANT)

  public:
    using QObject::QObject;
    static QColor charging();
    static QColor low();
    static QString roundedFont() { return QStringLiteral("DejaVu Sans"); }
};

// Hands a layout to the root view (BatteryWidgetView): the view's name and,
// for each phone, what BatteryStyle says of it.
struct WidgetViews {
    static QString viewName(BatteryWidgetLayout::View view);
    static QVariantList phones(const BatteryWidgetLayout& layout);
    static void show(QQuickItem& root, const BatteryWidgetLayout& layout);
};

}  // namespace pontil
