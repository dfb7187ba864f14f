#pragma once
// A real application model on the virtual clock for the media views: fake
// devices joined to its registry, players set on the media plugin, the
// play-on-TV model's members set by hand, a fake file dialog, and the
// views drawn offscreen (MediaScene).
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "Pontil/media/qml/QuickTvRemoteWindowController.h"
#include "Pontil/platform/fake/FakeFileDialog.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"
#include "tests/support/QuickItems.h"

namespace pontil::test {

// A TV that answers every operation at once and keeps a log of them.
class RecordingTv : public TvControl {
  public:
    explicit RecordingTv(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
    void play(std::string, std::string title, std::string, std::optional<int64_t>,
              TvCompletion done) override {
        log_->push_back("play " + title);
        done({});
    }
    void resume(TvCompletion done) override { note("resume", done); }
    void pause(TvCompletion done) override { note("pause", done); }
    void stop(TvCompletion done) override { note("stop", done); }
    void seek(int64_t at, TvCompletion done) override { note("seek " + std::to_string(at), done); }
    void position(TvReadCompletion<CastPosition> done) override {
        done(std::optional<CastPosition>());
    }
    void state(TvReadCompletion<CastState> done) override { done(std::optional<CastState>()); }
    void volume(TvReadCompletion<int> done) override { done(std::optional<int>()); }
    void setVolume(int, TvCompletion done) override { done({}); }

  private:
    void note(std::string what, const TvCompletion& done) {
        log_->push_back(std::move(what));
        done({});
    }
    std::shared_ptr<std::vector<std::string>> log_;
};

// A view drawn offscreen with the look's module: shown from QML source with
// context properties, its items found by name and clicked with Qt's own
// events, and kept for review in both appearances.
class MediaScene {
  public:
    MediaScene() { UiModule::prepare(engine); }
    ~MediaScene() {
        QuickTheme::instance()->setAppearance(QuickTheme::Light);
        scene.reset();
    }
    MediaScene(const MediaScene&) = delete;
    MediaScene& operator=(const MediaScene&) = delete;

    void show(const QByteArray& qml, const QVariantMap& properties = {}) {
        QString error;
        for (auto it = properties.begin(); it != properties.end(); ++it)
            engine.rootContext()->setContextProperty(it.key(), it.value());
        scene = OffscreenScene::fromSource(engine, qml, &error);
        ASSERT_TRUE(scene) << error.toStdString();
        scene->grab();
    }
    QQuickItem* item(const QString& name) { return findItem(scene->root(), name); }
    QString text(const QString& name) {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<none>");
    }
    void clickAt(QQuickItem* target, QPointF local) {
        scene->grab();
        QTest::mouseClick(target->window(), Qt::LeftButton, {},
                          target->mapToScene(local).toPoint());
        scene->grab();
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        clickAt(target, QPointF(target->width() / 2, target->height() / 2));
    }
    // Renders the scene light and dark as NAME-light.png and NAME-dark.png.
    void keepBoth(const QString& name) {
        for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
            QuickTheme::instance()->setAppearance(appearance);
            scene->grab();
            keepForReview(scene->grab(),
                          QStringLiteral("%1-%2").arg(
                              name, appearance == QuickTheme::Dark ? "dark" : "light"));
        }
        QuickTheme::instance()->setAppearance(QuickTheme::Light);
        expectAllNamed(scene->root()->window(), name);
    }

    QQmlEngine engine;
    std::unique_ptr<OffscreenScene> scene;
};

class MediaQuick : public testing::Test, public MediaScene {
  public:
    static constexpr auto kEpoch = std::chrono::milliseconds(1'700'000'000'000);

    MediaQuick() {
        // The model's clock is the virtual one.
        app.env.now = [q = app.queue.get()] {
            return std::chrono::system_clock::time_point(kEpoch) +
                   std::chrono::duration_cast<std::chrono::system_clock::duration>(q->now());
        };
        app.env.fileDialog = dialog;
        app.env.panel = panel;
        // The play-on-TV model plays on recording TVs.
        // The remote window finds the model as the program's does.
        auto modelRef = std::make_shared<std::weak_ptr<AppModel>>();
        // In the scene's engine, as the program's windows share its one.
        app.env.customize = [engine = &engine, main = app.queue, log = tvLog, modelRef,
                             searches = searches, defaults = app.defaults](AppComponents& c) {
            c.remoteWindow = std::make_shared<QuickTvRemoteWindowController>(
                *engine, [modelRef] { return modelRef->lock(); }, defaults);
            PlayOnTvModel::Options options;
            options.finder = [searches](PlayOnTvModel::FinderDone done) {
                ++*searches;
                done({});
            };
            options.players = [log](const TvRenderer&) {
                return std::make_shared<RecordingTv>(log);
            };
            c.playOnTv = std::make_shared<PlayOnTvModel>(main, false, options);
        };
        app.make();
        *modelRef = app.model;
    }
    ~MediaQuick() override { scene.reset(); }

    SysMillis now() const { return std::chrono::floor<std::chrono::milliseconds>(app.env.now()); }

    FakeDevice& connect(const std::string& id, const std::string& name,
                        DeviceType type = DeviceType::phone, Pairing pairing = Pairing::paired) {
        fakes.push_back(std::make_unique<FakeDevice>(
            FakeDeviceSetup{.id = id, .name = name, .type = type, .pairing = pairing}));
        app.model->components().connected->insert(fakes.back()->device);
        app.model->publish();
        return *fakes.back();
    }
    void disconnect(const FakeDevice& fake) {
        app.model->components().connected->remove(fake.device);
        app.model->publish();
    }

    // The device's player, reported now.
    void play(const std::string& id, const MediaPlayer& player,
              std::optional<std::filesystem::path> art = std::nullopt) {
        auto& media = *app.model->components().mediaPlugin;
        {
            std::lock_guard guard(media.lock);
            media.players[id] = {{player.name, NowPlaying{player, now(), std::move(art)}}};
        }
        app.model->publish();
    }

    // The bodies of the packets of `type` the device was sent.
    static std::vector<JSONObject> sentOf(const FakeDevice& device, const std::string& type) {
        std::vector<JSONObject> found;
        for (const auto& packet : device.channel->packets())
            if (packet.type == type) found.push_back(packet.body);
        return found;
    }

    std::shared_ptr<FakeFileDialog> dialog = std::make_shared<FakeFileDialog>();
    // The panel window's place: a test gives it an owner that writes down.
    std::shared_ptr<MenuBarPanel> panel = std::make_shared<MenuBarPanel>();
    // How many TV searches the model ran.
    std::shared_ptr<int> searches = std::make_shared<int>(0);
    std::shared_ptr<std::vector<std::string>> tvLog = std::make_shared<std::vector<std::string>>();
    AppHarness app;
    std::vector<std::unique_ptr<FakeDevice>> fakes;
};

}  // namespace pontil::test
