// A window that follows its view's height, on a real X server (Xvfb): the
// sizes the server is asked for and settles on, read by a second client as
// a window manager would see them. The server answers a resize after the
// program asked for it, which the offscreen platform never shows.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/qml/WindowFitterItem.h"
#include "tests/support/Needs.h"

namespace pontil {
namespace {

const char* const kFittedWindow = R"(
    import QtQuick
    import Pontil.Ui
    Window {
        property real contentHeight: 300
        x: 100; y: 120; width: 200; height: 300
        Item {
            width: 200; height: contentHeight
            WindowFitter { anchors.fill: parent }
        }
    })";

// How long a wait for the server may take, in milliseconds.
constexpr int kWait = 10'000;

// Another client of the same server, told of every size the window takes.
class SizeWatcher {
  public:
    explicit SizeWatcher(xcb_window_t window) : window_(window) {
        connection_ = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
        const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(connection_, window_, XCB_CW_EVENT_MASK, mask);
        xcb_flush(connection_);
    }
    ~SizeWatcher() { xcb_disconnect(connection_); }
    SizeWatcher(const SizeWatcher&) = delete;
    SizeWatcher& operator=(const SizeWatcher&) = delete;

    bool connected() const { return !xcb_connection_has_error(connection_); }
    // The heights the window changed to, in order, as far as they arrived.
    const std::vector<int>& heights() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
                auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                if (configure->window == window_ && configure->height != last_)
                    heights_.push_back(last_ = configure->height);
            }
            free(event);
        }
        return heights_;
    }
    // Forgets the changes seen so far; the window is `height` tall now.
    void restart(int height) {
        heights();
        heights_.clear();
        last_ = height;
    }
    // What the server holds now.
    int height() {
        auto* reply =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr);
        int height = reply ? reply->height : -1;
        free(reply);
        return height;
    }
    // Resizes the window as a window manager may.
    void resize(int height) {
        const uint32_t value[] = {uint32_t(height)};
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_HEIGHT, value);
        xcb_flush(connection_);
    }

  private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_;
    std::vector<int> heights_;
    int last_ = 0;
};

class WindowFitterX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            PONTIL_SKIP() << "no X server (Xvfb) could be started";
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        UiModule::prepare(engine);
        QQmlComponent component(&engine);
        component.setData(kFittedWindow, QUrl(QStringLiteral("qrc:/fitter-x11-test.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        window->show();
        watcher = std::make_unique<SizeWatcher>(xcb_window_t(window->winId()));
        ASSERT_TRUE(watcher->connected());
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isExposed() && watcher->height() == 300; },
                                    kWait));
        watcher->restart(300);
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<SizeWatcher> watcher;
};

// The view grows and shrinks back before the window was fitted: the window
// is never sent the height the view no longer has. (A fit queued with the
// old height once left a panel taller than the screen when the window
// manager answered the two resizes out of turn.)
TEST_F(WindowFitterX11, AHeightTheViewNoLongerHasIsNeverAskedFor) {
    window->setProperty("contentHeight", 420);
    window->setProperty("contentHeight", 300);
    QCoreApplication::processEvents();
    // A last real change, so that whatever the first two sent has arrived.
    window->setProperty("contentHeight", 360);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& seen = watcher->heights();
            return !seen.empty() && seen.back() == 360;
        },
        kWait))
        << watcher->height();
    for (int height : watcher->heights()) EXPECT_EQ(height, 360);
    EXPECT_EQ(watcher->height(), 360);
}

// Another client (a window manager) gives the window another height: it is
// brought back to its view's.
TEST_F(WindowFitterX11, AHeightTheServerSettledOnIsFittedToTheViewAgain) {
    for (int foreign : {500, 200}) {
        SCOPED_TRACE(foreign);
        watcher->resize(foreign);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& seen = watcher->heights();
                return seen.size() >= 2 && seen.front() == foreign && seen.back() == 300;
            },
            kWait))
            << watcher->height();
        EXPECT_EQ(watcher->height(), 300);
        EXPECT_EQ(window->height(), 300);
        watcher->restart(300);
    }
}

// A window manager that gives the window back a height of its own each
// time the program has taken in its fit: the window is fitted a few times,
// not for ever, and a later height of the view is fitted again.
TEST_F(WindowFitterX11, AWindowManagerHoldingAHeightOfItsOwnIsLetBeAfterAFewFits) {
    constexpr int kHeld = 500;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11 && x11->connection());
    // The heights the server reported to the program, as it took them in
    // (the window's height() is the one last asked for).
    std::vector<int> told;
    QObject::connect(window.get(), &QWindow::heightChanged, window.get(),
                     [&](int height) { told.push_back(height); });
    auto toldLast = [&](int height) { return !told.empty() && told.back() == height; };

    int fits = 0;  // the times the program sent the window back to 300
    size_t read = 0;
    watcher->resize(kHeld);
    while (fits < 20) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return toldLast(kHeld); }, kWait));
        // The fit that height asked for has run and its request has reached
        // the server (a round trip on the program's own connection), and
        // what came of it has reached the watcher (a round trip on its).
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()),
                                       nullptr));
        watcher->height();
        const auto& heights = watcher->heights();
        const bool fitted =
            std::find(heights.begin() + long(read), heights.end(), 300) != heights.end();
        read = heights.size();
        if (!fitted) break;
        ++fits;
        // The program has taken its fit in, and done what that asked of it,
        // before the height is taken back: a height taken back before the
        // program read the fit's would reach it as one change, none at all.
        ASSERT_TRUE(QTest::qWaitFor([&] { return toldLast(300); }, kWait));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        watcher->resize(kHeld);
    }
    EXPECT_EQ(fits, WindowFitterItem::kMaxFitsFrom);
    EXPECT_EQ(watcher->height(), kHeld);

    window->setProperty("contentHeight", 360);
    EXPECT_TRUE(QTest::qWaitFor([&] { return watcher->height() == 360; }, kWait))
        << watcher->height();
}

}  // namespace
}  // namespace pontil
