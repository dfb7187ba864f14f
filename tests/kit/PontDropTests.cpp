#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/PontDrop.h"
#include "PontilKit/messages/Share.h"

namespace pont_drop_tests {

using namespace pontil;
using namespace std::chrono_literals;
using Item = PontDrop::Item;
using Reason = PontDrop::Reason;
using Receiving = PontDrop::Receiving;

namespace {

// "f" followed by the number.
std::string numbered(int64_t i) {
    std::string s = "f";
    s += std::to_string(i);
    return s;
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

JSONValue fileEntry(JSONValue name, JSONValue size) {
    return JSONObject{{"name", std::move(name)}, {"size", std::move(size)}};
}

NetworkPacket requestWith(JSONObject body) {
    return NetworkPacket(PacketType::pontDropRequest, std::move(body), 1);
}

NetworkPacket simpleRequest(std::string id, std::string name = "a.txt", int64_t size = 3) {
    return requestWith(
        {{"id", std::move(id)}, {"files", JSONValue::array({fileEntry(std::move(name), size)})}});
}

NetworkPacket refusal(std::string_view id, std::string_view reason) {
    return NetworkPacket(PacketType::pontDropResponse,
                         {{"id", id}, {"accept", false}, {"reason", reason}}, 0);
}

// Compares packets without their time-stamped ids.
::testing::AssertionResult sameBody(const std::optional<NetworkPacket>& got,
                                    const NetworkPacket& want) {
    if (!got) return ::testing::AssertionFailure() << "no packet";
    if (got->type != want.type || got->body != want.body)
        return ::testing::AssertionFailure()
               << "got " << got->serialize() << "want " << want.serialize();
    return ::testing::AssertionSuccess();
}

NetworkPacket withPayload(NetworkPacket p, std::optional<int64_t> size) {
    p.payloadSize = size;
    return p;
}

// One engine with a clock the test moves.
struct Engine {
    SysMillis now{1'000'000ms};
    PontDrop drop{[this] { return now; }};
};

}  // namespace

// ---------------------------------------------------------------- parser

TEST(PontDropOffer, ParserLimitsAndShapes) {
    struct Case {
        const char* what;
        JSONObject body;
        bool parses;
    } cases[] = {
        {"64 UTF-16 units of id", {{"id", repeat("😀", 32)}, {"text", "t"}}, true},
        {"65 UTF-16 units of id", {{"id", repeat("😀", 32) + "a"}, {"text", "t"}}, false},
        {"64 two-byte letters are 64 units", {{"id", repeat("é", 64)}, {"text", "t"}}, true},
        {"empty id", {{"id", ""}, {"text", "t"}}, false},
        {"numeric id", {{"id", 5}, {"text", "t"}}, false},
        {"missing id", {{"text", "t"}}, false},
        {"text of 65,536 units", {{"id", "X"}, {"text", repeat("😀", 32768)}}, true},
        {"text of 65,537 units", {{"id", "X"}, {"text", repeat("😀", 32768) + "a"}}, false},
        {"negative size", {{"id", "X"}, {"files", JSONValue::array({fileEntry("a", -1)})}}, false},
        {"size 7.5", {{"id", "X"}, {"files", JSONValue::array({fileEntry("a", 7.5)})}}, false},
        {"size as string",
         {{"id", "X"}, {"files", JSONValue::array({fileEntry("a", "7")})}},
         false},
        {"name of spaces", {{"id", "X"}, {"files", JSONValue::array({fileEntry("  ", 1)})}}, false},
        {"name of ideographic space and tab",
         {{"id", "X"}, {"files", JSONValue::array({fileEntry("\u3000\t\u00a0", 1)})}},
         false},
        {"name of one line break",
         {{"id", "X"}, {"files", JSONValue::array({fileEntry("\n", 1)})}},
         true},
        {"numeric name", {{"id", "X"}, {"files", JSONValue::array({fileEntry(4, 1)})}}, false},
        {"entry not an object",
         {{"id", "X"}, {"files", JSONValue::array({fileEntry("a", 1), "b"})}},
         false},
        {"empty object entry", {{"id", "X"}, {"files", JSONValue::array({JSONObject{}})}}, false},
        {"files not an array, with text", {{"id", "X"}, {"files", "a"}, {"text", "t"}}, true},
        {"files not an array, no text", {{"id", "X"}, {"files", "a"}}, false},
        {"empty files and empty text", {{"id", "X"}, {"files", JSONArray{}}, {"text", ""}}, false},
        {"numeric text, no files", {{"id", "X"}, {"text", 3}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PontDrop::offer("D", requestWith(c.body)).has_value(), c.parses) << c.what;

    auto entries = [](size_t n) {
        JSONArray files;
        for (size_t i = 0; i < n; ++i)
            files.push_back(fileEntry(numbered(static_cast<int64_t>(i)), 1));
        return JSONValue(std::move(files));
    };
    EXPECT_TRUE(PontDrop::offer("D", requestWith({{"id", "X"}, {"files", entries(1000)}})));
    EXPECT_FALSE(PontDrop::offer("D", requestWith({{"id", "X"}, {"files", entries(1001)}})));
    EXPECT_FALSE(PontDrop::offer(
        "D", NetworkPacket(PacketType::pontDropResponse, {{"id", "X"}, {"text", "t"}}, 1)));
}

TEST(PontDropOffer, ParsedValuesAndRoundTrip) {
    auto offer = PontDrop::offer(
        "D", requestWith({{"id", "X"},
                          {"files", JSONValue::array({fileEntry(" a b ", 7.0), fileEntry("c", 0)})},
                          {"text", 12}}));
    ASSERT_TRUE(offer);
    EXPECT_EQ(*offer, (PontDrop::Offer{"X", "D", {{" a b ", 7}, {"c", 0}}, std::nullopt}));

    PontDrop::Offer sent{"ID-1", "peer", {{"x.bin", 5}}, "hello"};
    NetworkPacket p = NetworkPacket::parse(PontDrop::requestPacket(sent).serialize());
    EXPECT_EQ(p.type, PacketType::pontDropRequest);
    EXPECT_EQ(PontDrop::offer("peer", p), sent);

    // A text-only offer still writes an empty "files".
    NetworkPacket textOnly = PontDrop::requestPacket({"ID-2", "peer", {}, "t"});
    EXPECT_EQ(textOnly.body, (JSONObject{{"id", "ID-2"}, {"files", JSONArray{}}, {"text", "t"}}));
}

TEST(PontDropOffer, TotalSizeSaturates) {
    PontDrop::Offer big{"X", "D", std::vector<Item>(1000, Item{"a", INT64_MAX}), std::nullopt};
    EXPECT_EQ(big.totalSize(), INT64_MAX);
    PontDrop::Offer low{"X", "D", {{"a", INT64_MIN}, {"b", -1}}, std::nullopt};
    EXPECT_EQ(low.totalSize(), INT64_MIN);
    PontDrop::Offer plain{"X", "D", {{"a", 3}, {"b", 4}}, std::nullopt};
    EXPECT_EQ(plain.totalSize(), 7);

    // The parser's largest legal offer.
    JSONArray files(1000, fileEntry("f", INT64_MAX));
    auto parsed = PontDrop::offer("D", requestWith({{"id", "X"}, {"files", files}}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->totalSize(), INT64_MAX);
}

TEST(PontDropOffer, EnumsAndWireReasons) {
    EXPECT_EQ(Receiving::fromRawValue("everyoneFor10Minutes"),
              Receiving(Receiving::everyoneFor10Minutes));
    EXPECT_FALSE(Receiving::fromRawValue("Everyone"));
    EXPECT_EQ(Reason::fromRawValue("busy"), Reason(Reason::busy));
    struct Case {
        std::optional<std::string> wire;
        Reason::Value reason;
    } cases[] = {{"busy", Reason::busy},
                 {"unavailable", Reason::unavailable},
                 {"declined", Reason::declined},
                 {"Busy", Reason::declined},
                 {std::nullopt, Reason::declined}};
    for (const auto& c : cases) EXPECT_EQ(Reason::fromWire(c.wire), c.reason);
    EXPECT_EQ(Item({"../x", 1}).safeName(), "x");
}

TEST(PontDropOffer, ShareBuildersCarryTheTag) {
    NetworkPacket f = PontDrop::file("OID", {"a.txt", 9});
    EXPECT_EQ(f.body, (JSONObject{{"filename", "a.txt"},
                                  {"numberOfFiles", 1},
                                  {"totalPayloadSize", 9},
                                  {"pontil.pontdrop", "OID"}}));
    EXPECT_EQ(PontDrop::requestId(f), "OID");
    EXPECT_FALSE(PontDrop::requestId(Share::textPacket("x")));

    struct Case {
        const char* text;
        bool link;
    } cases[] = {
        {"HTTPS://EXAMPLE.COM/x?y=1", true},
        {"http://a", true},
        {"https://", false},
        {"https:// example.com", false},
        {"see https://example.com", false},
        {"https://a b", false},
        {"ftp://a", false},
        {"hTtP://MiXeD", true},
    };
    for (const auto& c : cases) {
        NetworkPacket p = PontDrop::text("OID", c.text);
        EXPECT_EQ(p.type, PacketType::shareRequest);
        EXPECT_EQ(p.body.count("url"), c.link ? 1u : 0u) << c.text;
        EXPECT_EQ(p.body.count("text"), c.link ? 0u : 1u) << c.text;
        EXPECT_EQ(p.body.at("pontil.pontdrop"), JSONValue("OID"));
        EXPECT_EQ(p.body.size(), 2u);
    }
}

// ---------------------------------------------------------------- answering requests

TEST(PontDropEngine, ReceivingModeAndWindow) {
    Engine e;
    EXPECT_EQ(e.drop.receiving(), Receiving::off);
    e.drop.setReceiving(Receiving::everyoneFor10Minutes);
    SysMillis set = e.now;
    e.now = set + 599'999ms;
    EXPECT_EQ(e.drop.receiving(), Receiving::everyoneFor10Minutes);
    EXPECT_EQ(e.drop.receivingUntil(), set + 600'000ms);
    auto ask = e.drop.onRequest("D", simpleRequest("R1"), false);
    ASSERT_TRUE(ask && ask->askedOffer());

    e.now = set + 600'000ms;
    EXPECT_EQ(e.drop.receiving(), Receiving::off);
    EXPECT_FALSE(e.drop.receivingUntil());
    auto refused = e.drop.onRequest("E", simpleRequest("R2"), false);
    ASSERT_TRUE(refused && refused->replyPacket());
    EXPECT_TRUE(sameBody(*refused->replyPacket(), refusal("R2", "unavailable")));

    // "everyone" has no window; setting it stamps one anyway, which stays unread.
    e.drop.setReceiving(Receiving::everyone);
    e.now += 10 * PontDrop::everyoneWindow;
    EXPECT_EQ(e.drop.receiving(), Receiving::everyone);
    EXPECT_FALSE(e.drop.receivingUntil());

    // Restored windows are taken as saved, an absent end as long past.
    e.drop.restore(Receiving::everyoneFor10Minutes, e.now + 5ms);
    EXPECT_EQ(e.drop.receivingUntil(), e.now + 5ms);
    e.drop.restore(Receiving::everyoneFor10Minutes, std::nullopt);
    EXPECT_EQ(e.drop.receiving(), Receiving::off);
}

TEST(PontDropEngine, UnavailableAndPairedWhileOff) {
    Engine e;
    auto refused = e.drop.onRequest("D", simpleRequest("R1"), false);
    ASSERT_TRUE(refused && refused->replyPacket());
    EXPECT_TRUE(sameBody(*refused->replyPacket(), refusal("R1", "unavailable")));
    EXPECT_FALSE(e.drop.isActive("R1"));

    auto asked = e.drop.onRequest("D", simpleRequest("R1"), true);
    ASSERT_TRUE(asked && asked->askedOffer());
    EXPECT_EQ(asked->askedOffer()->deviceId, "D");
    EXPECT_TRUE(e.drop.isActive("R1"));
}

TEST(PontDropEngine, RepeatedAndMalformedRequestsAreIgnored) {
    Engine e;
    e.drop.setReceiving(Receiving::everyone);
    ASSERT_TRUE(e.drop.onRequest("D", simpleRequest("R1"), false));
    EXPECT_FALSE(e.drop.onRequest("D", simpleRequest("R1"), false));
    EXPECT_FALSE(e.drop.onRequest("E", simpleRequest("R1"), true));
    EXPECT_FALSE(e.drop.onRequest("E", simpleRequest("R2", "   "), false));
    EXPECT_FALSE(e.drop.isActive("R2"));
}

// An offer under the id of one of ours is ignored whoever sends it, whatever
// stage ours is in, so a cancel of that id still ends ours.
TEST(PontDropEngine, RequestsUnderTheIdOfAnOutgoingOfferAreIgnored) {
    for (bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "accepted" : "asking");
        Engine e;
        e.drop.setReceiving(Receiving::everyone);
        std::string id = *e.drop.request("P", {{"a.txt", 5}}, "hi")->readString("id");
        if (accepted) {
            ASSERT_TRUE(e.drop.onResponse("P", NetworkPacket(PacketType::pontDropResponse,
                                                             {{"id", id}, {"accept", true}}, 0)));
        }
        EXPECT_FALSE(e.drop.onRequest("P", simpleRequest(id), true));
        EXPECT_FALSE(e.drop.onRequest("Q", simpleRequest(id), false));
        EXPECT_FALSE(e.drop.accept(id)) << "no incoming offer to accept";
        EXPECT_TRUE(sameBody(e.drop.cancel(id),
                             NetworkPacket(PacketType::pontDropCancel, {{"id", id}}, 0)));
        EXPECT_FALSE(e.drop.isActive(id));
        e.now += PontDrop::acceptedWindow * 2;
        EXPECT_TRUE(e.drop.expire().empty()) << "nothing of that id was left behind";
    }
}

TEST(PontDropEngine, BusyRules) {
    Engine e;
    e.drop.setReceiving(Receiving::everyone);
    for (const char* d : {"A", "B", "C"})
        ASSERT_TRUE(e.drop.onRequest(d, simpleRequest(std::string("R") + d), false)->askedOffer());
    // Past their deadline but not yet expired: still counted.
    e.now += PontDrop::askWindow * 2;
    auto fourth = e.drop.onRequest("D", simpleRequest("RD"), true);
    ASSERT_TRUE(fourth && fourth->replyPacket());
    EXPECT_TRUE(sameBody(*fourth->replyPacket(), refusal("RD", "busy")));

    // Accepted offers no longer count.
    ASSERT_TRUE(e.drop.accept("RA"));
    EXPECT_TRUE(e.drop.onRequest("D", simpleRequest("RD"), false)->askedOffer());

    Engine single;
    single.drop.setReceiving(Receiving::everyone);
    ASSERT_TRUE(single.drop.onRequest("A", simpleRequest("R1"), false)->askedOffer());
    auto again = single.drop.onRequest("A", simpleRequest("R2"), true);
    ASSERT_TRUE(again && again->replyPacket());
    EXPECT_TRUE(sameBody(*again->replyPacket(), refusal("R2", "busy")));
    // Once the first is accepted the same device may ask again.
    ASSERT_TRUE(single.drop.accept("R1"));
    EXPECT_TRUE(single.drop.onRequest("A", simpleRequest("R3"), false)->askedOffer());
}

TEST(PontDropEngine, AcceptDeclineAndCancelOfIncoming) {
    Engine e;
    e.drop.setReceiving(Receiving::everyone);
    ASSERT_TRUE(e.drop.onRequest("D", simpleRequest("R1"), false));
    EXPECT_FALSE(e.drop.accept("nope"));
    auto accepted = e.drop.accept("R1");
    EXPECT_TRUE(sameBody(accepted, NetworkPacket(PacketType::pontDropResponse,
                                                 {{"id", "R1"}, {"accept", true}}, 0)));
    EXPECT_FALSE(e.drop.accept("R1"));
    EXPECT_TRUE(sameBody(e.drop.decline("R1"), refusal("R1", "declined")));
    EXPECT_FALSE(e.drop.isActive("R1"));
    EXPECT_FALSE(e.drop.decline("R1"));

    ASSERT_TRUE(e.drop.onRequest("D", simpleRequest("R2"), false));
    EXPECT_FALSE(
        e.drop.onCancel("E", NetworkPacket(PacketType::pontDropCancel, {{"id", "R2"}}, 0)));
    EXPECT_FALSE(
        e.drop.onCancel("D", NetworkPacket(PacketType::pontDropResponse, {{"id", "R2"}}, 0)));
    auto cancelled =
        e.drop.onCancel("D", NetworkPacket(PacketType::pontDropCancel, {{"id", "R2"}}, 0));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->id, "R2");
    EXPECT_FALSE(e.drop.isActive("R2"));

    ASSERT_TRUE(e.drop.onRequest("D", simpleRequest("R3"), false));
    EXPECT_TRUE(sameBody(e.drop.cancel("R3"),
                         NetworkPacket(PacketType::pontDropCancel, {{"id", "R3"}}, 0)));
    EXPECT_FALSE(e.drop.cancel("R3"));
}

TEST(PontDropEngine, ResponsesToOutgoingOffers) {
    Engine e;
    EXPECT_FALSE(e.drop.request("P", {}, ""));
    auto req = e.drop.request("P", {{"a", 1}});
    ASSERT_TRUE(req);
    std::string id = *req->readString("id");
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(id, [&] {
        std::string u = id;
        for (auto& c : u) c = static_cast<char>(toupper(c));
        return u;
    }());
    auto resp = [&](JSONObject body) {
        return NetworkPacket(PacketType::pontDropResponse, std::move(body), 0);
    };

    EXPECT_FALSE(e.drop.onResponse("Q", resp({{"id", id}, {"accept", true}})));
    EXPECT_FALSE(e.drop.onResponse("P", resp({{"id", 5}, {"accept", true}})));
    auto ok = e.drop.onResponse("P", resp({{"id", id}, {"accept", true}}));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->accepted);
    EXPECT_FALSE(ok->reason);
    EXPECT_EQ(ok->offer, (PontDrop::Offer{id, "P", {{"a", 1}}, std::nullopt}));
    // A second answer after acceptance changes nothing.
    EXPECT_FALSE(e.drop.onResponse("P", resp({{"id", id}, {"accept", false}})));
    EXPECT_TRUE(e.drop.isActive(id));

    struct Case {
        JSONObject extra;
        Reason::Value reason;
    } cases[] = {
        {{{"accept", "true"}}, Reason::declined},
        {{{"accept", false}, {"reason", "busy"}}, Reason::busy},
        {{{"accept", false}, {"reason", "unavailable"}}, Reason::unavailable},
        {{{"reason", "whatever"}}, Reason::declined},
        {{{"accept", 1}, {"reason", 3}}, Reason::declined},
    };
    for (auto& c : cases) {
        std::string rid = *e.drop.request("P", {}, "t")->readString("id");
        JSONObject body = c.extra;
        body.emplace("id", rid);
        auto answer = e.drop.onResponse("P", resp(body));
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->accepted);
        EXPECT_EQ(answer->reason, Reason(c.reason));
        EXPECT_FALSE(e.drop.isActive(rid));
    }
}

TEST(PontDropEngine, ExpiryAtTheDeadline) {
    Engine e;
    e.drop.setReceiving(Receiving::everyone);
    SysMillis start = e.now;
    ASSERT_TRUE(e.drop.onRequest("D", simpleRequest("IN"), false));
    std::string out = *e.drop.request("P", {{"a", 1}})->readString("id");

    e.now = start + PontDrop::askWindow - 1ms;
    EXPECT_TRUE(e.drop.expire().empty());
    e.now = start + PontDrop::askWindow;
    auto gone = e.drop.expire();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].id, "IN");
    EXPECT_FALSE(e.drop.accept("IN"));

