#include "PontilWidget/WidgetViews.h"

#include <QQuickItem>
#include <QVariantMap>

#include "Pontil/ui/qml/LucideQml.h"
#include "PontilWidget/BatteryStyle.h"

namespace pontil {

namespace {

QColor colorOf(Rgba c) {
    return QColor(c.red, c.green, c.blue);
}

QColor tint(BatteryStyle::Tint tint) {
    switch (tint) {
        case BatteryStyle::Tint::charging:
            return colorOf(BatteryStyle::chargingGreen);
        case BatteryStyle::Tint::low:
            return colorOf(BatteryStyle::lowRed);
        case BatteryStyle::Tint::gold:
            break;
    }
    return QColor::fromRgbF(0.965f, 0.757f, 0.004f);
}

QString textTint(BatteryStyle::TextTint tint) {
    switch (tint) {
        case BatteryStyle::TextTint::charging:
            return QStringLiteral("charging");
        case BatteryStyle::TextTint::low:
            return QStringLiteral("low");
        case BatteryStyle::TextTint::primary:
            break;
    }
    return QStringLiteral("primary");
}

}  // namespace

QColor WidgetColors::charging() {
    return colorOf(BatteryStyle::chargingGreen);
}
QColor WidgetColors::low() {
    return colorOf(BatteryStyle::lowRed);
}

QString WidgetViews::viewName(BatteryWidgetLayout::View view) {
    switch (view) {
        case BatteryWidgetLayout::View::small:
            return QStringLiteral("small");
        case BatteryWidgetLayout::View::medium:
            return QStringLiteral("medium");
        case BatteryWidgetLayout::View::noPhone:
            break;
    }
    return QStringLiteral("noPhone");
}

QVariantList WidgetViews::phones(const BatteryWidgetLayout& layout) {
    QVariantList list;
    for (const auto& phone : layout.phones) {
        QVariantMap values;
        values["id"] = QString::fromStdString(phone.id);
        values["name"] = QString::fromStdString(phone.name);
        values["status"] = QString::fromStdString(BatteryStyle::status(phone));
        values["color"] = tint(BatteryStyle::color(phone));
        values["fraction"] = BatteryStyle::fraction(phone);
        values["number"] = QString::fromStdString(BatteryStyle::ringNumber(phone));
        values["percent"] = QString::fromStdString(BatteryStyle::ringPercent(phone));
        values["chargeText"] = QString::fromStdString(BatteryStyle::chargeText(phone));
        values["textTint"] = textTint(BatteryStyle::chargeTextTint(phone));
        values["charging"] = phone.isCharging;
        values["icon"] = int(LucideQml::Icon(BatteryStyle::rowIcon(phone).index()));
        values["faded"] = BatteryStyle::faded(phone);
        values["rowFaded"] = BatteryStyle::rowFaded(phone);
        list.push_back(values);
    }
    return list;
}

void WidgetViews::show(QQuickItem& root, const BatteryWidgetLayout& layout) {
    // The list first, so the view never names one it does not have.
    root.setProperty("view", QStringLiteral("noPhone"));
    root.setProperty("phones", phones(layout));
    root.setProperty("view", viewName(layout.view));
}

}  // namespace pontil
