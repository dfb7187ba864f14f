// A previewed video plays in the photo viewer on a real display, with each
// of the scene graphs a window may be drawn by: OpenGL (Mesa), where Qt
// Multimedia's own output draws the picture, and the software one, where
// the viewer draws it. The viewer runs in a child of this program on an
// Xvfb of the test's own, its sound going to a PulseAudio null sink the
// test records, on a private session bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTest>
#include <cstdlib>

#include "Pontil/media/qml/PhotosBridge.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/support/Needs.h"
#include "tests/support/PulseAudio.h"
#include "tests/support/QuickItems.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kViewerPhone = "phone-1";
// Set in the child: the clip it plays.
constexpr const char* kClip = "PONTIL_VIDEO_CLIP";

// The next second of sound recorded after the first `from` samples, once
// the recorder has written it; empty at the deadline.
std::vector<int16_t> videoSecondAfter(const test::PulseAudioServer& sound, size_t from) {
    const size_t second = 96000;  // 48000 frames of two channels
    std::vector<int16_t> samples;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while ((samples = sound.recording()).size() < from + second &&
           std::chrono::steady_clock::now() < end)
        QTest::qWait(50);
    if (samples.size() < from + second) return {};
    return {samples.begin() + long(from), samples.begin() + long(from + second)};
}

// How the child's windows are drawn: the setting the program's own choice
// of renderer gives way to.
struct VideoRenderer {
    const char* name;
    const char* quickBackend;  // QT_QUICK_BACKEND, or null for Qt's default (OpenGL)
};

void PrintTo(const VideoRenderer& renderer, std::ostream* out) {
    *out << renderer.name;
}

class PhotoViewerVideo : public testing::TestWithParam<VideoRenderer> {};

// The parent: the display, the bus, the sound server, the clip; the child
// reports what it saw, one line at a time, and the recording is read at
// each line.
TEST_P(PhotoViewerVideo, PlaysWithPictureAndSoundAndPausesWhenSteppedAway) {
    for (const char* tool : {"Xvfb", "ffmpeg", "pulseaudio", "parec"})
        if (!test::installed(tool)) PONTIL_SKIP() << tool << " is not installed";
    if (!fs::exists("/usr/lib/x86_64-linux-gnu/qt6/qml/QtMultimedia"))
        PONTIL_SKIP() << "qml6-module-qtmultimedia is not installed";
    test::TempFolder folder;
    const fs::path clip = folder.path() / "clip.mp4";
    // Thirty seconds of a moving test picture and a 440 Hz tone, H.264/AAC
    // as phones record. On a loaded machine the child reports it playing
    // five or six seconds in, so a clip of eight had ended, silent, by the
    // second the parent then records.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 "
                           "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 30 "
                           "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " +
                           clip.string())
                              .c_str()),
              0);
    test::XvfbDisplay display("1024x768x24");
    ASSERT_TRUE(display.started()) << display.transcript();
    fs::create_directories(folder.path() / "bus");
    test::SessionBus bus(folder.path() / "bus");
    ASSERT_FALSE(bus.address().empty()) << bus.transcript();
    test::PulseAudioServer sound;
    ASSERT_TRUE(sound.running()) << "PulseAudio did not start in " << sound.folder();
    sound.startRecording();

    std::vector<std::string> argv = {"env", "-u", "QT_QUICK_BACKEND", "-u", "QT_QPA_PLATFORM"};
    for (const auto& setting : sound.environment())
        if (setting.rfind("PULSE_SERVER=", 0) == 0 || setting.rfind("XDG_RUNTIME_DIR=", 0) == 0)
            argv.push_back(setting);
    // A home and caches of its own: GStreamer's plugin registry and Mesa's
    // shader cache are written by every process of the user.
    for (const char* dir : {"home", "cache", "config"}) fs::create_directories(folder.path() / dir);
    for (const auto& setting :
         {display.setting(), bus.setting(), std::string("QT_QPA_PLATFORM=xcb"),
          std::string(kClip) + "=" + clip.string(), "HOME=" + (folder.path() / "home").string(),
          "XDG_CACHE_HOME=" + (folder.path() / "cache").string(),
          "XDG_CONFIG_HOME=" + (folder.path() / "config").string()})
        argv.push_back(setting);
    if (GetParam().quickBackend)
        argv.push_back(std::string("QT_QUICK_BACKEND=") + GetParam().quickBackend);
    argv.insert(argv.end(), {fs::read_symlink("/proc/self/exe").string(),
                             "--gtest_filter=PhotoViewerVideoChild.DISABLED_Plays",
                             "--gtest_also_run_disabled_tests"});
    test::ChildProcess child(argv, test::ChildProcess::Input::pipe);
    auto line = [&](const std::string& word) {
        return child.waitForLine([&](const std::string& l) { return l.rfind(word, 0) == 0; },
                                 std::chrono::seconds(120));
    };

    // Playing: the child saw the position advance and two frames differ,
    // and plays on until told; the sink hears the tone.
    ASSERT_TRUE(line("PLAYING")) << child.transcript();
    const auto playing = videoSecondAfter(sound, sound.recording().size());
    EXPECT_GT(test::PulseAudioServer::toneLevel(playing, 0, 440), 0.01)
        << "loudness " << test::PulseAudioServer::loudness(playing) << "; the child:\n"
        << child.transcript();
    ASSERT_TRUE(child.write("step\n"));
    // Stepped to the next photo, the child still running: the sink is silent.
    ASSERT_TRUE(line("STEPPED")) << child.transcript();
    const auto stepped = videoSecondAfter(sound, sound.recording().size());
    EXPECT_FALSE(stepped.empty());
    EXPECT_LT(test::PulseAudioServer::loudness(stepped), 0.001);
    ASSERT_TRUE(child.write("end\n"));
    auto status = child.waitForExit();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << child.transcript();
}

