#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/PhoneFiles.h"
#include "tests/kit/PacketTestSupport.h"

using namespace pontil;
using pontil::test::object;
using pontil::test::packet;

namespace {

using namespace std::string_literals;

}  // namespace

TEST(PhoneFilesPaths, CleanGivesCanonicalPathsOrNothing) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"a//b/./c/", "/a/b/c"},
        {"", "/"},
        {"/", "/"},
        {".", "/"},
        {"//", "/"},
        {"/./.", "/"},
        {"/x/../y", std::nullopt},
        {"..", std::nullopt},
        {"/a/..", std::nullopt},
        {"/a\0b"s, std::nullopt},
        {"\0"s, std::nullopt},
        {"/a.b/..c", "/a.b/..c"},
        {"/.../.a/b.", "/.../.a/b."},
        {"Pictures/2024", "/Pictures/2024"},
        {"/ spaced /name", "/ spaced /name"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(PhoneFiles::clean(path), expected);
    }
}

TEST(PhoneFilesPaths, CleanNeverYieldsDotDotOrNul) {
    // Property over random paths built from the parts that matter.
    const std::string parts[] = {"/",  "/",  "//",  ".", "..", "...", "a",
                                 "b.", ".c", "\0"s, "é", " ",  "\\",  "%2e%2e"};
    std::mt19937 rng(99);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string path;
        int n = std::uniform_int_distribution<int>(0, 10)(rng);
        for (int i = 0; i < n; ++i)
            path += parts[std::uniform_int_distribution<size_t>(0, std::size(parts) - 1)(rng)];
        auto cleaned = PhoneFiles::clean(path);
        if (!cleaned) continue;
        ++accepted;
        const std::string& c = *cleaned;
        ASSERT_EQ(c.find('\0'), std::string::npos) << path;
        ASSERT_EQ(c.front(), '/') << path;
        ASSERT_TRUE(c == "/" || c.back() != '/') << path;
        size_t start = 1;
        while (start <= c.size() && c != "/") {
            size_t end = c.find('/', start);
            if (end == std::string::npos) end = c.size();
            std::string_view part(c.data() + start, end - start);
            ASSERT_FALSE(part.empty()) << path;
            ASSERT_NE(part, ".") << path;
            ASSERT_NE(part, "..") << path;
            start = end + 1;
        }
        ASSERT_EQ(PhoneFiles::clean(c), cleaned) << "clean is idempotent: " << path;
    }
    EXPECT_GT(accepted, 1000);  // the property was actually exercised
}

TEST(PhoneFilesPaths, NameParentJoinAndValidNames) {
    EXPECT_EQ(PhoneFiles::name("/Pictures/a.jpg"), "a.jpg");
    EXPECT_EQ(PhoneFiles::name("/"), "");
    EXPECT_EQ(PhoneFiles::name("/Pictures/"), "");
    EXPECT_EQ(PhoneFiles::name("a"), "a");

    EXPECT_EQ(PhoneFiles::parent("/Pictures/a.jpg"), "/Pictures");
    EXPECT_EQ(PhoneFiles::parent("/a"), "/");
    EXPECT_EQ(PhoneFiles::parent("a"), "/");
    EXPECT_EQ(PhoneFiles::parent("/"), "/");

    EXPECT_EQ(PhoneFiles::join("/", "x"), "/x");
    EXPECT_EQ(PhoneFiles::join("/a", "x"), "/a/x");
    EXPECT_EQ(PhoneFiles::join("/a/", "x"), "/a//x");

    for (const auto& bad : {""s, "."s, ".."s, "a/b"s, "a\0b"s})
        EXPECT_FALSE(PhoneFiles::isValidName(bad)) << bad;
    for (const auto& good : {"..."s, " "s, "a.jpg"s, "é"s})
        EXPECT_TRUE(PhoneFiles::isValidName(good)) << good;

    EXPECT_EQ((PhoneFile{"/DCIM/IMG_1.jpg", false, 1, 2}).name(), "IMG_1.jpg");
}

