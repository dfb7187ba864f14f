// pontil-widget: the phones' battery on the desktop, drawn from the file
// the application writes ("snapshot.json" in its "Widget" folder) and
// redrawn whenever the application replaces it. A frameless window kept
// below the others, off the taskbar and pager, on every desktop, where the
// user last dragged it; one per family in a session. A click asks Pontil
// (started by the session bus when none runs) to open or close its panel.
// `--png FILE` renders once without a display.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Pontil/platform/linux/SessionBusAddress.h"
#include "Pontil/platform/linux/SingleInstance.h"
#include "Pontil/platform/linux/X11WindowState.h"
#include "Pontil/platform/linux/XdgPaths.h"
#include "Pontil/ui/qml/DesktopAppearance.h"
#include "Pontil/ui/qml/UiModule.h"
#include "PontilWidget/BatteryTimeline.h"
#include "PontilWidget/WidgetPlace.h"
#include "PontilWidget/WidgetViews.h"

Q_IMPORT_QML_PLUGIN(Pontil_UiPlugin)

namespace {

namespace fs = std::filesystem;
using namespace pontil;

std::optional<std::string> environment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

QQuickItem* makeView(QQmlEngine& engine, WidgetFamily family) {
    QQmlComponent component(&engine);
    component.setData(
        QStringLiteral("import Pontil.Widget\nBatteryWidgetView { width: %1; height: %2 }\n")
            .arg(BatteryWidgetLayout::width(family))
            .arg(BatteryWidgetLayout::kHeight)
            .toUtf8(),
        QUrl(QStringLiteral("qrc:/pontil-widget.qml")));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (!item) std::fprintf(stderr, "pontil-widget: %s\n", qPrintable(component.errorString()));
    return item;
}

// The placed widget: the window, the file's folder watched, the click.
class BatteryWidget : public QObject {
    Q_OBJECT
  public:
    BatteryWidget(QQmlEngine& engine, const WidgetOptions& options, fs::path support)
        : options_(options),
          folder_(WidgetSnapshot::folder(support)),
          timeline_([support] { return WidgetSnapshot::load(support); }) {
        root_ = makeView(engine, options.family);
        if (!root_) return;
        window_.setTitle(QStringLiteral("Phone battery"));
        window_.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        window_.resize(BatteryWidgetLayout::width(options.family), BatteryWidgetLayout::kHeight);
        window_.setMinimumSize(window_.size());
        window_.setMaximumSize(window_.size());
        root_->setParentItem(window_.contentItem());
        // The view's signals, declared in QML, reach the slots by name.
        QObject::connect(root_, SIGNAL(activated()), this, SLOT(open()));
        QObject::connect(root_, SIGNAL(moveStarted()), this, SLOT(dragged()));
        // The window manager moves the window in steps; the place is kept
        // once it has come to rest.
        settle_.setSingleShot(true);
        settle_.setInterval(400);
        QObject::connect(&settle_, &QTimer::timeout, this, &BatteryWidget::keepPlace);
        QObject::connect(&window_, &QWindow::xChanged, this, &BatteryWidget::placeChanged);
        QObject::connect(&window_, &QWindow::yChanged, this, &BatteryWidget::placeChanged);
        QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
            watch();
            redraw();
        });
        watch();
        redraw();
    }

    bool ready() const { return root_ != nullptr; }

    void show() {
        std::vector<WidgetBox> areas;
        QList<QScreen*> screens = QGuiApplication::screens();
        if (auto* primary = QGuiApplication::primaryScreen()) {
            screens.removeAll(primary);
            screens.prepend(primary);
        }
        for (QScreen* screen : screens) {
            const QRect area = screen->availableGeometry();
            areas.push_back({area.x(), area.y(), area.width(), area.height()});
        }
        const WidgetFamily other =
            options_.family == WidgetFamily::small ? WidgetFamily::medium : WidgetFamily::small;
        const WidgetBox place =
            WidgetPlace::restore(options_.family, WidgetPlace::load(placeFile_, options_.family),
                                 areas, WidgetPlace::load(placeFile_, other));
        window_.setPosition(place.x, place.y);
        window_.create();
        X11WindowState::keepBelow(window_);
        window_.show();
    }

  public Q_SLOTS:
    // Opens or closes Pontil's panel, as "pontil://open" does.
    void open() {
        auto call =
            QDBusMessage::createMethodCall(SingleInstance::kService, SingleInstance::kPath,
                                           SingleInstance::kApplication, QStringLiteral("Open"));
        call << QStringList{QStringLiteral("pontil://open")} << QVariantMap{};
        // Long enough for the bus to start Pontil first.
        auto* pending =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 60000), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this,
                [](QDBusPendingCallWatcher* done) {
                    done->deleteLater();
                    if (done->isError())
                        std::fprintf(stderr, "pontil-widget: could not open Pontil: %s\n",
                                     qPrintable(done->error().message()));
                });
    }

    // The user began to drag the widget: where it comes to rest is theirs.
    void dragged() {
        userMoved_ = true;
        settle_.start();
    }

  private Q_SLOTS:
    void placeChanged() {
        if (userMoved_) settle_.start();
    }

    void keepPlace() {
        // A pointer held still is a drag that goes on.
        if (X11WindowState::pointerButtonHeld()) {
            settle_.start();
            return;
        }
        // Later moves are the window manager's (another program's request,
        // a screen taken away), not the user's.
        userMoved_ = false;
        if (!WidgetPlace::save(placeFile_, options_.family,
                               {window_.position().x(), window_.position().y()}))
            std::fprintf(stderr, "pontil-widget: could not keep its place in %s\n",
                         placeFile_.c_str());
    }

  private:
    // The folder itself once it exists (the file is renamed into it), else
    // its nearest ancestor, to learn when it appears.
    void watch() {
        if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
        std::error_code error;
        fs::path at = folder_;
        while (!fs::is_directory(at, error) && at.has_parent_path() && at != at.parent_path())
            at = at.parent_path();
        watcher_.addPath(QString::fromStdString(at.string()));
    }

    void redraw() {
        BatteryEntry entry =
            options_.gallery ? timeline_.snapshot(true) : timeline_.timeline().entries.front();
        if (shown_ && entry.snapshot == *shown_) return;
        shown_ = entry.snapshot;
        WidgetViews::show(*root_, BatteryWidgetLayout::of(entry.snapshot, options_.family));
    }

    WidgetOptions options_;
    fs::path folder_;
    fs::path placeFile_ = WidgetPlace::standardFile();
    bool userMoved_ = false;
    QTimer settle_;
    BatteryTimeline timeline_;
    QQuickWindow window_;
    QQuickItem* root_ = nullptr;
    QFileSystemWatcher watcher_;
    std::optional<WidgetSnapshot> shown_;
};

