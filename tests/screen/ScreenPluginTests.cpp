// The screen plugin between two running instances over loopback: the
// sender plays the phone (or another computer) and streams real frames.
#include <gtest/gtest.h>

#include "Pontil/platform/fake/FakeSoundOutput.h"
#include "Pontil/screen/ScreenPlugin.h"
#include "PontilKit/link/PayloadStream.h"
#include "tests/kit/InstanceTestSupport.h"
#include "tests/kit/PayloadTestSupport.h"
#include "tests/screen/ScreenTestSupport.h"

namespace pontil {
namespace {

namespace pt = pontil::kit_test;

std::vector<uint8_t> bytesOf(const ScreenFrame& frame) {
    auto header = frame.header();
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), frame.data.begin(), frame.data.end());
    return bytes;
}

class ScreenPluginTest : public test::InstancePair {
  protected:
    void launch(DeviceType sender) {
        auto setUp = [sender](test::Instance& i) {
            i.payloadPorts = pt::someRange();
            i.payloadTimeouts = pt::patient();
            i.type = sender;
        };
        sending = launchA(setUp);
        receiving = launchB([](test::Instance& i) {
            i.payloadPorts = pt::someRange();
            i.payloadTimeouts = pt::patient();
        });
        std::tie(onSender, onReceiver) = pair(*sending, *receiving);
        ASSERT_TRUE(onSender && onReceiver);
        plugin->onStarted = [r = record](const std::shared_ptr<Device>& device,
                                         const Screen::Info& info) {
            std::lock_guard guard(r->lock);
            r->started.push_back(device->id() + " " + info.codec);
        };
        plugin->onEnded = [r = record](const std::string& id) {
            std::lock_guard guard(r->lock);
            r->ended.push_back(id);
        };
        decoder->onSize = [r = record](PixelSize size) {
            std::lock_guard guard(r->lock);
            r->sizes.push_back(size);
        };
        feed->onPicture = [r = record](std::shared_ptr<const Picture> picture) {
            std::lock_guard guard(r->lock);
            r->pictures.push_back(picture->size());
        };
    }

    // Announces a live stream from the sender and hands the announcement,
    // as it arrived, to the plugin.
    std::shared_ptr<PayloadStream> announce(JSONObject body) {
        auto stream = std::make_shared<PayloadStream>();
        stream->onClose = [r = record](Result<void> outcome) {
            std::lock_guard guard(r->lock);
            r->closes.push_back(outcome ? "ok" : outcome.error().description());
        };
        size_t before = receiving->received.items().size();
        EXPECT_TRUE(
            onSender->sendStream(NetworkPacket(PacketType::screen, std::move(body)), stream));
        EXPECT_TRUE(receiving->received.waitForCount(before + 1));
        plugin->onPacket(receiving->received.items()[before], onReceiver);
        return stream;
    }
    static void write(PayloadStream& stream, const ScreenFrame& frame) {
        auto bytes = bytesOf(frame);
        ASSERT_TRUE(test::eventually([&] { return stream.write(bytes); }));
    }
    std::vector<std::string> endedNow() {
        std::lock_guard guard(record->lock);
        return record->ended;
    }
    std::vector<std::string> startedNow() {
        std::lock_guard guard(record->lock);
        return record->started;
    }

    std::shared_ptr<test::Instance> sending, receiving;
    std::shared_ptr<Device> onSender, onReceiver;
    std::shared_ptr<FakeSoundOutput> sound = std::make_shared<FakeSoundOutput>();
    std::shared_ptr<ScreenDecoder> decoder = std::make_shared<ScreenDecoder>();
    std::shared_ptr<ScreenAudio> audio = std::make_shared<ScreenAudio>(sound);
    std::shared_ptr<RemoteDesktopFeed> feed = std::make_shared<RemoteDesktopFeed>();
    std::shared_ptr<ScreenPlugin> plugin = std::make_shared<ScreenPlugin>(decoder, audio, feed);

