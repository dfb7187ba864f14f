#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "PontilKit/base/JSONValue.h"
#include "PontilKit/tv/GoogleCast.h"
#include "PontilKit/tv/Mdns.h"
#include "tests/kit/NodePeer.h"
#include "tests/kit/TvPrinters.h"

namespace pontil {

inline void PrintTo(const DnsRecord& r, std::ostream* os) {
    *os << "{" << r.name << " type " << r.type;
    for (const auto& d : r.data) *os << " [" << d << "]";
    *os << "}";
}

namespace mdns_tests {
namespace {

using Bytes = std::vector<uint8_t>;

// Hand-built DNS packets, so compression and damage can be placed exactly.
struct Packet {
    Bytes bytes;

    static Packet response(uint16_t questions, uint16_t answers, uint16_t authorities = 0,
                           uint16_t additionals = 0, uint8_t flags = 0x84) {
        Packet p;
        p.u16(0).u8(flags).u8(0).u16(questions).u16(answers).u16(authorities).u16(additionals);
        return p;
    }
    Packet& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Packet& u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
    Packet& raw(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Labels only; `pointer` ends the name with a jump instead of a zero byte.
    Packet& name(std::string_view dotted, std::optional<uint16_t> pointer = std::nullopt) {
        while (!dotted.empty()) {
            auto dot = dotted.find('.');
            auto label = dotted.substr(0, dot);
            u8(static_cast<uint8_t>(label.size())).raw(label);
            dotted = dot == std::string_view::npos ? "" : dotted.substr(dot + 1);
        }
        return pointer ? u16(static_cast<uint16_t>(0xC000 | *pointer)) : u8(0);
    }
    // Type, class IN with the cache-flush bit, a TTL of 120 and the data length.
    Packet& head(uint16_t type, uint16_t dataLength) {
        return u16(type).u16(0x8001).u16(0).u16(120).u16(dataLength);
    }
    Packet& a(std::string_view owner, Bytes address) {
        name(owner).head(Mdns::a, static_cast<uint16_t>(address.size()));
        bytes.insert(bytes.end(), address.begin(), address.end());
        return *this;
    }
    Packet& txt(std::string_view owner, std::vector<std::string> strings) {
        size_t length = 0;
        for (const auto& s : strings) length += 1 + s.size();
        name(owner).head(Mdns::txt, static_cast<uint16_t>(length));
        for (const auto& s : strings) u8(static_cast<uint8_t>(s.size())).raw(s);
        return *this;
    }
    size_t size() const { return bytes.size(); }
};

TEST(Mdns, QueryIsOnePtrQuestionAskingForAUnicastAnswer) {
    Bytes expected{0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x0B, 0x5F, 0x67, 0x6F, 0x6F, 0x67, 0x6C, 0x65,
                   0x63, 0x61, 0x73, 0x74, 0x04, 0x5F, 0x74, 0x63, 0x70, 0x05,
                   0x6C, 0x6F, 0x63, 0x61, 0x6C, 0x00, 0x00, 0x0C, 0x80, 0x01};
    EXPECT_EQ(Mdns::query(GoogleCast::service), expected);
    EXPECT_EQ(Mdns::query("._googlecast.._tcp.local."), expected);
}

TEST(Mdns, QueryRefusesLabelsDnsCannotCarry) {
    EXPECT_TRUE(Mdns::query(std::string(63, 'a') + ".local"));
    EXPECT_EQ(Mdns::query(std::string(64, 'a') + ".local"), std::nullopt);
    EXPECT_EQ(Mdns::query("x." + std::string(300, 'a')), std::nullopt);
}

TEST(Mdns, ParseReadsRecordsThroughCompressedNames) {
    // Question at 12; the service name's "_tcp.local" suffix is at 24.
    auto p = Packet::response(1, 3, 0, 1);
    p.name("_googlecast._tcp.local").u16(Mdns::ptr).u16(1);
    uint16_t instanceAt = 0;
    {
        // PTR whose owner points at the question and whose target is "TV-1" + the service.
        p.name("", 12).head(Mdns::ptr, 7);
        instanceAt = static_cast<uint16_t>(p.size());
        p.name("TV-1", 12);
    }
    p.name("", instanceAt).head(Mdns::srv, 8).u16(0).u16(0).u16(8009).name("", instanceAt);
    p.name("", instanceAt).head(Mdns::txt, 6).u8(2).raw("id").u8(0).u8(1).raw("x");
    p.a("tv.local", {192, 168, 1, 30});
    auto records = Mdns::parse(p.bytes);
    std::vector<DnsRecord> expected{
        {"_googlecast._tcp.local", Mdns::ptr, {"TV-1._googlecast._tcp.local"}},
        {"TV-1._googlecast._tcp.local", Mdns::srv, {"8009 TV-1._googlecast._tcp.local"}},
        {"TV-1._googlecast._tcp.local", Mdns::txt, {"id", "", "x"}},
        {"tv.local", Mdns::a, {"192.168.1.30"}},
    };
    EXPECT_EQ(records, expected);
}

TEST(Mdns, ParsePassesOverRecordsItDoesNotKeep) {
    // An A record of IPv6 size, an AAAA and an NSEC (a name and a bitmap).
    auto p = Packet::response(0, 4, 1, 1);
    p.a("v6.local", Bytes(16, 0xFE));
    p.name("v6.local").head(28, 16);  // AAAA
    p.bytes.insert(p.bytes.end(), 16, 0xFE);
    p.name("v6.local").head(47, 6).name("x").u8(0).u8(1).u8(0x40);
    p.a("tv.local", {10, 0, 0, 7});
    p.txt("tv.local", {"a=1", "overlong"});
    p.bytes[p.size() - 9] = 200;  // the second string now runs past the data
    p.a("tv.local", {10, 0, 0, 8});
    auto records = Mdns::parse(p.bytes);
    std::vector<DnsRecord> expected{
        {"tv.local", Mdns::a, {"10.0.0.7"}},
        {"tv.local", Mdns::txt, {"a=1"}},
        {"tv.local", Mdns::a, {"10.0.0.8"}},
    };
    EXPECT_EQ(records, expected);
}

TEST(Mdns, ParseGivesNothingForQueriesAndDamagedPackets) {
    auto good = Packet::response(0, 1).a("tv.local", {10, 0, 0, 7});
    ASSERT_EQ(Mdns::parse(good.bytes).size(), 1u);
    auto withCount = [&](uint16_t answers) {
        auto p = good;
        p.bytes[7] = static_cast<uint8_t>(answers);
        return p.bytes;
    };
    auto selfPointing = Packet::response(0, 1).u16(0xC00C).head(Mdns::a, 4).u8(1).u8(2).u8(3).u8(4);
    // An owner name reached through `jumps` pointers: the owner's own, then a
    // chain laid out after the record, ending in the name "tv".
    auto chain = [](int jumps) {
        const uint16_t nameAt = 28, chainAt = 32;
        auto at = [&](int i) { return static_cast<uint16_t>(i < 0 ? nameAt : chainAt + 2 * i); };
        auto p = Packet::response(0, 1);
        p.u16(0xC000 | at(jumps - 2)).head(Mdns::a, 4).u8(1).u8(2).u8(3).u8(4);
        p.name("tv");
        for (int i = 0; i < jumps - 1; ++i) p.u16(0xC000 | at(i - 1));
        return p.bytes;
    };
    struct Case {
        const char* name;
        Bytes packet;
        size_t records;
    };
    const Case cases[] = {
        {"a query", Packet::response(0, 1, 0, 0, 0x00).a("tv.local", {10, 0, 0, 7}).bytes, 0},
        {"the QR bit alone makes a response",
         Packet::response(0, 1, 0, 0, 0x80).a("tv.local", {10, 0, 0, 7}).bytes, 1},
        {"under 12 bytes", Bytes{0, 0, 0x84, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"under 6 bytes", Bytes{0, 0, 0x84}, 0},
        {"counts promise more records", withCount(2), 0},
        {"a record cut inside its data", Bytes(good.bytes.begin(), good.bytes.end() - 1), 0},
        {"a name pointing to itself", selfPointing.bytes, 0},
        {"one jump", chain(1), 1},
        {"sixteen jumps", chain(16), 1},
        {"seventeen jumps", chain(17), 0},
        {"a pointer outside the packet",
         Packet::response(0, 1).u16(0xC0FF).head(Mdns::a, 4).u8(1).u8(2).u8(3).u8(4).bytes, 0},
        {"a pointer cut in half", Packet::response(0, 1).u8(0xC0).bytes, 0},
        {"a label past the end", Packet::response(0, 1).u8(9).raw("abc").bytes, 0},
        {"a question is skipped",
         Packet::response(1, 1).name("q.local").u16(12).u16(1).a("tv.local", {10, 0, 0, 7}).bytes,
         1},
        {"an unreadable question",
         Packet::response(1, 1).u16(0xC0FF).u16(12).u16(1).a("tv.local", {10, 0, 0, 7}).bytes, 0},
        {"a PTR whose target is unreadable",
         Packet::response(0, 1).name("s").head(Mdns::ptr, 2).u16(0xC0FF).bytes, 0},
        {"an SRV without a port",
         Packet::response(0, 1).name("s").head(Mdns::srv, 4).u16(0).u16(0).bytes, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Mdns::parse(c.packet).size(), c.records) << c.name;
}

// The Kitchen receiver's answer, as records.
std::vector<DnsRecord> kitchen() {
    return {
        {"_googlecast._tcp.local", Mdns::ptr, {"Chromecast-abc._googlecast._tcp.local"}},
        {"Chromecast-abc._googlecast._tcp.local", Mdns::srv, {"8009 abc.local"}},
        {"Chromecast-abc._googlecast._tcp.local", Mdns::txt, {"id=123", "fn=Kitchen"}},
        {"abc.local", Mdns::a, {"192.168.1.40"}},
    };
}

std::vector<DnsRecord> without(int type, std::vector<DnsRecord> records) {
    std::erase_if(records, [&](const DnsRecord& r) { return r.type == type; });
    return records;
}

std::vector<DnsRecord> withTxt(std::vector<std::string> strings) {
    auto records = without(Mdns::txt, kitchen());
    records.push_back({"chromecast-ABC._googlecast._tcp.local", Mdns::txt, std::move(strings)});
    return records;
}

std::vector<DnsRecord> withA(std::string address) {
    auto records = without(Mdns::a, kitchen());
    records.push_back({"ABC.local", Mdns::a, {std::move(address)}});
    return records;
}

TvRenderer cast(std::string id, std::string name, std::string host, uint16_t port = 8009) {
    return TvRenderer(std::move(id), std::move(name), "", std::nullopt,
                      CastEndpoint{std::move(host), port});
}

TEST(Mdns, CastTvsJoinsOneAnswerIntoReceivers) {
    auto srv = [](std::string data) {
        auto records = without(Mdns::srv, kitchen());
        records.insert(records.begin() + 1,
                       {"Chromecast-abc._googlecast._tcp.local", Mdns::srv, {std::move(data)}});
        return records;
    };
    auto emptySrvFirst = kitchen();
    emptySrvFirst.insert(emptySrvFirst.begin(),
                         {"chromecast-abc._googlecast._tcp.local", Mdns::srv, {}});
    const std::string sender = "192.168.1.99";
    struct Case {
        const char* name;
        std::vector<DnsRecord> records;
        std::vector<TvRenderer> expected;
    };
    const Case cases[] = {
        {"the whole answer", kitchen(), {cast("cast:123", "Kitchen", "192.168.1.40")}},
        {"no A record", without(Mdns::a, kitchen()), {cast("cast:123", "Kitchen", sender)}},
        {"no SRV record", without(Mdns::srv, kitchen()), {cast("cast:123", "Kitchen", sender)}},
        {"no TXT record",
         without(Mdns::txt, kitchen()),
         {cast("cast:Chromecast-abc._googlecast._tcp.local", "Chromecast-abc", "192.168.1.40")}},
        {"another port",
         srv("8443 abc.local"),
         {cast("cast:123", "Kitchen", "192.168.1.40", 8443)}},
        {"an unreadable port",
         srv("99999 abc.local"),
         {cast("cast:123", "Kitchen", "192.168.1.40")}},
        {"an SRV without target", srv("8443"), {cast("cast:123", "Kitchen", sender, 8443)}},
        {"an empty SRV hides a later one", emptySrvFirst, {cast("cast:123", "Kitchen", sender)}},
        {"upper-case keys, empty id, no =, leading =",
         withTxt({"ID=", "FN=Den", "flag", "=x", "ve=05"}),
         {cast("cast:", "Den", "192.168.1.40")}},
        {"a later key wins",
         withTxt({"id=1", "id=2"}),
         {cast("cast:2", "Chromecast-abc", "192.168.1.40")}},
        {"an fn of spaces and tabs is absent",
         withTxt({"id=1", "fn= \t "}),
         {cast("cast:1", "Chromecast-abc", "192.168.1.40")}},
        {"an fn keeps its leading spaces",
         withTxt({"fn=  Den"}),
         {cast("cast:Chromecast-abc._googlecast._tcp.local", "  Den", "192.168.1.40")}},
        {"A record's unicast host", withA("10.1.2.3"), {cast("cast:123", "Kitchen", "10.1.2.3")}},
        {"A record's link-local host",
         withA("169.254.7.7"),
         {cast("cast:123", "Kitchen", "169.254.7.7")}},
        {"A record's loopback", withA("127.0.0.1"), {cast("cast:123", "Kitchen", sender)}},
        {"A record's other loopback", withA("127.8.9.10"), {cast("cast:123", "Kitchen", sender)}},
        {"A record's 0.0.0.0", withA("0.0.0.0"), {cast("cast:123", "Kitchen", sender)}},
        {"A record's mDNS group", withA("224.0.0.251"), {cast("cast:123", "Kitchen", sender)}},
        {"A record's broadcast", withA("255.255.255.255"), {cast("cast:123", "Kitchen", sender)}},
        {"A record's reserved range", withA("240.0.0.1"), {cast("cast:123", "Kitchen", sender)}},
        {"A record's text not an address", withA("abc"), {cast("cast:123", "Kitchen", sender)}},
        {"a PTR of another service",
         {{"_airplay._tcp.local", Mdns::ptr, {"x._airplay._tcp.local"}}},
         {}},
        {"a PTR without data", {{"_googlecast._tcp.local", Mdns::ptr, {}}}, {}},
        {"an instance without dots",
         {{"_GoogleCast._TCP.local", Mdns::ptr, {"Den"}}},
         {cast("cast:Den", "Den", sender)}},
        {"an instance of dots only",
         {{"_googlecast._tcp.local", Mdns::ptr, {".."}}},
         {cast("cast:..", "..", sender)}},
    };
    for (const auto& c : cases) EXPECT_EQ(Mdns::castTvs(c.records, sender), c.expected) << c.name;
}

TEST(Mdns, CastTvsGivesOneReceiverPerPtrInTheirOrder) {
    auto records = kitchen();
    records.push_back({"_googlecast._tcp.local", Mdns::ptr, {"Den-1._googlecast._tcp.local"}});
    records.push_back({"Den-1._googlecast._tcp.local", Mdns::txt, {"id=9", "fn=Den"}});
    auto tvs = Mdns::castTvs(records, "192.168.1.99");
    std::vector<TvRenderer> expected{cast("cast:123", "Kitchen", "192.168.1.40"),
                                     cast("cast:9", "Den", "192.168.1.99")};
    EXPECT_EQ(tvs, expected);
}

// dns-packet is the encoder of multicast-dns, an independent mDNS library. It
// never compresses names, so the hand-built packets above cover compression.
TEST(MdnsPeer, ReadsAnswersDnsPacketBuilds) {
    PONTIL_NEED_NODE_PEERS();
    const std::vector<std::string> lines = {
        R"(build {"type":"response","flags":1024,"answers":[)"
        R"({"name":"_googlecast._tcp.local","type":"PTR","data":"Chromecast-abc._googlecast._tcp.local"},)"
        R"({"name":"_googlecast._tcp.local","type":"PTR","data":"Den-1._googlecast._tcp.local"}],)"
        R"("additionals":[)"
        R"({"name":"Chromecast-abc._googlecast._tcp.local","type":"SRV","flush":true,"data":{"port":8009,"target":"abc.local"}},)"
        R"({"name":"Chromecast-abc._googlecast._tcp.local","type":"TXT","data":["ID=123","fn=Kitchen","ve=05","bs"]},)"
        R"({"name":"abc.local","type":"AAAA","data":"fe80::1"},)"
        R"({"name":"abc.local","type":"A","data":"192.168.1.40"},)"
        R"({"name":"abc.local","type":"NSEC","data":{"nextDomain":"abc.local","rrtypes":["A","AAAA"]}},)"
        R"({"name":"Den-1._googlecast._tcp.local","type":"SRV","data":{"port":8443,"target":"den.local"}},)"
        R"({"name":"Den-1._googlecast._tcp.local","type":"TXT","data":["id=9","fn=Den"]},)"
        R"({"name":"den.local","type":"A","data":"127.0.0.1"}]})",
    };
    auto answers = test::runNodePeer("dns_peer.js", lines);
    ASSERT_EQ(answers.size(), 1u);
    auto records = Mdns::parse(test::unhex(answers[0]));
    std::vector<DnsRecord> expected{
        {"_googlecast._tcp.local", Mdns::ptr, {"Chromecast-abc._googlecast._tcp.local"}},
        {"_googlecast._tcp.local", Mdns::ptr, {"Den-1._googlecast._tcp.local"}},
        {"Chromecast-abc._googlecast._tcp.local", Mdns::srv, {"8009 abc.local"}},
        {"Chromecast-abc._googlecast._tcp.local",
         Mdns::txt,
         {"ID=123", "fn=Kitchen", "ve=05", "bs"}},
        {"abc.local", Mdns::a, {"192.168.1.40"}},
        {"Den-1._googlecast._tcp.local", Mdns::srv, {"8443 den.local"}},
        {"Den-1._googlecast._tcp.local", Mdns::txt, {"id=9", "fn=Den"}},
        {"den.local", Mdns::a, {"127.0.0.1"}},
    };
    EXPECT_EQ(records, expected);
    std::vector<TvRenderer> tvs{cast("cast:123", "Kitchen", "192.168.1.40"),
                                cast("cast:9", "Den", "192.168.1.99", 8443)};
    EXPECT_EQ(Mdns::castTvs(records, "192.168.1.99"), tvs);
}

TEST(MdnsPeer, DnsPacketReadsOurQuery) {
    PONTIL_NEED_NODE_PEERS();
    auto answers =
        test::runNodePeer("dns_peer.js", {"read " + test::hex(*Mdns::query(GoogleCast::service))});
    ASSERT_EQ(answers.size(), 1u);
    auto decoded = JSONValue::decode(answers[0]);
    ASSERT_TRUE(decoded && decoded->asObject()) << answers[0];
    const auto& packet = *decoded->asObject();
    EXPECT_EQ(packet.at("type"), JSONValue("query"));
    EXPECT_EQ(packet.at("id"), JSONValue(0));
    EXPECT_EQ(packet.at("flags"), JSONValue(0));
    // dns-packet names classes it does not know by number: 32769 is 0x8001.
    JSONArray question{JSONValue(JSONObject{
        {"name", "_googlecast._tcp.local"}, {"type", "PTR"}, {"class", "UNKNOWN_32769"}})};
    EXPECT_EQ(packet.at("questions"), JSONValue(question));
    for (const char* section : {"answers", "authorities", "additionals"}) {
        EXPECT_EQ(packet.at(section), JSONValue(JSONArray{})) << section;
    }
}

}  // namespace
}  // namespace mdns_tests
}  // namespace pontil
