#include "Pontil/ui/qml/QuickTheme.h"

#include <QJSEngine>

#include "Pontil/ui/qml/QtDrawing.h"

namespace pontil {

QuickTheme* QuickTheme::instance() {
    // Kept for the life of the process, like the colours it hands out.
    static QuickTheme* theme = new QuickTheme;
    return theme;
}

QuickTheme* QuickTheme::create(QQmlEngine*, QJSEngine*) {
    QuickTheme* theme = instance();
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

void QuickTheme::setAppearance(Appearance appearance) {
    if (appearance == appearance_) return;
    appearance_ = appearance;
    emit appearanceChanged();
}

void QuickTheme::setAppearance(Theme::Appearance appearance) {
    setAppearance(appearance == Theme::Appearance::dark ? Dark : Light);
}

Theme::Appearance QuickTheme::model() const {
    return appearance_ == Dark ? Theme::Appearance::dark : Theme::Appearance::light;
}

QColor QuickTheme::resolve(const Theme::Dynamic& color) const {
    return QtDrawing::color(color.resolve(model()));
}

LinearFill* QuickTheme::gold() const {
    static LinearFill* fill = new LinearFill(Theme::gold());
    return fill;
}

QColor QuickTheme::border() const {
    return QtDrawing::color(Theme::border(model()));
}
QColor QuickTheme::dash() const {
    return QtDrawing::color(Theme::dash(model()));
}
QColor QuickTheme::primary() const {
    return QtDrawing::color(Theme::primary(model()));
}
QColor QuickTheme::secondary() const {
    return QtDrawing::color(Theme::secondary(model()));
}

}  // namespace pontil
