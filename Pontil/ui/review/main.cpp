// Renders the component library's review sheet without a display: the sheet
// in the light appearance beside the same sheet in the dark one, as one PNG.
//   pontil-ui-review OUTPUT.png [--light LIGHT.png] [--dark DARK.png]

#include <QGuiApplication>
#include <QPainter>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>

#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"

Q_IMPORT_QML_PLUGIN(Pontil_UiPlugin)
Q_IMPORT_QML_PLUGIN(Pontil_Ui_ReviewPlugin)

int main(int argc, char** argv) {
    pontil::OffscreenScene::useSoftwareOffscreen();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args[1].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [--light LIGHT.png] [--dark DARK.png]\n",
                     argv[0]);
        return 2;
    }
    auto option = [&](const QString& name) {
        const qsizetype i = args.indexOf(name);
        return i > 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };

    QQmlEngine engine;
    pontil::UiModule::prepare(engine);
    QString error;
    auto scene = pontil::OffscreenScene::fromModule(engine, QStringLiteral("Pontil.Ui.Review"),
                                                    QStringLiteral("ReviewSheet"), &error);
    if (!scene) {
        std::fprintf(stderr, "cannot load the sheet:\n%s\n", qPrintable(error));
        return 1;
    }
    auto* theme = pontil::QuickTheme::instance();
    theme->setAppearance(pontil::QuickTheme::Light);
    const QImage light = scene->grab();
    theme->setAppearance(pontil::QuickTheme::Dark);
    const QImage dark = scene->grab();

    QImage both(light.width() + dark.width(), std::max(light.height(), dark.height()),
                QImage::Format_ARGB32_Premultiplied);
    both.fill(Qt::transparent);
    {
        QPainter p(&both);
        p.drawImage(0, 0, light);
        p.drawImage(light.width(), 0, dark);
    }
    bool ok = both.save(args[1]);
    if (const QString path = option(QStringLiteral("--light")); !path.isEmpty())
        ok &= light.save(path);
    if (const QString path = option(QStringLiteral("--dark")); !path.isEmpty())
        ok &= dark.save(path);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    std::printf("wrote %s (%dx%d)\n", qPrintable(args[1]), both.width(), both.height());
    return 0;
}