    // What the callbacks saw; shared with them, as a stream may still be
    // closing on a payload thread when a test is done.
    struct Record {
        std::mutex lock;
        std::vector<std::string> started, ended, closes;
        std::vector<PixelSize> sizes, pictures;
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();
};

const JSONObject kPhoneSound{{"running", true},   {"width", 1080},           {"height", 2400},
                             {"codec", "h264"},   {"audioCodec", "pcm16le"}, {"audioRate", 48000},
                             {"audioChannels", 2}};

TEST_F(ScreenPluginTest, AnnouncementsWithoutAStreamEndTheSession) {
    launch(DeviceType::phone);
    EXPECT_EQ(plugin->incoming(), (PacketTypeSet{"pontil.screen"}));
    struct Case {
        const char* name;
        JSONObject body;
        std::optional<int64_t> payloadSize;
    };
    const Case cases[] = {
        {"running without a payload size", {{"running", true}}, std::nullopt},
        {"running with a sized payload", {{"running", true}}, 12345},
        {"not running", {{"running", false}}, -1},
        {"nothing said", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        audio->start(48000, 2);
        size_t before = endedNow().size();
        NetworkPacket packet(PacketType::screen, c.body);
        packet.payloadSize = c.payloadSize;
        plugin->onPacket(packet, onReceiver);
        ASSERT_EQ(endedNow().size(), before + 1) << c.name;
        EXPECT_EQ(endedNow().back(), onReceiver->id()) << c.name;
        EXPECT_EQ(audio->format(), std::nullopt) << c.name << ": a phone's sound stops";
    }
    EXPECT_TRUE(startedNow().empty());
    // Another packet type is not an announcement at all.
    plugin->onPacket(NetworkPacket(PacketType::ping), onReceiver);
    EXPECT_EQ(endedNow().size(), std::size(cases));
}

TEST_F(ScreenPluginTest, AComputerThatStopsLeavesThePhonesSoundAlone) {
    launch(DeviceType::laptop);
    audio->start(48000, 2);
    plugin->onPacket(NetworkPacket(PacketType::screen, {{"running", false}}), onReceiver);
    EXPECT_EQ(endedNow().size(), 1u);
    EXPECT_EQ(audio->format(), (ScreenAudio::Format{48000, 2}));
}

TEST_F(ScreenPluginTest, AStreamThatCannotBeOpenedEnds) {
    launch(DeviceType::phone);
    // Live by its size, but without the port to fetch it from.
    NetworkPacket packet(PacketType::screen, {{"running", true}});
    packet.payloadSize = Screen::stream;
    plugin->onPacket(packet, onReceiver);
    EXPECT_EQ(endedNow(), std::vector<std::string>{onReceiver->id()});
    EXPECT_TRUE(startedNow().empty());
}

TEST_F(ScreenPluginTest, SoundFormatsFromTheAnnouncement) {
    launch(DeviceType::phone);
    struct Case {
        const char* name;
        JSONObject body;
        std::optional<FakeSoundOutput::Open> opened;
    };
    const Case cases[] = {
        {"48000 Hz stereo", kPhoneSound, FakeSoundOutput::Open{48000, 2}},
        {"a rate beyond 192000 is clamped",
         {{"running", true},
          {"audioCodec", "pcm16le"},
          {"audioRate", 500000},
          {"audioChannels", 1}},
         FakeSoundOutput::Open{192000, 1}},
        {"another sound codec plays nothing",
         {{"running", true}, {"audioCodec", "aac"}, {"audioRate", 48000}, {"audioChannels", 2}},
         std::nullopt},
        {"no sound", {{"running", true}}, std::nullopt},
    };
    for (const auto& c : cases) {
        size_t opens = sound->opens().size();
        auto stream = announce(c.body);
        if (c.opened) {
            ASSERT_EQ(sound->opens().size(), opens + 1) << c.name;
            EXPECT_EQ(sound->opens().back(), *c.opened) << c.name;
        } else {
            EXPECT_EQ(sound->opens().size(), opens) << c.name;
            EXPECT_EQ(audio->format(), std::nullopt) << c.name;
        }
        stream->close();
    }
}

TEST_F(ScreenPluginTest, APhonesStreamFeedsTheDecoderAndThePlayer) {
    if (!test::onPath("ffmpeg")) PONTIL_SKIP() << "ffmpeg is not installed";
    launch(DeviceType::phone);
    test::TempFolder made;
    auto frames = test::cutAtDelimiters(test::colourBars(made.path(), 320, 640, 3));
    ASSERT_EQ(frames.size(), 3u);
    // No "codec": H.264.
    JSONObject body = kPhoneSound;
    body.erase("codec");
    auto stream = announce(body);
    EXPECT_EQ(startedNow(), std::vector<std::string>{onReceiver->id() + " h264"});
    for (const auto& f : frames) {
        write(*stream, f);
        write(*stream, test::frameOf(std::vector<uint8_t>(3840), ScreenFrame::audio));
    }
    ASSERT_TRUE(test::eventually([&] { return sound->scheduled() == 3 && decoder->picture(); }));
    {
        std::lock_guard guard(record->lock);
        EXPECT_EQ(record->sizes, (std::vector<PixelSize>{{320, 640}}));
    }
    EXPECT_EQ(decoder->picture()->size(), (PixelSize{320, 640}));
    stream->close();
    ASSERT_TRUE(test::eventually([&] { return !endedNow().empty(); }));
    EXPECT_EQ(endedNow(), std::vector<std::string>{onReceiver->id()});
    EXPECT_EQ(audio->format(), std::nullopt) << "the stream's end stops the sound";
}

TEST_F(ScreenPluginTest, AComputersPicturesGoToTheFeed) {
    if (!test::onPath("ffmpeg")) PONTIL_SKIP() << "ffmpeg is not installed";
    launch(DeviceType::desktop);
    test::TempFolder made;
    auto file = made.path() / "screen.jpg";
    ASSERT_TRUE(test::runQuietly({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
                                  "color=white:size=96x64", "-frames:v", "1", file.string()}) == 0);
    audio->start(48000, 2);
    auto stream = announce({{"running", true}, {"codec", "jpeg"}, {"platform", "macos"}});
    EXPECT_EQ(startedNow(), std::vector<std::string>{onReceiver->id() + " jpeg"});
    write(*stream, test::frameOf(std::vector<uint8_t>(400, 1), ScreenFrame::audio));
    write(*stream, test::frameOf(test::readBytes(file), ScreenFrame::key));
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard guard(record->lock);
        return !record->pictures.empty();
    }));
    stream->close();
    ASSERT_TRUE(test::eventually([&] { return !endedNow().empty(); }));
    std::lock_guard guard(record->lock);
    EXPECT_EQ(record->pictures, (std::vector<PixelSize>{{96, 64}}));
    EXPECT_TRUE(record->sizes.empty()) << "the mirror's decoder is untouched";
    EXPECT_EQ(sound->scheduled(), 0) << "audio frames of pictures are dropped";
    EXPECT_EQ(audio->format(), (ScreenAudio::Format{48000, 2})) << "and the player is left alone";
}

