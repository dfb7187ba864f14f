#include <gtest/gtest.h>

#include "Pontil/share/PontDropButtonLook.h"
#include "Pontil/share/PontDropPromptLook.h"
#include "Pontil/share/PontDropReceiving.h"

namespace pontil {
namespace {

PontDropAsk askOf(std::vector<std::string> names, bool paired = false) {
    PontDropAsk ask;
    ask.offer.id = "offer-1";
    ask.offer.deviceId = "phone-1";
    for (auto& name : names) ask.offer.items.push_back({std::move(name), 2'000'000});
    if (ask.offer.items.empty()) ask.offer.text = "https://example.com/";
    ask.deviceName = "Ann's Phone";
    ask.isPaired = paired;
    return ask;
}

TEST(PontDropPromptLooks, DetailAndIconByTheOffersItems) {
    struct Case {
        std::vector<std::string> names;
        Lucide icon;
        std::optional<std::string> detail;
    } cases[] = {
        {{}, Lucide::link, "Link or text"},
        {{"Report.pdf"}, Lucide::fileText, std::nullopt},
        {{"IMG_1.HEIC"}, Lucide::image, std::nullopt},
        {{"a.png", "b.png", "c.png"}, Lucide::image, "a.png, b.png, c.png"},
        {{"a.jpg", "b.JPEG", "c.Png", "d.gif", "e.webp", "f.heic", "g.HEIF"},
         Lucide::image,
         "a.jpg, b.JPEG, c.Png"},
        {{"a.png", "b.pdf"}, Lucide::fileText, "a.png, b.pdf"},
        {{"one.txt", "two.txt", "three.txt", "four.txt", "five.txt"},
         Lucide::fileText,
         "one.txt, two.txt, three.txt"},
        {{"photo.png.exe"}, Lucide::fileText, std::nullopt},
    };
    for (const auto& c : cases) {
        auto look = PontDropPromptLook::of(askOf(c.names));
        SCOPED_TRACE(testing::Message() << c.names.size() << " items");
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.detail, c.detail);
    }
}

TEST(PontDropPromptLooks, NamesAreTheSafeNames) {
    auto look = PontDropPromptLook::of(askOf({"../../etc/passwd", "a/b.txt", "ok.txt"}));
    ASSERT_TRUE(look.detail);
    const auto& offer = askOf({"../../etc/passwd", "a/b.txt", "ok.txt"}).offer;
    EXPECT_EQ(*look.detail,
              offer.items[0].safeName() + ", " + offer.items[1].safeName() + ", ok.txt");
    EXPECT_EQ(look.detail->find('/'), std::string::npos) << *look.detail;
}

TEST(PontDropPromptLooks, TitleSummaryAndPairing) {
    auto stranger = PontDropPromptLook::of(askOf({"Report.pdf"}));
    EXPECT_EQ(stranger.title, "Ann's Phone wants to PontDrop");
    EXPECT_EQ(stranger.pairing, "Not paired");
    EXPECT_EQ(stranger.summary, askOf({"Report.pdf"}).summary());
    EXPECT_FALSE(PontDropPromptLook::of(askOf({"Report.pdf"}, true)).pairing);
}

TEST(PontDropButtonLooks, ControlAndTooltipPerStage) {
    using Kind = PontDropButtonLook::Kind;
    using Stage = PontDropSend::Stage;
    struct Case {
        std::optional<Stage> stage;
        Kind kind;
        Lucide icon;
        const char* tooltip;
        bool pressable;
    } cases[] = {
        {std::nullopt, Kind::start, Lucide::radar, "PontDrop files to Ann's Phone", true},
        {Stage::waiting, Kind::stop, Lucide::x, "Stop asking", true},
        {Stage::sending, Kind::progress, Lucide::radar, "", false},
        {Stage::sent, Kind::sent, Lucide::circleCheck, "", false},
        {Stage::declined, Kind::ended, Lucide::circleX, "", false},
        {Stage::noAnswer, Kind::ended, Lucide::circleX, "", false},
        {Stage::failed, Kind::ended, Lucide::circleX, "", false},
    };
    for (const auto& c : cases) {
        std::optional<PontDropSend> send;
        if (c.stage) send = PontDropSend{"offer-1", *c.stage, std::nullopt, std::nullopt};
        auto look = PontDropButtonLook::of(send, "Ann's Phone");
        SCOPED_TRACE(c.stage ? int(*c.stage) : -1);
        EXPECT_EQ(look.kind, c.kind);
        if (c.kind != Kind::progress) {
            EXPECT_EQ(look.icon, c.icon);
        }
        EXPECT_EQ(look.tooltip, c.tooltip);
        EXPECT_EQ(look.pressable(), c.pressable);
    }
}

TEST(PontDropButtonLooks, RingFraction) {
    using Snapshot = TransferProgress::Snapshot;
    struct Case {
        std::optional<Snapshot> progress;
        double fraction;
    } cases[] = {
        {std::nullopt, 0},
        {Snapshot{0, 0, {}, {}}, 1},
        {Snapshot{5, 0, {}, {}}, 1},
        {Snapshot{0, -3, {}, {}}, 1},
        {Snapshot{0, 10, {}, {}}, 0},
        {Snapshot{1, 4, {}, {}}, 0.25},
        {Snapshot{15, 10, {}, {}}, 1},
        {Snapshot{-5, 10, {}, {}}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(PontDropButtonLook::ringFraction(c.progress), c.fraction);
        PontDropSend sending{"offer-1", PontDropSend::Stage::sending, c.progress, std::nullopt};
        EXPECT_DOUBLE_EQ(PontDropButtonLook::of(sending, "x").fraction, c.fraction);
    }
}

TEST(PontDropReceivingMenu, OneEntryPerModeInOrder) {
    auto entries = PontDropReceiving::menuEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mode, PontDrop::Receiving::off);
    EXPECT_EQ(entries[0].title, "Paired devices only");
    EXPECT_EQ(entries[1].mode, PontDrop::Receiving::everyoneFor10Minutes);
    EXPECT_EQ(entries[1].title, "Everyone for 10 minutes");
    EXPECT_EQ(entries[2].mode, PontDrop::Receiving::everyone);
    EXPECT_EQ(entries[2].title, "Everyone");
    EXPECT_EQ(PontDropReceiving::turnOff(), PontDrop::Receiving::off);
}

}  // namespace
}  // namespace pontil