TEST(PhoneFilesEnums, RawValuesMatchExactly) {
    using A = PhoneFiles::Action;
    const std::pair<const char*, A::Value> actions[] = {
        {"list", A::list},     {"download", A::download}, {"upload", A::upload},
        {"folder", A::folder}, {"move", A::move},         {"delete", A::delete_}};
    for (auto [word, value] : actions) {
        EXPECT_EQ(A::fromRawValue(word), A(value)) << word;
        EXPECT_EQ(A(value).rawValue(), word);
    }
    for (const char* word : {"List", "", "remove", "delete "}) EXPECT_FALSE(A::fromRawValue(word));

    using F = PhoneFiles::Failure;
    for (auto v : F::allCases) EXPECT_EQ(F::fromRawValue(F(v).rawValue()), F(v));
    EXPECT_FALSE(F::fromRawValue("Denied"));
}

TEST(PhoneFilesRequest, BuildsItsKeys) {
    using A = PhoneFiles::Action;
    auto list = PhoneFiles::request(PhoneFiles::Request{3, A::list, "/DCIM", std::nullopt});
    EXPECT_EQ(list.type, PacketType::filesRequest);
    EXPECT_EQ(list.body, object(R"({"id":3,"action":"list","path":"/DCIM"})"));
    auto move = PhoneFiles::request(PhoneFiles::Request{4, A::move, "/a", "/b"});
    EXPECT_EQ(move.body, object(R"({"id":4,"action":"move","path":"/a","to":"/b"})"));
    // Builders check nothing.
    auto raw = PhoneFiles::request(PhoneFiles::Request{5, A::delete_, "x/../y", std::nullopt});
    EXPECT_EQ(raw.body, object(R"({"id":5,"action":"delete","path":"x/../y"})"));
    EXPECT_FALSE(raw.payloadSize);
}