TEST_F(ScreenPluginTest, ASecondAnnouncementSupersedesTheFirstStream) {
    launch(DeviceType::phone);
    auto first = announce(kPhoneSound);
    auto second = announce(kPhoneSound);
    EXPECT_EQ(startedNow().size(), 2u);
    // The first stream's next chunk closes it; its end reports nothing.
    write(*first, test::frameOf(std::vector<uint8_t>(8), ScreenFrame::audio));
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard guard(record->lock);
        return !record->closes.empty();
    }));
    write(*second, test::frameOf(std::vector<uint8_t>(8), ScreenFrame::audio));
    ASSERT_TRUE(test::eventually([&] { return sound->scheduled() == 1; }));
    EXPECT_TRUE(endedNow().empty()) << "the new session stays live";
    EXPECT_EQ(audio->format(), (ScreenAudio::Format{48000, 2})) << "and keeps its sound";
    second->close();
    ASSERT_TRUE(test::eventually([&] { return !endedNow().empty(); }));
    EXPECT_EQ(endedNow(), std::vector<std::string>{onReceiver->id()});
}

TEST_F(ScreenPluginTest, AnOverlongFrameEndsTheStream) {
    launch(DeviceType::phone);
    auto stream = announce(kPhoneSound);
    auto header = ScreenFrame::header(ScreenFrame::maxSize + 1, 0, 0);
    ASSERT_TRUE(test::eventually([&] { return stream->write(header); }));
    ASSERT_TRUE(test::eventually([&] { return !endedNow().empty(); }));
    EXPECT_EQ(audio->format(), std::nullopt);
}

}  // namespace
}  // namespace pontil
