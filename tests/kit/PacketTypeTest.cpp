#include <gtest/gtest.h>

#include "PontilKit/base/DeviceType.h"
#include "PontilKit/base/PacketType.h"

using namespace pontil;

namespace {

TEST(PacketType, FamiliesAndCount) {
    const auto& all = PacketType::all();
    EXPECT_EQ(all.size(), 48u);
    EXPECT_EQ(std::set<std::string_view>(all.begin(), all.end()).size(), 48u);
    int published = 0, own = 0;
    for (auto t : all) {
        if (t.starts_with("kdeconnect.")) ++published;
        if (t.starts_with("pontil.")) ++own;
    }
    EXPECT_EQ(published, 22);
    EXPECT_EQ(own, 26);
    EXPECT_EQ(PacketType::findMyPhone, "kdeconnect.findmyphone.request");
    EXPECT_EQ(PacketType::smsRequestConversations, "kdeconnect.sms.request_conversations");
    EXPECT_EQ(PacketType::callAudio, "pontil.callaudio");
}

TEST(Capabilities, MvpIsEveryTypeButIdentityAndPair) {
    const auto& mvp = Capabilities::mvp();
    EXPECT_EQ(mvp.size(), 46u);
    EXPECT_FALSE(mvp.count(PacketType::identity));
    EXPECT_FALSE(mvp.count(PacketType::pair));
    for (auto t : PacketType::all())
        if (t != PacketType::identity && t != PacketType::pair) {
            EXPECT_TRUE(mvp.count(t)) << t;
        }
}

TEST(Capabilities, TvIsASubsetOfFifteen) {
    const auto& tv = Capabilities::tv();
    const PacketTypeSet want{"kdeconnect.ping",
                             "kdeconnect.notification",
                             "kdeconnect.notification.request",
                             "kdeconnect.notification.reply",
                             "kdeconnect.notification.action",
                             "kdeconnect.share.request",
                             "kdeconnect.mpris",
                             "kdeconnect.mpris.request",
                             "pontil.share.resume",
                             "pontil.heartbeat",
                             "pontil.pontdrop.request",
                             "pontil.pontdrop.response",
                             "pontil.pontdrop.cancel",
                             "pontil.remote",
                             "pontil.features"};
    EXPECT_EQ(tv, want);
    for (const auto& t : tv) EXPECT_TRUE(Capabilities::mvp().count(t)) << t;
}

TEST(Capabilities, ForTypePicksTheTvSetOnlyForTvs) {
    const std::pair<DeviceType, const PacketTypeSet*> cases[] = {
        {DeviceType::phone, &Capabilities::mvp()},  {DeviceType::tablet, &Capabilities::mvp()},
        {DeviceType::laptop, &Capabilities::mvp()}, {DeviceType::desktop, &Capabilities::mvp()},
        {DeviceType::tv, &Capabilities::tv()},
    };
    for (const auto& [type, set] : cases)
        EXPECT_EQ(&Capabilities::forType(type), set) << type.rawValue();
}

TEST(ProtocolConstants, PortRangesOverlap) {
    EXPECT_EQ(protocolVersion, 8);
    EXPECT_EQ(udpPort, 1716);
    EXPECT_EQ(tcpPortRange.lower, 1716);
    EXPECT_EQ(tcpPortRange.upper, 1764);
    EXPECT_EQ(payloadPortRange.lower, 1739);
    EXPECT_EQ(payloadPortRange.upper, 1764);
    for (uint16_t port = 1739; port <= 1764; ++port) EXPECT_TRUE(tcpPortRange.contains(port));
    EXPECT_FALSE(payloadPortRange.contains(1738));
}

TEST(DeviceType, PairingRule) {
    using T = DeviceType;
    const std::tuple<T, T, bool> cases[] = {
        {T::phone, T::tablet, false},   {T::tablet, T::phone, false}, {T::phone, T::phone, false},
        {T::phone, T::laptop, true},    {T::laptop, T::phone, true},  {T::tv, T::phone, true},
        {T::desktop, T::desktop, true}, {T::tablet, T::tv, true},     {T::tv, T::tv, true},
    };
    for (const auto& [a, b, want] : cases)
        EXPECT_EQ(a.pairs(b), want) << a.rawValue() << " with " << b.rawValue();
}

TEST(DeviceType, WireStringsAndGroups) {
    const std::tuple<const char*, DeviceType, bool, bool> cases[] = {
        {"desktop", DeviceType::desktop, true, false}, {"laptop", DeviceType::laptop, true, false},
        {"phone", DeviceType::phone, false, true},     {"tablet", DeviceType::tablet, false, true},
        {"tv", DeviceType::tv, false, false},
    };
    for (const auto& [raw, type, computer, phone] : cases) {
        EXPECT_EQ(DeviceType::fromRawValue(raw), type);
        EXPECT_EQ(type.rawValue(), raw);
        EXPECT_EQ(type.isComputer(), computer);
        EXPECT_EQ(type.isPhone(), phone);
    }
    for (const char* bad : {"Phone", "TV", "", "watch", "phone "})
        EXPECT_FALSE(DeviceType::fromRawValue(bad)) << bad;
}

}  // namespace
