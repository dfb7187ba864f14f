#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/Share.h"

using namespace pontil;

namespace {

NetworkPacket wire(const NetworkPacket& p) {
    return NetworkPacket::parse(p.serialize());
}

NetworkPacket sharePacket(JSONObject body, std::optional<int64_t> payloadSize = std::nullopt) {
    NetworkPacket p(PacketType::shareRequest, std::move(body), 1);
    p.payloadSize = payloadSize;
    return p;
}

std::vector<std::string> keys(const NetworkPacket& p) {
    std::vector<std::string> out;
    for (const auto& [k, v] : p.body) out.push_back(k);
    return out;
}

bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80             ? 1
                   : (c & 0xE0) == 0xC0 ? 2
                   : (c & 0xF0) == 0xE0 ? 3
                   : (c & 0xF8) == 0xF0 ? 4
                                        : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

TEST(ShareBuilders, FilePacketWritesOffsetOnlyWhenPositive) {
    struct Case {
        int64_t offset;
        std::vector<std::string> keys;
    } cases[] = {
        {0, {"filename", "numberOfFiles", "totalPayloadSize"}},
        {-3, {"filename", "numberOfFiles", "totalPayloadSize"}},
        {1, {"filename", "numberOfFiles", "pontil.offset", "totalPayloadSize"}},
    };
    for (const auto& c : cases) {
        NetworkPacket p = Share::filePacket("a.txt", 10, std::nullopt, std::nullopt, c.offset);
        EXPECT_EQ(keys(p), c.keys) << c.offset;
        EXPECT_EQ(p.type, PacketType::shareRequest);
        EXPECT_FALSE(p.payloadSize);
        EXPECT_FALSE(p.payloadTransferInfo);
    }
    NetworkPacket full = Share::filePacket("a.txt", 10, 1234, "T1", 4);
    EXPECT_EQ(full.body.at("filename"), JSONValue("a.txt"));
    EXPECT_EQ(full.body.at("numberOfFiles"), JSONValue(1));
    EXPECT_EQ(full.body.at("totalPayloadSize"), JSONValue(10));
    EXPECT_EQ(full.body.at("lastModified"), JSONValue(1234));
    EXPECT_EQ(full.body.at("pontil.transferId"), JSONValue("T1"));
    EXPECT_EQ(full.body.at("pontil.offset"), JSONValue(4));
}

TEST(ShareBuilders, LinkTextAndResumeBodies) {
    EXPECT_EQ(Share::linkPacket("https://x").body, (JSONObject{{"url", "https://x"}}));
    EXPECT_EQ(Share::textPacket("hi").body, (JSONObject{{"text", "hi"}}));
    NetworkPacket r = Share::resumePacket("T", -2);
    EXPECT_EQ(r.type, PacketType::shareResume);
    EXPECT_EQ(r.body, (JSONObject{{"transferId", "T"}, {"offset", -2}}));
}

TEST(ShareParse, FormsAndPrecedence) {
    struct Case {
        const char* what;
        NetworkPacket packet;
        std::optional<Share> expected;
    } cases[] = {
        {"file", sharePacket({{"filename", "a"}, {"pontil.transferId", "T"}}, 9),
         Share::file("a", 9, "T", 0)},
        {"file without payloadSize, with url", sharePacket({{"filename", "a"}, {"url", "u"}}),
         std::nullopt},
        {"numeric filename falls to url", sharePacket({{"filename", 5}, {"url", "u"}}, 3),
         Share::link("u")},
        {"numeric filename falls to text", sharePacket({{"filename", 5}, {"text", "t"}}),
         Share::text("t")},
        {"numeric filename alone", sharePacket({{"filename", 5}}, 3), std::nullopt},
        {"url before text", sharePacket({{"url", "u"}, {"text", "t"}}), Share::link("u")},
        {"empty", sharePacket({}), std::nullopt},
        {"other type", NetworkPacket(PacketType::ping, {{"text", "t"}}), std::nullopt},
        {"transfer id not a string", sharePacket({{"filename", "a"}, {"pontil.transferId", 4}}, 1),
         Share::file("a", 1, std::nullopt, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(Share::fromPacket(c.packet), c.expected) << c.what;
}

TEST(ShareParse, OffsetReading) {
    struct Case {
        JSONValue offset;
        int64_t expected;
    } cases[] = {{-5, 0}, {7.0, 7}, {7.5, 0}, {"7", 0}, {12, 12}};
    for (const auto& c : cases) {
        auto share = Share::fromPacket(
            wire(sharePacket({{"filename", "a"}, {"pontil.offset", c.offset}}, 100)));
        ASSERT_TRUE(share && share->asFile());
        EXPECT_EQ(share->asFile()->offset, c.expected) << *c.offset.encoded();
    }
}

TEST(ShareParse, AbsentAndEmptyTransferIdDiffer) {
    EXPECT_NE(Share::file("a", 1, std::nullopt, 0), Share::file("a", 1, "", 0));
    EXPECT_EQ(Share::file("a", 1, "", 0), Share::file("a", 1, "", 0));
}

TEST(ShareResume, RequestReading) {
    auto resume = [](JSONObject body) {
        return Share::resumeRequest(NetworkPacket(PacketType::shareResume, std::move(body), 1));
    };
    EXPECT_EQ(resume({{"transferId", "T"}, {"offset", 0}}), (Share::Resume{"T", 0}));
    EXPECT_EQ(resume({{"transferId", "T"}, {"offset", 30.0}}), (Share::Resume{"T", 30}));
    EXPECT_FALSE(resume({{"transferId", "T"}, {"offset", -1}}));
    EXPECT_FALSE(resume({{"transferId", "T"}, {"offset", "5"}}));
    EXPECT_FALSE(resume({{"offset", 5}}));
    EXPECT_FALSE(Share::resumeRequest(
        NetworkPacket(PacketType::shareRequest, {{"transferId", "T"}, {"offset", 5}}, 1)));
    // Round trip through the wire form.
    EXPECT_EQ(Share::resumeRequest(wire(Share::resumePacket("abc", 42))),
              (Share::Resume{"abc", 42}));
}

TEST(ShareSafeName, PathsDotsAndEmpties) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"../../.profile", "profile"},
        {"C:\\Users\\me\\report.pdf", "report.pdf"},
        {"...", "file"},
        {"/", "file"},
        {"", "file"},
        {"a.b.c", "a.b.c"},
        {".hidden", "hidden"},
        {"dir/", "dir"},
        {"a//b\\\\c", "c"},
        {"..", "file"},
        {"naïve café.txt", "naïve café.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(Share::safeName(c.in), c.out) << c.in;
}

TEST(ShareSafeName, ControlCharactersAndBrokenUtf8AreReplaced) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {std::string("evil\0.sh.txt", 12), "evil_.sh.txt"},
        {std::string("\0", 1), "_"},
        {"tab\there\nnew\x7f"
         "del",
         "tab_here_new_del"},
        {"c1\xc2\x85"
         "x",
         "c1_x"},                          // U+0085, a C1 control
        {"bad\xff\xfe.txt", "bad__.txt"},  // not UTF-8 at all
        {"cut\xe2\x82", "cut__"},          // sequence cut short
        {"over\xc0\xaf", "over__"},        // overlong "/"
        {".\x01name", "_name"},            // dots go first, then the control
    };
    for (const auto& c : cases) EXPECT_EQ(Share::safeName(c.in), c.out) << c.in;
}

TEST(ShareSafeName, LongNamesAreCutOnCharacterBoundaryKeepingExtension) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"exactly 255 stays", std::string(251, 'a') + ".txt", std::string(251, 'a') + ".txt"},
        {"256 loses one stem byte", std::string(252, 'a') + ".txt", std::string(251, 'a') + ".txt"},
        // 2-byte letters: 251 bytes are left for the stem, so 125 whole ones.
        {"two-byte stem",
         [] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += "é";
             return s + ".pdf";
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 125; ++i) s += "é";
             return s + ".pdf";
         }()},
        // 4-byte emoji: 255 - 4 = 251 leaves 62 whole emoji (248 bytes).
        {"four-byte stem",
         [] {
             std::string s;
             for (int i = 0; i < 100; ++i) s += "😀";
             return s + ".png";
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 62; ++i) s += "😀";
             return s + ".png";
         }()},
        {"no extension", std::string(300, 'b'), std::string(255, 'b')},
        {"extension too long to keep", "a." + std::string(300, 'x'), "a." + std::string(253, 'x')},
        {"extension leaves no whole character", "😀." + std::string(252, 'x'),
         "😀." + std::string(250, 'x')},
    };
    for (const auto& c : cases) {
        std::string out = Share::safeName(c.in);
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_LE(out.size(), Share::maxNameBytes) << c.what;
        EXPECT_TRUE(validUtf8(out)) << c.what;
        EXPECT_NE(out.front(), '.') << c.what;
    }
}