    e.now = start + 65'000ms - 1ms;
    EXPECT_TRUE(e.drop.expire().empty());
    e.now = start + 65'000ms;
    gone = e.drop.expire();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].id, out);

    // Accepted offers expire too, incoming listed before outgoing.
    ASSERT_TRUE(e.drop.onRequest("D", simpleRequest("IN2"), false));
    ASSERT_TRUE(e.drop.accept("IN2"));
    std::string out2 = *e.drop.request("P", {{"a", 1}})->readString("id");
    ASSERT_TRUE(e.drop.onResponse(
        "P", NetworkPacket(PacketType::pontDropResponse, {{"id", out2}, {"accept", true}}, 0)));
    e.now += PontDrop::acceptedWindow;
    gone = e.drop.expire();
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(gone[0].id, "IN2");
    EXPECT_EQ(gone[1].id, out2);
}

TEST(PontDropEngine, InjectedDurations) {
    SysMillis now{};
    PontDrop drop([&] { return now; }, {10ms, 20ms, 30ms, 15ms});
    drop.setReceiving(Receiving::everyoneFor10Minutes);
    EXPECT_EQ(drop.receivingUntil(), SysMillis(30ms));
    ASSERT_TRUE(drop.onRequest("D", simpleRequest("IN"), false));
    drop.request("P", {{"a", 1}});
    now = SysMillis(10ms);
    EXPECT_EQ(drop.expire().size(), 1u);
    now = SysMillis(15ms);
    EXPECT_EQ(drop.expire().size(), 1u);
}

