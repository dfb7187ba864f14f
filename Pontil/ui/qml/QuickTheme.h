#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>

#include "Pontil/ui/Theme.h"
#include "Pontil/ui/qml/LinearFill.h"

class QQmlEngine;
class QJSEngine;

namespace pontil {

// The palette as QML sees it: `Theme.accent`, `Theme.card`, ... Every colour
// is re-read when the appearance changes, so views that bind to them follow
// light and dark without doing anything themselves.
class QuickTheme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON

    Q_PROPERTY(Appearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentStrong READ accentStrong NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tint READ tint NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ok READ ok NOTIFY appearanceChanged)
    Q_PROPERTY(QColor okTint READ okTint NOTIFY appearanceChanged)
    Q_PROPERTY(QColor warn READ warn NOTIFY appearanceChanged)
    Q_PROPERTY(QColor panel READ panel NOTIFY appearanceChanged)
    Q_PROPERTY(QColor card READ card NOTIFY appearanceChanged)
    Q_PROPERTY(QColor thumb READ thumb NOTIFY appearanceChanged)
    Q_PROPERTY(QColor track READ track NOTIFY appearanceChanged)
    Q_PROPERTY(QColor device READ device NOTIFY appearanceChanged)
    Q_PROPERTY(QColor screen READ screen NOTIFY appearanceChanged)
    Q_PROPERTY(pontil::LinearFill* gold READ gold CONSTANT)
    Q_PROPERTY(QColor border READ border NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dash READ dash NOTIFY appearanceChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY appearanceChanged)
    // The standard controls' radii and text sizes (Pontil.Style draws with
    // them).
    Q_PROPERTY(double controlRadius READ controlRadius CONSTANT)
    Q_PROPERTY(double menuRadius READ menuRadius CONSTANT)
    Q_PROPERTY(double bodySize READ bodySize CONSTANT)
    Q_PROPERTY(double smallSize READ smallSize CONSTANT)

  public:
    enum Appearance { Light, Dark };
    Q_ENUM(Appearance)

    // The one theme of the process, made on first use.
    static QuickTheme* instance();
    // How QML obtains the singleton: every engine shares the one instance.
    static QuickTheme* create(QQmlEngine*, QJSEngine*);

    Appearance appearance() const { return appearance_; }
    void setAppearance(Appearance appearance);
    void setAppearance(Theme::Appearance appearance);

    QColor accent() const { return resolve(Theme::accent); }
    QColor accentStrong() const { return resolve(Theme::accentStrong); }
    QColor onAccent() const { return resolve(Theme::onAccent); }
    QColor tint() const { return resolve(Theme::tint); }
    QColor ok() const { return resolve(Theme::ok); }
    QColor okTint() const { return resolve(Theme::okTint); }
    QColor warn() const { return resolve(Theme::warn); }
    QColor panel() const { return resolve(Theme::panel); }
    QColor card() const { return resolve(Theme::card); }
    QColor thumb() const { return resolve(Theme::thumb); }
    QColor track() const { return resolve(Theme::track); }
    QColor device() const { return resolve(Theme::device); }
    QColor screen() const { return resolve(Theme::screen); }
    LinearFill* gold() const;
    QColor border() const;
    QColor dash() const;
    QColor primary() const;
    QColor secondary() const;
    // Fields, buttons and tooltips round by the control radius, menus and
    // popups by the menu radius; text is set at the body size, tooltips and
    // captions at the small one.
    double controlRadius() const { return 6; }
    double menuRadius() const { return 8; }
    double bodySize() const { return 13; }
    double smallSize() const { return 11; }

  Q_SIGNALS:
    void appearanceChanged();

  private:
    QuickTheme() = default;
    Theme::Appearance model() const;
    QColor resolve(const Theme::Dynamic& color) const;

    Appearance appearance_ = Light;
};

}  // namespace pontil
