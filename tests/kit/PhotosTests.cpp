#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/Photos.h"
#include "tests/kit/PacketTestSupport.h"

using namespace pontil;
using pontil::test::object;
using pontil::test::packet;

TEST(PhotosRequest, BuildsAndParses) {
    EXPECT_EQ(Photos::page(), 40);
    auto first = Photos::request(std::nullopt, Photos::page());
    EXPECT_EQ(first.type, PacketType::photosRequest);
    EXPECT_EQ(first.body, object(R"({"count":40})"));
    EXPECT_EQ(Photos::request(0, 5).body, object(R"({"before":0,"count":5})"));
    EXPECT_FALSE(first.payloadSize);

    using R = Photos::Request;
    const std::pair<const char*, R> cases[] = {
        {R"({})", R{std::nullopt, 40}},
        {R"({"count":0})", R{std::nullopt, 1}},
        {R"({"count":-3})", R{std::nullopt, 1}},
        {R"({"count":500})", R{std::nullopt, 200}},
        {R"({"count":7.0})", R{std::nullopt, 7}},
        {R"({"count":2.5})", R{std::nullopt, 40}},
        {R"({"count":"7"})", R{std::nullopt, 40}},
        {R"({"before":0})", R{std::nullopt, 40}},
        {R"({"before":-5})", R{std::nullopt, 40}},
        {R"({"before":1})", R{1, 40}},
        {R"({"before":1.5})", R{std::nullopt, 40}},
        {R"({"before":1700000000000,"count":40})", R{1700000000000, 40}},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(Photos::request(packet(PacketType::photosRequest, body)), expected);
    }
    EXPECT_FALSE(Photos::request(packet(PacketType::photos, "{}")));
}

TEST(PhotosPage, BuildsAndParses) {
    auto empty = Photos::pagePacket({}, false);
    EXPECT_EQ(empty.type, PacketType::photos);
    EXPECT_EQ(empty.body, object(R"({"photos":[],"more":false})"));
    EXPECT_EQ(Photos::page(empty), (Photos::Page{{}, false}));

    PhonePhoto video{9, "clip.mp4", 1700000000000, "video/mp4", 1920, 1080, 5000000, "AAAA"};
    PhonePhoto bare{10, "", 0, "image/jpeg", 0, 0, 0, std::nullopt};
    auto built = Photos::pagePacket({video, bare}, true);
    EXPECT_EQ(built.body, object(R"({"more":true,"photos":[
        {"id":9,"name":"clip.mp4","date":1700000000000,"mimeType":"video/mp4",
         "width":1920,"height":1080,"size":5000000,"thumbnail":"AAAA"},
        {"id":10,"name":"","date":0,"mimeType":"image/jpeg","width":0,"height":0,"size":0}]})"));
    EXPECT_EQ(Photos::page(NetworkPacket::parse(built.serialize())),
              (Photos::Page{{video, bare}, true}));
}

TEST(PhotosPage, SkipsUnusablePhotosAndDefaultsTheRest) {
    auto page = Photos::page(packet(PacketType::photos, R"({"photos":[
        {"name":"no id"},
        {"id":2.5},
        "not an object",
        {"id":5.0},
        {"id":6,"name":"a.heic","date":-1,"mimeType":"image/heic","width":4032,"height":3024,
         "size":123,"thumbnail":7},
        {"id":"7"}
    ],"more":"yes"})"));
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->more);
    EXPECT_EQ(page->photos, (std::vector<PhonePhoto>{
                                {5, "", 0, "image/jpeg", 0, 0, 0, std::nullopt},
                                {6, "a.heic", -1, "image/heic", 4032, 3024, 123, std::nullopt}}));

    auto noList = Photos::page(packet(PacketType::photos, R"({"photos":{"id":1},"more":true})"));
    ASSERT_TRUE(noList);
    EXPECT_TRUE(noList->photos.empty());
    EXPECT_TRUE(noList->more);
    EXPECT_FALSE(Photos::page(packet(PacketType::photosFile, "{}")));
}

TEST(PhotosDownload, BuildsAndParses) {
    EXPECT_EQ(Photos::download(4, false).body, object(R"({"id":4})"));
    EXPECT_EQ(Photos::download(4, true).body, object(R"({"id":4,"preview":true})"));
    EXPECT_EQ(Photos::download(4, true).type, PacketType::photosDownload);

    using D = Photos::Download;
    const std::pair<const char*, std::optional<D>> cases[] = {
        {R"({"id":4,"preview":true})", D{4, true}},
        {R"({"id":4,"preview":"true"})", D{4, false}},
        {R"({"id":4.0})", D{4, false}},
        {R"({"id":4.5})", std::nullopt},
        {R"({"preview":true})", std::nullopt},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(Photos::download(packet(PacketType::photosDownload, body)), expected);
    }
    EXPECT_FALSE(Photos::download(packet(PacketType::photosRequest, R"({"id":4})")));
}

TEST(PhotosFile, BuildsAndParses) {
    auto built = Photos::filePacket(Photos::File{3, "IMG_1.HEIC", "image/heic"});
    EXPECT_EQ(built.type, PacketType::photosFile);
    EXPECT_EQ(built.body, object(R"({"id":3,"name":"IMG_1.HEIC","mimeType":"image/heic"})"));
    EXPECT_FALSE(built.payloadSize);
    EXPECT_EQ(Photos::file(built), (Photos::File{3, "IMG_1.HEIC", "image/heic"}));

    EXPECT_EQ(Photos::file(packet(PacketType::photosFile, R"({"id":3})")),
              (Photos::File{3, "", "image/jpeg"}));
    EXPECT_EQ(Photos::file(packet(PacketType::photosFile, R"({"id":3,"name":1,"mimeType":[]})")),
              (Photos::File{3, "", "image/jpeg"}));
    EXPECT_FALSE(Photos::file(packet(PacketType::photosFile, R"({"name":"a"})")));
    EXPECT_FALSE(Photos::file(packet(PacketType::photos, R"({"id":3})")));
}

TEST(PhonePhoto, IsVideoByMediaTypePrefix) {
    PhonePhoto p;
    EXPECT_FALSE(p.isVideo());
    p.mimeType = "video/quicktime";
    EXPECT_TRUE(p.isVideo());
    p.mimeType = "VIDEO/quicktime";
    EXPECT_FALSE(p.isVideo());
    p.mimeType = "video";
    EXPECT_FALSE(p.isVideo());
}
