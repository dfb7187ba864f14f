// A previewed video plays in the photo viewer on a real display: Qt
// Multimedia draws nothing with the software scene graph, so the viewer
// runs in a child of this program on an Xvfb of the test's own with
// OpenGL (Mesa), its sound going to a PulseAudio null sink the test
// records, on a private session bus.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QQmlEngine>
#include <QQuickItem>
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

constexpr const char* kPhone = "phone-1";
// Set in the child: the clip it plays.
constexpr const char* kClip = "PONTIL_VIDEO_CLIP";

class QtPictures : public ImageReader {
  public:
    bool isImage(const std::vector<uint8_t>& bytes) const override {
        auto data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            qsizetype(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        return !QImageReader(&buffer).read().isNull();
    }
};

// The sound of the last half second of a recording.
std::vector<int16_t> lastHalfSecond(const std::vector<int16_t>& samples) {
    const size_t half = 48000;  // 24000 frames of two channels
    return {samples.end() - long(std::min(half, samples.size())), samples.end()};
}

// The parent: the display, the bus, the sound server, the clip; the child
// reports what it saw, one line at a time, and the recording is read at
// each line.
TEST(PhotoViewerVideo, PlaysWithPictureAndSoundAndPausesWhenSteppedAway) {
    for (const char* tool : {"Xvfb", "ffmpeg", "pulseaudio", "parec"})
        if (!test::installed(tool)) PONTIL_SKIP() << tool << " is not installed";
    if (!fs::exists("/usr/lib/x86_64-linux-gnu/qt6/qml/QtMultimedia"))
        PONTIL_SKIP() << "qml6-module-qtmultimedia is not installed";
    test::TempFolder folder;
    const fs::path clip = folder.path() / "clip.mp4";
    // Eight seconds of a moving test picture and a 440 Hz tone, H.264/AAC
    // as phones record.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 "
                           "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 8 "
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
    for (const auto& setting :
         {display.setting(), bus.setting(), std::string("QT_QPA_PLATFORM=xcb"),
          std::string(kClip) + "=" + clip.string()})
        argv.push_back(setting);
    argv.insert(argv.end(), {fs::read_symlink("/proc/self/exe").string(),
                             "--gtest_filter=PhotoViewerVideo.DISABLED_InTheChild",
                             "--gtest_also_run_disabled_tests"});
    test::ChildProcess child(argv);
    auto line = [&](const std::string& word) {
        return child.waitForLine([&](const std::string& l) { return l.rfind(word, 0) == 0; },
                                 std::chrono::seconds(120));
    };

    // Playing: the child saw the position advance and two frames differ.
    ASSERT_TRUE(line("PLAYING")) << child.transcript();
    const auto playing = lastHalfSecond(sound.recording());
    EXPECT_GT(test::PulseAudioServer::toneLevel(playing, 0, 440), 0.01)
        << "loudness " << test::PulseAudioServer::loudness(playing);
    // Stepped to the next photo: the sink falls silent.
    ASSERT_TRUE(line("STEPPED")) << child.transcript();
    const auto stepped = lastHalfSecond(sound.recording());
    EXPECT_LT(test::PulseAudioServer::loudness(stepped), 0.001);
    auto status = child.waitForExit();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << child.transcript();
}

// The child, on the display: the viewer over a store whose first photo is
// the clip and whose second is a picture.
TEST(PhotoViewerVideo, DISABLED_InTheChild) {
    const QString clip = qEnvironmentVariable(kClip);
    ASSERT_FALSE(clip.isEmpty()) << "run by PlaysWithPictureAndSoundAndPausesWhenSteppedAway";
    QQmlEngine engine;
    UiModule::prepare(engine);
    auto store = std::make_shared<PhotosStore>(std::make_shared<QtPictures>(),
                                               std::make_shared<PhotoCalendar>("en_US", "UTC"));
    store->send = [](const NetworkPacket&) { return true; };
    store->attach(kPhone);
    PhonePhoto video, picture;
    video.id = 1;
    video.name = "VID_0001.mp4";
    video.date = 1'711'000'000'000;
    video.mimeType = "video/mp4";
    picture.id = 2;
    picture.name = "IMG_0002.jpg";
    picture.date = 1'710'000'000'000;
    store->ingest({{video, picture}, false}, kPhone);
    store->open(1);
    store->ingestPreview(1, clip.toStdString(), kPhone);

    QString error;
    auto scene = OffscreenScene::fromSource(
        engine, "import QtQuick\nimport Pontil.Media\nPhotosWindow { width: 860; height: 640 }",
        &error);
    ASSERT_TRUE(scene) << error.toStdString();
    auto* bridge = scene->root()->property("bridge").value<PhotosBridge*>();
    ASSERT_TRUE(bridge);
    bridge->setStore(store);
    scene->grab();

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
        << "position " << position();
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
    // A second of sound for the parent's recording, then the report.
    QTest::qWait(1000);
    std::printf("PLAYING %lld\n", static_cast<long long>(position()));
    std::fflush(stdout);

    // → steps to the picture: the video stops playing at once.
    scene->root()->window()->requestActivate();
    QTest::keyClick(scene->root()->window(), Qt::Key_Right);
    ASSERT_EQ(*store->viewing, 2);
    QTest::qWait(1500);
    std::printf("STEPPED\n");
    std::fflush(stdout);
}

}  // namespace
}  // namespace pontil