// ---------------------------------------------------------------- admission

class PontDropAdmission : public ::testing::Test {
  protected:
    Engine e;
    void SetUp() override { e.drop.setReceiving(Receiving::everyone); }

    // An accepted incoming offer "IN" from device D.
    void acceptIncoming(JSONValue files, std::optional<std::string> text = std::nullopt) {
        JSONObject body{{"id", "IN"}, {"files", std::move(files)}};
        if (text) body.emplace("text", *text);
        ASSERT_TRUE(e.drop.onRequest("D", requestWith(body), false)->askedOffer());
        ASSERT_TRUE(e.drop.accept("IN"));
    }
    bool in(const NetworkPacket& p, std::optional<int64_t> size) {
        return e.drop.admitsIncoming("D", withPayload(p, size));
    }
};

TEST_F(PontDropAdmission, IncomingFilesMatchWaitingItems) {
    acceptIncoming(JSONValue::array({fileEntry("a", 5), fileEntry("a", 5), fileEntry("b", 1)}),
                   "hi");
    NetworkPacket a = PontDrop::file("IN", {"a", 5});

    EXPECT_FALSE(e.drop.admitsIncoming("E", withPayload(a, 5))) << "another device";
    EXPECT_FALSE(in(a, std::nullopt)) << "no payload size";
    EXPECT_FALSE(in(a, 4)) << "other size";
    NetworkPacket resumed = a;
    resumed.body.insert_or_assign("pontil.offset", JSONValue(5));
    EXPECT_FALSE(in(resumed, 5)) << "offers never resume";
    NetworkPacket untagged = Share::filePacket("a", 5);
    EXPECT_FALSE(in(untagged, 5));

    EXPECT_TRUE(in(a, 5));
    EXPECT_TRUE(in(a, 5));
    EXPECT_FALSE(in(a, 5)) << "both equal items are used up";
    EXPECT_FALSE(in(PontDrop::text("IN", "other"), std::nullopt));
    EXPECT_TRUE(in(PontDrop::text("IN", "hi"), std::nullopt));
    EXPECT_FALSE(in(PontDrop::text("IN", "hi"), std::nullopt)) << "text passes once";
    EXPECT_TRUE(e.drop.isActive("IN"));
    EXPECT_TRUE(in(PontDrop::file("IN", {"b", 1}), 1));
    EXPECT_FALSE(e.drop.isActive("IN")) << "everything passed: the offer is done";
    EXPECT_FALSE(in(PontDrop::file("IN", {"b", 1}), 1));
}