INSTANTIATE_TEST_SUITE_P(Renderers, PhotoViewerVideo,
                         testing::Values(VideoRenderer{"OpenGL", nullptr},
                                         VideoRenderer{"Software", "software"}),
                         [](const auto& info) { return std::string(info.param.name); });

// In the child: runs the event loop until the parent writes a line.
bool untilVideoParentSays() {
    QSocketNotifier said(STDIN_FILENO, QSocketNotifier::Read);
    bool got = false;
    QObject::connect(&said, &QSocketNotifier::activated, [&] {
        char c;
        while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
        }
        got = true;
    });
    return QTest::qWaitFor([&] { return got; }, 120000);
}

// The child, on the display: the viewer over a store whose first photo is
// the clip and whose second is a picture.
TEST(PhotoViewerVideoChild, DISABLED_Plays) {
    const QString clip = qEnvironmentVariable(kClip);
    ASSERT_FALSE(clip.isEmpty()) << "run by PlaysWithPictureAndSoundAndPausesWhenSteppedAway";
    QQmlEngine engine;
    UiModule::prepare(engine);
    // No thumbnails here, so no picture reader.
    auto store =
        std::make_shared<PhotosStore>(nullptr, std::make_shared<PhotoCalendar>("en_US", "UTC"));
    store->send = [](const NetworkPacket&) { return true; };
    store->attach(kViewerPhone);
    PhonePhoto video, picture;
    video.id = 1;
    video.name = "VID_0001.mp4";
    video.date = 1'711'000'000'000;
    video.mimeType = "video/mp4";
    picture.id = 2;
    picture.name = "IMG_0002.jpg";
    picture.date = 1'710'000'000'000;
    store->ingest({{video, picture}, false}, kViewerPhone);
    store->open(1);
    store->ingestPreview(1, clip.toStdString(), kViewerPhone);

    QString error;
    auto scene = OffscreenScene::fromSource(
        engine, "import QtQuick\nimport Pontil.Media\nPhotosWindow { width: 860; height: 640 }",
        &error);
    ASSERT_TRUE(scene) << error.toStdString();
    // On screen before the video comes: a window grabbed before the display
    // has exposed it draws once with a context of its own, which the video
    // sink then takes up and waits on once it is gone, the picture standing
    // and the sound stopping as soon as the player's queues are full.
    QQuickWindow* window = scene->root()->window();
    window->resize(860, 640);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
    auto* bridge = scene->root()->property("bridge").value<PhotosBridge*>();
    ASSERT_TRUE(bridge);
    bridge->setStore(store);

    QObject* player = nullptr;
    auto position = [&] { return player ? player->property("position").toLongLong() : -1; };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* preview = test::findItem(scene->root(), "videoPreview");
            auto* loaded = preview ? preview->property("item").value<QQuickItem*>() : nullptr;
            player = loaded ? loaded->property("player").value<QObject*>() : nullptr;
            return position() > 300;
        },
        60000))
        << "position " << position() << ", status "
        << (player ? player->property("mediaStatus").toInt() : -1) << ", error "
        << (player ? player->property("errorString").toString().toStdString() : "no player");
    const QImage first = scene->grab();
    const qint64 before = position();
    ASSERT_TRUE(QTest::qWaitFor([&] { return position() > before + 1000; }, 60000));
    const QImage second = scene->grab();
    auto* output = test::findItem(scene->root(), "videoOutput");
    ASSERT_TRUE(output);
    const QRect picture_ =
        output->mapRectToScene(QRectF(0, 0, output->width(), output->height())).toRect();
    EXPECT_NE(first.copy(picture_), second.copy(picture_)) << "the picture stood still";
    // The picture is not the black of an empty output.
    const QImage frame = second.copy(picture_);
    EXPECT_NE(frame.pixelColor(frame.width() / 2, frame.height() / 2), QColor(Qt::black));
    // Playing on while the parent records.
    std::printf("PLAYING %lld\n", static_cast<long long>(position()));
    std::fflush(stdout);
    ASSERT_TRUE(untilVideoParentSays());

    // → steps to the picture: the video stops playing at once.
    scene->root()->window()->requestActivate();
    QTest::keyClick(scene->root()->window(), Qt::Key_Right);
    ASSERT_EQ(*store->viewing, 2);
    std::printf("STEPPED\n");
    std::fflush(stdout);
    ASSERT_TRUE(untilVideoParentSays());
}

}  // namespace
}  // namespace pontil
