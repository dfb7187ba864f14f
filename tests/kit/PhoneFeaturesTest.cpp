#include <gtest/gtest.h>

#include "PontilKit/link/PhoneFeatures.h"

using namespace pontil;
using F = PhoneFeature;

namespace {

NetworkPacket packetWith(std::string_view type, JSONObject body) {
    return NetworkPacket(type, std::move(body), 1);
}

TEST(PhoneFeature, WireNamesInDeclarationOrder) {
    const char* names[] = {"notifications", "media",     "messages", "clipboard", "photos",
                           "files",         "mirroring", "control",  "location"};
    ASSERT_EQ(F::allCases.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(PhoneFeature(F::allCases[i]).rawValue(), names[i]);
        EXPECT_EQ(F::fromRawValue(names[i]), PhoneFeature(F::allCases[i]));
    }
    EXPECT_FALSE(F::fromRawValue("Media"));
    EXPECT_FALSE(F::fromRawValue(""));
    EXPECT_TRUE(PhoneFeature(F::control).sends().empty());
}

TEST(PhoneFeature, EachTypeStandsUnderAtMostOneFeaturePerColumn) {
    std::map<std::string, int> accepts, sends;
    for (auto f : F::allCases) {
        for (const auto& t : PhoneFeature(f).accepts()) ++accepts[t];
        for (const auto& t : PhoneFeature(f).sends()) ++sends[t];
    }
    for (const auto& [t, n] : accepts) EXPECT_EQ(n, 1) << t;
    for (const auto& [t, n] : sends) EXPECT_EQ(n, 1) << t;
    for (const auto& [t, n] : accepts) EXPECT_TRUE(Capabilities::mvp().count(t)) << t;
    for (const auto& [t, n] : sends) EXPECT_TRUE(Capabilities::mvp().count(t)) << t;
}

struct GateCase {
    PhoneFeatures features;
    const char* type;
    bool accepts;
    bool sends;
};

TEST(PhoneFeatures, Gates) {
    const GateCase cases[] = {
        {PhoneFeatures::all(), "kdeconnect.mpris.request", true, true},
        {PhoneFeatures::all(), "anything.at.all", true, true},
        {PhoneFeatures::of({}), "kdeconnect.mpris.request", false, true},
        {PhoneFeatures::of({}), "kdeconnect.mpris", true, false},
        {PhoneFeatures::of({}), "kdeconnect.battery", true, true},
        {PhoneFeatures::of({}), "kdeconnect.share.request", true, true},
        {PhoneFeatures::of({}), "pontil.features", true, true},
        {PhoneFeatures::of({}), "pontil.screen.input", false, true},
        {PhoneFeatures::of({F::mirroring}), "pontil.screen.request", true, true},
        {PhoneFeatures::of({F::mirroring}), "pontil.screen.input", false, true},
        {PhoneFeatures::of({F::mirroring}), "pontil.screen", true, true},
        {PhoneFeatures::of({F::control}), "pontil.screen.input", true, true},
        {PhoneFeatures::of({F::clipboard}), "kdeconnect.clipboard", true, true},
        {PhoneFeatures::of({F::media}), "kdeconnect.clipboard", false, false},
        {PhoneFeatures::of({F::media}), "Kdeconnect.clipboard", true, true},
        {PhoneFeatures::of({F::messages}), "pontil.callaudio.request", true, true},
        {PhoneFeatures::of({F::photos}), "pontil.callaudio", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.features.accepts(c.type), c.accepts) << c.type;
        EXPECT_EQ(c.features.sends(c.type), c.sends) << c.type;
    }
}

TEST(PhoneFeatures, ContainsAndEquality) {
    for (auto f : F::allCases) {
        EXPECT_TRUE(PhoneFeatures::all().contains(f));
        EXPECT_FALSE(PhoneFeatures::of({}).contains(f));
    }
    auto every = PhoneFeatures::of({F::notifications, F::media, F::messages, F::clipboard,
                                    F::photos, F::files, F::mirroring, F::control, F::location});
    EXPECT_NE(PhoneFeatures::all(), every);
    EXPECT_NE(every, PhoneFeatures::of({}));
    EXPECT_NE(PhoneFeatures::all(), PhoneFeatures::of({}));
    EXPECT_EQ(PhoneFeatures::of({F::media, F::media}), PhoneFeatures::of({F::media}));
}

TEST(PhoneFeatures, ReadsTheBodyLeniently) {
    struct Case {
        JSONObject body;
        std::optional<std::set<F::Value>> reported;
    };
    const Case cases[] = {
        {{{"features", JSONArray{"media", "nothing", 7, "media", "Media"}}}, std::set{F::media}},
        {{{"features", "media"}}, std::set<F::Value>{}},
        {{{"features", JSONArray{}}}, std::set<F::Value>{}},
        {{{"features", JSONArray{"location", "clipboard"}}}, std::set{F::location, F::clipboard}},
        {{{"other", 1}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto packet = packetWith(PacketType::features, c.body);
        EXPECT_EQ(PhoneFeatures::fromBody(packet).reported, c.reported)
            << *JSONValue(c.body).encoded();
        auto parsed = PhoneFeatures::fromPacket(packet);
        EXPECT_EQ(parsed.has_value(), c.reported.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->reported, c.reported);
        }
    }
}

TEST(PhoneFeatures, FromPacketNeedsTheFeaturesType) {
    auto identity = packetWith(PacketType::identity, {{"features", JSONArray{"media"}}});
    EXPECT_FALSE(PhoneFeatures::fromPacket(identity));
    EXPECT_EQ(PhoneFeatures::fromBody(identity), PhoneFeatures::of({F::media}));
}

TEST(PhoneFeatures, PacketListsSortedWireNames) {
    auto p = PhoneFeatures::of({F::location, F::clipboard, F::photos, F::media}).toPacket();
    EXPECT_EQ(p.type, "pontil.features");
    EXPECT_EQ(p.body,
              (JSONObject{{"features", JSONArray{"clipboard", "location", "media", "photos"}}}));
    EXPECT_FALSE(p.payloadSize);
    EXPECT_FALSE(p.payloadTransferInfo);
    EXPECT_EQ(PhoneFeatures::all().toPacket().body, (JSONObject{{"features", JSONArray{}}}));
    EXPECT_FALSE(PhoneFeatures::all().wire());
    // The empty list reads back as an empty set, not as "nothing reported".
    EXPECT_EQ(PhoneFeatures::fromPacket(PhoneFeatures::all().toPacket()), PhoneFeatures::of({}));
    auto value = PhoneFeatures::of({F::files, F::control});
    EXPECT_EQ(PhoneFeatures::fromPacket(NetworkPacket::parse(value.toPacket().serialize())), value);
}

}  // namespace
