#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "PontilKit/base/Clock.h"
#include "PontilKit/base/PacketType.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/messages/TvRemote.h"
#include "tests/kit/InstanceTestSupport.h"
#include "tests/kit/PacketTestSupport.h"

namespace tv_remote_tests {

using namespace pontil;
using pontil::test::object;

namespace {

std::optional<TvRemote> parse(std::string_view body, std::string_view type = PacketType::remote) {
    return TvRemote::fromPacket(NetworkPacket(type, object(body), 1));
}

std::string repeated(std::string_view part, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += part;
    return out;
}

std::string textBody(const std::string& text) {
    return *JSONValue(JSONObject{{"action", "text"}, {"text", text}}).encoded();
}

}  // namespace

TEST(TvRemoteBuilder, WritesEachCaseWithTheBuildTimeAndNoPayload) {
    struct Case {
        TvRemote command;
        const char* body;
    };
    const Case cases[] = {
        {TvRemote::key(std::string(TvRemote::select)), R"({"action":"key","key":"select"})"},
        {TvRemote::text("héllo"), R"({"action":"text","text":"héllo"})"},
        {TvRemote::move(1.5, -2), R"({"action":"move","dx":1.5,"dy":-2})"},
        {TvRemote::scroll(0, 12.25), R"({"action":"scroll","dx":0,"dy":12.25})"},
        {TvRemote::click(), R"({"action":"click"})"},
        // Unchecked on the way out.
        {TvRemote::key("Select"), R"({"action":"key","key":"Select"})"},
        {TvRemote::move(5000, 0), R"({"action":"move","dx":5000,"dy":0})"},
        {TvRemote::text(""), R"({"action":"text","text":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        int64_t before = nowMillis().time_since_epoch().count();
        auto p = c.command.toPacket();
        int64_t after = nowMillis().time_since_epoch().count();
        EXPECT_EQ(p.type, PacketType::remote);
        // On the wire: integral steps are written without a fraction.
        EXPECT_EQ(JSONValue(p.body).encoded(), JSONValue(object(c.body)).encoded());
        EXPECT_GE(p.id, before);
        EXPECT_LE(p.id, after);
        EXPECT_FALSE(p.payloadSize);
        EXPECT_FALSE(p.payloadTransferInfo);
    }
}

TEST(TvRemoteParser, AcceptsOnlyValidCommands) {
    struct Case {
        std::string body;
        std::optional<TvRemote> expected;
    };
    const std::string flag = "\U0001F1E9\U0001F1EA";  // two regional indicators
    const std::string family =
        "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // joined by ZWJ
    const Case cases[] = {
        {R"({"action":"key","key":"select"})", TvRemote::key("select")},
        {R"({"action":"key","key":"enter"})", TvRemote::key("enter")},
        {R"({"action":"key","key":"Select"})", std::nullopt},
        {R"({"action":"key","key":"Enter"})", std::nullopt},
        {R"({"action":"key","key":"power"})", std::nullopt},
        {R"({"action":"key","key":7})", std::nullopt},
        {R"({"action":"key"})", std::nullopt},
        {textBody("a"), TvRemote::text("a")},
        {textBody(""), std::nullopt},
        {textBody(repeated("x", 1000)), TvRemote::text(repeated("x", 1000))},
        {textBody(repeated("x", 1001)), std::nullopt},
        {textBody(repeated("é", 1000)), TvRemote::text(repeated("é", 1000))},
        {textBody(repeated(flag, 1000)), TvRemote::text(repeated(flag, 1000))},
        {textBody(repeated(flag, 1001)), std::nullopt},
        {textBody(repeated(family, 1000)), TvRemote::text(repeated(family, 1000))},
        {textBody(repeated(family, 1000) + "x"), std::nullopt},
        {R"({"action":"text","text":5})", std::nullopt},
        {R"({"action":"move","dx":2000,"dy":-2000})", TvRemote::move(2000, -2000)},
        {R"({"action":"move","dx":2000.5,"dy":0})", std::nullopt},
        {R"({"action":"move","dx":0,"dy":-2000.5})", std::nullopt},
        {R"({"action":"move","dx":5,"dy":0.5})", TvRemote::move(5.0, 0.5)},
        {R"({"action":"move","dx":"5","dy":0})", std::nullopt},
        {R"({"action":"move","dx":true,"dy":0})", std::nullopt},
        {R"({"action":"move","dx":1})", std::nullopt},
        {R"({"action":"move","dy":1})", std::nullopt},
        {R"({"action":"scroll","dx":-3,"dy":4.5,"extra":"x","more":[1]})",
         TvRemote::scroll(-3, 4.5)},
        {R"({"action":"scroll","dx":1e300,"dy":0})", std::nullopt},
        {R"({"action":"click"})", TvRemote::click()},
        {R"({"action":"click","dx":5,"key":"up"})", TvRemote::click()},
        {R"({"action":"tap"})", std::nullopt},
        {R"({"action":"Click"})", std::nullopt},
        {R"({"action":1})", std::nullopt},
        {R"({"key":"up"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 80));
        EXPECT_EQ(parse(c.body), c.expected);
    }
}

TEST(TvRemoteParser, RejectsOtherTypesAndNonFiniteSteps) {
    EXPECT_FALSE(parse(R"({"action":"click"})", PacketType::screenInput));
    EXPECT_FALSE(parse(R"({"action":"click"})", "pontil.remote.request"));
    // JSON text cannot carry these; a packet built in memory can.
    for (double bad : {std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_FALSE(TvRemote::fromPacket(TvRemote::move(bad, 0).toPacket()));
        EXPECT_FALSE(TvRemote::fromPacket(TvRemote::scroll(0, bad).toPacket()));
    }
}

TEST(TvRemoteParser, ReadsBackEveryValidBuiltCommandAndRejectsAnUnknownKey) {
    for (const auto& name : TvRemote::keys()) {
        SCOPED_TRACE(name);
        auto command = TvRemote::key(name);
        EXPECT_EQ(TvRemote::fromPacket(command.toPacket()), command);
        auto wire = NetworkPacket::parse(command.toPacket().serialize());
        EXPECT_EQ(TvRemote::fromPacket(wire), command);
    }
    EXPECT_EQ(TvRemote::keys().size(), 16u);
    EXPECT_FALSE(TvRemote::fromPacket(TvRemote::key("Home").toPacket()));
    for (const auto& command :
         {TvRemote::move(-0.25, 2000), TvRemote::scroll(7, -7), TvRemote::click()}) {
        auto wire = NetworkPacket::parse(command.toPacket().serialize());
        EXPECT_EQ(TvRemote::fromPacket(wire), command);
    }
}

// ---------------------------------------------------------------- over a paired link

class TvRemoteLink : public test::InstancePair {};

TEST_F(TvRemoteLink, EveryCommandReachesAPairedTvAndParsesEqual) {
    auto mac = launchA();
    auto tv = launchB([](test::Instance& i) {
        i.type = DeviceType::tv;
        i.capabilities = Capabilities::tv();
    });
    auto [onMac, onTv] = pair(*mac, *tv);
    ASSERT_TRUE(onMac && onTv);
    DeviceRegistry registry;
    registry.insert(onMac);
    std::shared_ptr<Device> found;
    for (const auto& d : registry.all())
        if (d->link()->identity().deviceType == DeviceType::tv) found = d;
    ASSERT_TRUE(found);

    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::vector<TvRemote> commands = {
        TvRemote::key(std::string(TvRemote::enter)),
        TvRemote::key(std::string(TvRemote::volumeDown)),
        TvRemote::text(repeated(family, 1000)),
        TvRemote::move(2000, -2000),
        TvRemote::move(5, 0.5),
        TvRemote::scroll(-3, 4.5),
        TvRemote::click(),
    };
    for (const auto& command : commands) EXPECT_TRUE(found->send(command.toPacket()));
    ASSERT_TRUE(tv->arrived.waitUntil([&](const std::vector<NetworkPacket>& all) {
        return test::Instance::countOf(all, PacketType::remote) == commands.size();
    }));
    std::vector<TvRemote> parsed;
    for (const auto& packet : tv->arrived.items())
        if (packet.type == PacketType::remote)
            if (auto command = TvRemote::fromPacket(packet)) parsed.push_back(*command);
    EXPECT_EQ(parsed, commands);
}

TEST_F(TvRemoteLink, APeerThatDoesNotTakeRemoteCommandsGetsNone) {
    auto mac = launchA();
    auto tv = launchB([](test::Instance& i) {
        i.type = DeviceType::tv;
        i.capabilities = Capabilities::tv();
        i.capabilities.erase(std::string(PacketType::remote));
    });
    auto [onMac, onTv] = pair(*mac, *tv);
    ASSERT_TRUE(onMac && onTv);

    for (const auto& command :
         {TvRemote::key(std::string(TvRemote::select)), TvRemote::click(), TvRemote::text("hello")})
        EXPECT_FALSE(onMac->send(command.toPacket()));
    // One connection keeps its order: once the ping is there, anything sent
    // before it would be too.
    ASSERT_TRUE(onMac->send(NetworkPacket(PacketType::ping)));
    ASSERT_TRUE(tv->arrived.waitUntil([](const std::vector<NetworkPacket>& all) {
        return test::Instance::countOf(all, PacketType::ping) == 1;
    }));
    EXPECT_EQ(tv->arrivedOf(PacketType::remote), 0u);
}

}  // namespace tv_remote_tests