// Draws once offscreen into `file`, in the desktop's appearance.
int renderOnce(QQmlEngine& engine, const WidgetOptions& options, const fs::path& support) {
    BatteryTimeline timeline([support] { return WidgetSnapshot::load(support); });
    BatteryEntry entry =
        options.gallery ? timeline.snapshot(true) : timeline.timeline().entries.front();
    QQuickItem* root = makeView(engine, options.family);
    if (!root) return 1;
    WidgetViews::show(*root, BatteryWidgetLayout::of(entry.snapshot, options.family));
    QQuickWindow window;
    window.resize(int(root->width()), int(root->height()));
    root->setParentItem(window.contentItem());
    window.show();
    QImage image = window.grabWindow();
    if (image.isNull() || !image.save(QString::fromStdString(options.png))) {
        std::fprintf(stderr, "pontil-widget: could not write %s\n", options.png.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A bus started here would start a second Pontil beside the user's.
    SessionBusAddress::neverStartOne();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(WidgetOptions::kUsage.data(), stdout);
        return 0;
    }
    std::string why;
    auto options = WidgetOptions::parse(arguments, &why);
    if (!options) {
        std::fprintf(stderr, "pontil-widget: %s\n%s", why.c_str(), WidgetOptions::kUsage.data());
        return 2;
    }
    if (!options->png.empty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Pontil"));
    QQmlEngine engine;
    UiModule::prepare(engine);
    // Light or dark as the desktop says; a render waits for its answer.
    auto* appearance = DesktopAppearance::followInTheme(&app);
    const fs::path support = XdgPaths::applicationSupport(environment);

    if (!options->png.empty()) {
        if (QDBusConnection::sessionBus().isConnected()) {
            QEventLoop answered;
            QObject::connect(appearance, &DesktopAppearance::changed, &answered, &QEventLoop::quit);
            QTimer::singleShot(10000, &answered, &QEventLoop::quit);
            answered.exec();
        }
        return renderOnce(engine, *options, support);
    }

    // One widget of a family per session: a second would stand on the
    // first, at the place they share. Without a bus there is no session to
    // ask, and the widget shows.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString family =
        options->family == WidgetFamily::small ? QStringLiteral("small") : QStringLiteral("medium");
    if (bus.isConnected() &&
        !bus.registerService(QStringLiteral("com.varnholt.pontil.Widget.") + family)) {
        std::fprintf(stderr, "pontil-widget: this widget is already on the desktop\n");
        return 0;
    }

    BatteryWidget widget(engine, *options, support);
    if (!widget.ready()) return 1;
    widget.show();
    return app.exec();
}

#include "main.moc"