TEST(PhoneFilesRequest, Parses) {
    using A = PhoneFiles::Action;
    using R = PhoneFiles::Request;
    const std::pair<const char*, std::optional<R>> cases[] = {
        {R"({"id":7.0,"action":"list","path":"Pictures/./2024/"})",
         R{7, A::list, "/Pictures/2024", std::nullopt}},
        {R"({"id":7.5,"action":"list","path":"/"})", std::nullopt},
        {R"({"id":"7","action":"list","path":"/"})", std::nullopt},
        {R"({"action":"list","path":"/"})", std::nullopt},
        {R"({"id":7,"action":"LIST","path":"/"})", std::nullopt},
        {R"({"id":7,"action":"list"})", std::nullopt},
        {R"({"id":7,"action":"list","path":3})", std::nullopt},
        {R"({"id":7,"action":"download","path":"/a/../b"})", std::nullopt},
        {R"({"id":7,"action":"download","path":"/a\u0000b"})", std::nullopt},
        {R"({"id":1,"action":"move","path":"/a"})", std::nullopt},
        {R"({"id":1,"action":"move","path":"/a","to":"/"})", std::nullopt},
        {R"({"id":1,"action":"move","path":"/a","to":"//"})", std::nullopt},
        {R"({"id":1,"action":"move","path":"/a","to":7})", std::nullopt},
        {R"({"id":1,"action":"move","path":"/a","to":"b//c/"})", R{1, A::move, "/a", "/b/c"}},
        {R"({"id":1,"action":"list","path":"/a","to":7})", R{1, A::list, "/a", std::nullopt}},
        {R"({"id":1,"action":"list","path":"/a","to":"/a/../.."})", std::nullopt},
        {R"({"id":1,"action":"folder","path":"/a","to":"/b"})", R{1, A::folder, "/a", "/b"}},
        {R"({"id":-9,"action":"delete","path":""})", R{-9, A::delete_, "/", std::nullopt}},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(PhoneFiles::request(packet(PacketType::filesRequest, body)), expected);
    }
    EXPECT_FALSE(
        PhoneFiles::request(packet(PacketType::files, R"({"id":1,"action":"list","path":"/"})")));
}

TEST(PhoneFilesAnswer, BuildsItsKeys) {
    PhoneFile a{"/a.txt", false, 12, 1700000000000};
    PhoneFile d{"/d", true, 0, 0};
    auto empty = PhoneFiles::answer(PhoneFiles::Answer{1, std::nullopt, {}, std::nullopt});
    EXPECT_EQ(empty.type, PacketType::files);
    EXPECT_EQ(empty.body, object(R"({"id":1,"ok":true})"));
    auto full = PhoneFiles::answer(PhoneFiles::Answer{2, std::nullopt, {a, d}, d});
    EXPECT_EQ(full.body, object(R"({"id":2,"ok":true,
                  "files":[{"path":"/a.txt","folder":false,"size":12,"modified":1700000000000},
                           {"path":"/d","folder":true,"size":0,"modified":0}],
                  "file":{"path":"/d","folder":true,"size":0,"modified":0}})"));
    auto failed =
        PhoneFiles::answer(PhoneFiles::Answer{3, PhoneFiles::Failure::exists, {}, std::nullopt});
    EXPECT_EQ(failed.body, object(R"({"id":3,"ok":false,"error":"exists"})"));

    for (const auto& answer : {PhoneFiles::Answer{2, std::nullopt, {a, d}, d},
                               PhoneFiles::Answer{3, PhoneFiles::Failure::denied, {}, a}})
        EXPECT_EQ(PhoneFiles::answer(NetworkPacket::parse(PhoneFiles::answer(answer).serialize())),
                  answer);
}

TEST(PhoneFilesAnswer, Parses) {
    using F = PhoneFiles::Failure;
    struct Case {
        const char* body;
        std::optional<F> failure;
        bool ok;
    };
    const Case cases[] = {
        {R"({"id":1})", F::failed, false},
        {R"({"id":1,"ok":true})", std::nullopt, true},
        {R"({"id":1,"ok":true,"error":"denied"})", std::nullopt, true},
        {R"({"id":1,"ok":false,"error":"gone"})", F::failed, false},
        {R"({"id":1,"ok":false,"error":3})", F::failed, false},
        {R"({"id":1,"ok":false,"error":"exists"})", F::exists, false},
        {R"({"id":1,"ok":"true"})", F::failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto a = PhoneFiles::answer(packet(PacketType::files, c.body));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->failure, c.failure);
        EXPECT_EQ(a->ok(), c.ok);
        EXPECT_TRUE(a->files.empty());
        EXPECT_FALSE(a->file);
    }
    EXPECT_FALSE(PhoneFiles::answer(packet(PacketType::files, R"({"ok":true})")));
    EXPECT_FALSE(PhoneFiles::answer(packet(PacketType::files, R"({"id":1.5,"ok":true})")));
    EXPECT_FALSE(PhoneFiles::answer(packet(PacketType::filesRequest, R"({"id":1,"ok":true})")));
}

TEST(PhoneFilesAnswer, SkipsBadEntriesAndKeepsOrder) {
    auto a = PhoneFiles::answer(packet(PacketType::files, R"({"id":1,"ok":true,"files":[
        {"path":"b","folder":true},
        {"folder":true},
        {"path":5},
        {"path":"/x/../y"},
        "not an object",
        {"path":"/a//c.txt","size":"12","modified":-4,"folder":"yes"},
        {"path":"/z","size":3.0,"modified":1.5}
    ],"file":{"path":"/.."}})"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->files, (std::vector<PhoneFile>{
                            {"/b", true, 0, 0}, {"/a/c.txt", false, 0, -4}, {"/z", false, 3, 0}}));
    EXPECT_FALSE(a->file);

    auto notList =
        PhoneFiles::answer(packet(PacketType::files, R"({"id":1,"ok":true,"files":{}})"));
    ASSERT_TRUE(notList);
    EXPECT_TRUE(notList->files.empty());
}

TEST(PhoneFilesEnums, WorkAsHashKeys) {
    std::unordered_set<PhoneFiles::Action> actions(PhoneFiles::Action::allCases.begin(),
                                                   PhoneFiles::Action::allCases.end());
    EXPECT_EQ(actions.size(), 6u);
    std::unordered_set<PhoneFiles::Failure> failures{PhoneFiles::Failure::denied,
                                                     PhoneFiles::Failure::denied};
    EXPECT_EQ(failures.size(), 1u);
    std::unordered_set<PhoneFile> files{
        {"/a", false, 1, 2}, {"/a", false, 1, 2}, {"/a", true, 1, 2}};
    EXPECT_EQ(files.size(), 2u);
}