TEST_F(PontDropAdmission, TakingRenewsTheDeadline) {
    acceptIncoming(JSONValue::array({fileEntry("a", 1), fileEntry("b", 1)}));
    e.now += PontDrop::acceptedWindow - 1ms;
    EXPECT_TRUE(in(PontDrop::file("IN", {"a", 1}), 1));
    e.now += PontDrop::acceptedWindow - 1ms;
    EXPECT_TRUE(e.drop.expire().empty());
    e.now += 1ms;
    EXPECT_EQ(e.drop.expire().size(), 1u);
}

TEST_F(PontDropAdmission, AskingOffersAndOtherTypesAreRefused) {
    ASSERT_TRUE(e.drop.onRequest("D", simpleRequest("IN", "a", 5), false));
    EXPECT_FALSE(in(PontDrop::file("IN", {"a", 5}), 5)) << "not accepted yet";

    struct Case {
        NetworkPacket packet;
        bool incoming;
    } cases[] = {
        {NetworkPacket(PacketType::ping, {}, 0), false},
        {NetworkPacket(PacketType::pair, {{"pair", true}}, 0), false},
        {NetworkPacket(PacketType::clipboard, {{"content", "x"}, {"pontil.pontdrop", "IN"}}, 0),
         false},
        {NetworkPacket(PacketType::pontDropRequest, {}, 0), true},
        {NetworkPacket(PacketType::pontDropCancel, {}, 0), true},
        {NetworkPacket(PacketType::pontDropResponse, {{"id", "IN"}}, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(e.drop.admitsIncoming("D", c.packet), c.incoming) << c.packet.type;
}

TEST_F(PontDropAdmission, OutgoingRules) {
    auto out = [&](std::string_view to, const NetworkPacket& p) {
        return e.drop.admitsOutgoing(to, p);
    };
    NetworkPacket unknownRefusal = refusal("nobody", "declined");
    EXPECT_TRUE(out("D", unknownRefusal));
    EXPECT_TRUE(out("D", NetworkPacket(PacketType::pontDropCancel, {{"id", "nobody"}}, 0)));
    EXPECT_FALSE(out("D", NetworkPacket(PacketType::ping, {}, 0)));
    EXPECT_FALSE(out("D", NetworkPacket(PacketType::battery, {{"currentCharge", 4}}, 0)));

    // A request only once request() recorded it, and only to its recipient.
    NetworkPacket forged = PontDrop::requestPacket({"F", "D", {{"a", 1}}, std::nullopt});
    EXPECT_FALSE(out("D", forged));
    NetworkPacket req = *e.drop.request("D", {{"a", 1}, {"b", 2}}, "https://x");
    EXPECT_TRUE(out("D", req));
    EXPECT_FALSE(out("E", req));
    std::string id = *req.readString("id");

    // Share packets of an outgoing offer pass only once it is accepted.
    NetworkPacket fileA = PontDrop::file(id, {"a", 1});
    EXPECT_FALSE(out("D", fileA));
    ASSERT_TRUE(e.drop.onResponse(
        "D", NetworkPacket(PacketType::pontDropResponse, {{"id", id}, {"accept", true}}, 0)));
    EXPECT_FALSE(out("D", req)) << "no longer asking";
    NetworkPacket badSize = fileA;
    badSize.body.insert_or_assign("totalPayloadSize", JSONValue("1"));
    EXPECT_FALSE(out("D", badSize));
    EXPECT_TRUE(out("D", fileA));
    EXPECT_FALSE(out("D", fileA));
    EXPECT_TRUE(out("D", PontDrop::text(id, "https://x")));
    EXPECT_TRUE(out("D", PontDrop::file(id, {"b", 2})));
    EXPECT_FALSE(e.drop.isActive(id));

    // An accepting response only for an accepted incoming offer of that device.
    NetworkPacket yes(PacketType::pontDropResponse, {{"id", "IN"}, {"accept", true}}, 0);
    EXPECT_FALSE(out("D", yes));
    ASSERT_TRUE(e.drop.onRequest("D", simpleRequest("IN"), false));
    EXPECT_FALSE(out("D", yes)) << "still asking";
    ASSERT_TRUE(e.drop.accept("IN"));
    EXPECT_TRUE(out("D", yes));
    EXPECT_FALSE(out("E", yes));
}

TEST_F(PontDropAdmission, ConcurrentAdmissionTakesEachItemOnce) {
    JSONArray files;
    for (int i = 0; i < 400; ++i) files.push_back(fileEntry(numbered(i % 100), 7));
    acceptIncoming(JSONValue(std::move(files)));
    std::atomic<int> admitted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Every thread tries every name; 4 copies of each exist.
            for (int i = 0; i < 100; ++i) {
                NetworkPacket p =
                    withPayload(PontDrop::file("IN", {numbered((i + t * 13) % 100), 7}), 7);
                if (e.drop.admitsIncoming("D", p)) ++admitted;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(admitted.load(), 400);
    EXPECT_FALSE(e.drop.isActive("IN"));
}

// ---------------------------------------------------------------- two engines

// Two unpaired devices, each with its own engine and clock; a packet travels
// through the sender's outgoing admission, the wire form and the receiver's
// incoming admission, as the device layer does for an unpaired peer.
class PontDropFlow : public ::testing::Test {
  protected:
    SysMillis now{5'000'000ms};
    PontDrop sender{[this] { return now; }};
    PontDrop receiver{[this] { return now; }};

    std::optional<NetworkPacket> toReceiver(const NetworkPacket& p,
                                            std::optional<int64_t> payload = std::nullopt) {
        return travel(sender, "S", receiver, "R", p, payload);
    }
    std::optional<NetworkPacket> toSender(const NetworkPacket& p) {
        return travel(receiver, "R", sender, "S", p, std::nullopt);
    }

  private:
    static std::optional<NetworkPacket> travel(PontDrop& from, const char* fromId, PontDrop& to,
                                               const char* toId, NetworkPacket p,
                                               std::optional<int64_t> payload) {
        if (!from.admitsOutgoing(toId, p)) return std::nullopt;
        p.payloadSize = payload;
        NetworkPacket received = NetworkPacket::parse(p.serialize());
        if (!to.admitsIncoming(fromId, received)) return std::nullopt;
        return received;
    }
};

TEST_F(PontDropFlow, RequestAskAcceptThenItemsPassOnce) {
    receiver.setReceiving(Receiving::everyone);
    std::vector<Item> items{{"photo.jpg", 1200}, {"notes.txt", 0}};
    auto request = toReceiver(*sender.request("R", items, "see you"));
    ASSERT_TRUE(request);

    auto incoming = receiver.onRequest("S", *request, false);
    ASSERT_TRUE(incoming && incoming->askedOffer());
    const PontDrop::Offer offer = *incoming->askedOffer();
    EXPECT_EQ(offer.items, items);
    EXPECT_EQ(offer.text, "see you");
    EXPECT_EQ(offer.totalSize(), 1200);

    auto response = toSender(*receiver.accept(offer.id));
    ASSERT_TRUE(response);
    auto answer = sender.onResponse("R", *response);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->accepted);
    EXPECT_FALSE(toSender(*response)) << "a second answer is not admitted";

    NetworkPacket photo = PontDrop::file(offer.id, items[0]);
    auto arrived = toReceiver(photo, 1200);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(Share::fromPacket(*arrived), Share::file("photo.jpg", 1200));
    EXPECT_FALSE(toReceiver(photo, 1200)) << "repeat refused by the sender";
    EXPECT_FALSE(receiver.admitsIncoming("S", withPayload(photo, 1200))) << "and by the receiver";

    // Nothing else crosses between unpaired devices.
    EXPECT_FALSE(toReceiver(NetworkPacket(PacketType::ping, {{"message", "hi"}})));
    EXPECT_FALSE(receiver.admitsIncoming("S", NetworkPacket(PacketType::ping)));
    EXPECT_FALSE(toSender(Share::textPacket("see you")));

    EXPECT_TRUE(toReceiver(PontDrop::text(offer.id, "see you")));
    EXPECT_TRUE(toReceiver(PontDrop::file(offer.id, items[1]), 0));
    EXPECT_FALSE(sender.isActive(offer.id));
    EXPECT_FALSE(receiver.isActive(offer.id));
}

TEST_F(PontDropFlow, UnavailableAndBusyAnswers) {
    // Receiving off: the refusal travels back and ends the sender's offer.
    auto request = toReceiver(*sender.request("R", {{"a", 1}}));
    ASSERT_TRUE(request);
    auto incoming = receiver.onRequest("S", *request, false);
    ASSERT_TRUE(incoming && incoming->replyPacket());
    auto reply = toSender(*incoming->replyPacket());
    ASSERT_TRUE(reply);
    auto answer = sender.onResponse("R", *reply);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->accepted);
    EXPECT_EQ(answer->reason, Reason(Reason::unavailable));
    EXPECT_FALSE(sender.isActive(answer->offer.id));
    EXPECT_FALSE(toSender(*reply)) << "nothing left to answer";

    // One offer of this sender still waiting: the next one is busy.
    receiver.setReceiving(Receiving::everyone);
    auto first = toReceiver(*sender.request("R", {{"a", 1}}));
    ASSERT_TRUE(receiver.onRequest("S", *first, false)->askedOffer());
    auto second = toReceiver(*sender.request("R", {}, "t"));
    auto busy = receiver.onRequest("S", *second, false);
    ASSERT_TRUE(busy && busy->replyPacket());
    answer = sender.onResponse("R", *toSender(*busy->replyPacket()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->reason, Reason(Reason::busy));
    EXPECT_TRUE(sender.isActive(*first->readString("id")));
}

TEST_F(PontDropFlow, OffersExpireOnTime) {
    receiver.setReceiving(Receiving::everyoneFor10Minutes);
    SysMillis start = now;
    auto request = toReceiver(*sender.request("R", {{"a", 1}}));
    ASSERT_TRUE(receiver.onRequest("S", *request, false)->askedOffer());
    std::string id = *request->readString("id");

    now = start + PontDrop::askWindow;
    ASSERT_EQ(receiver.expire().size(), 1u);
    EXPECT_FALSE(receiver.accept(id)) << "the user answered too late";
    EXPECT_TRUE(sender.expire().empty()) << "the sender waits 5 s longer";
    now = start + PontDrop::askWindow + 5'000ms;
    ASSERT_EQ(sender.expire().size(), 1u);

    // A late acceptance no longer reaches an engine that forgot the offer.
    NetworkPacket lateYes(PacketType::pontDropResponse, {{"id", id}, {"accept", true}});
    EXPECT_FALSE(sender.admitsIncoming("R", lateYes));
    EXPECT_FALSE(sender.onResponse("R", lateYes));

    // The timed receiving window closes too.
    now = start + PontDrop::everyoneWindow;
    auto closed = receiver.onRequest("S", *toReceiver(*sender.request("R", {{"a", 1}})), false);
    ASSERT_TRUE(closed && closed->replyPacket());
    EXPECT_EQ(closed->replyPacket()->readString("reason"), "unavailable");
}

TEST_F(PontDropFlow, CancelFromEitherSide) {
    receiver.setReceiving(Receiving::everyone);
    auto request = toReceiver(*sender.request("R", {{"a", 1}}));
    std::string id = *request->readString("id");
    ASSERT_TRUE(receiver.onRequest("S", *request, false)->askedOffer());
    auto cancel = toReceiver(*sender.cancel(id));
    ASSERT_TRUE(cancel);
    EXPECT_FALSE(receiver.onCancel("X", *cancel)) << "only the offer's device may cancel it";
    auto gone = receiver.onCancel("S", *cancel);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->id, id);
    EXPECT_FALSE(receiver.isActive(id));
    EXPECT_FALSE(sender.isActive(id));
}

}  // namespace pont_drop_tests
