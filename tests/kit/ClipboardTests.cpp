#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/Clipboard.h"

using namespace pontil;

TEST(Clipboard, TextPackets) {
    EXPECT_EQ(Clipboard::packet("x").body, (JSONObject{{"content", "x"}}));
    NetworkPacket connect = Clipboard::connectPacket("y", SysMillis(std::chrono::milliseconds(77)));
    EXPECT_EQ(connect.type, PacketType::clipboardConnect);
    EXPECT_EQ(connect.body, (JSONObject{{"content", "y"}, {"timestamp", 77}}));

    struct Case {
        const char* what;
        NetworkPacket packet;
        std::optional<std::string> content;
    } cases[] = {
        {"change", NetworkPacket(PacketType::clipboard, {{"content", "a"}}), "a"},
        {"connect, ancient stamp",
         NetworkPacket(PacketType::clipboardConnect, {{"content", "b"}, {"timestamp", 1}}), "b"},
        {"connect, no stamp", NetworkPacket(PacketType::clipboardConnect, {{"content", "c"}}), "c"},
        {"empty", NetworkPacket(PacketType::clipboard, {{"content", ""}}), std::nullopt},
        {"missing", NetworkPacket(PacketType::clipboard, {}), std::nullopt},
        {"number", NetworkPacket(PacketType::clipboard, {{"content", 5}}), std::nullopt},
        {"other type", NetworkPacket(PacketType::clipboardFile, {{"content", "a"}}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Clipboard::content(c.packet), c.content) << c.what;
}

TEST(Clipboard, FilePackets) {
    EXPECT_EQ(Clipboard::filePacket("a.png", "image/png").body,
              (JSONObject{{"name", "a.png"}, {"mimeType", "image/png"}}));
    auto file = [](JSONObject body, std::optional<int64_t> size) {
        NetworkPacket p(PacketType::clipboardFile, std::move(body));
        p.payloadSize = size;
        return Clipboard::file(p);
    };
    EXPECT_EQ(file({{"name", "a.png"}, {"mimeType", "image/png"}}, 10),
              (ClipboardFile{"a.png", "image/png"}));
    EXPECT_FALSE(file({{"name", "a.png"}}, std::nullopt));
    EXPECT_FALSE(file({{"name", 3}}, 10));
    EXPECT_EQ(file({{"name", "b"}, {"mimeType", 4}}, 10),
              (ClipboardFile{"b", "application/octet-stream"}));
    auto empty = file({{"name", ""}}, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->name, "");
    EXPECT_EQ(empty->safeName(), "file");
    EXPECT_EQ((ClipboardFile{"../../x.png", ""}).safeName(), "x.png");
}

TEST(Clipboard, FileLimit) {
    EXPECT_EQ(Clipboard::fileLimit, 50 * 1024 * 1024);
    EXPECT_TRUE(52'428'800 <= Clipboard::fileLimit);
    EXPECT_FALSE(52'428'801 <= Clipboard::fileLimit);
}
