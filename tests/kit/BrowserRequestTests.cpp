// The browser's request lines: every kind's rules, the share bodies' order,
// file names, the phone-number cleaner and the web-address check (against
// libcurl's parser, which the TV engine uses).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PontilKit/messages/Browser.h"
#include "PontilKit/messages/BrowserRequest.h"
#include "PontilKit/tv/Url.h"

using namespace pontil;

namespace {

using Request = BrowserRequest;

std::string jsonText(const std::string& s) {
    std::string out;
    JSONValue::encodeString(out, s);
    return out;
}

std::string repeat(const std::string& unit, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// An http address of exactly `units` UTF-16 units.
std::string addressOfLength(size_t units) {
    std::string head = "https://example.com/";
    return head + std::string(units - head.size(), 'a');
}

TEST(BrowserRequestCleanNumber, KeepsDigitsStarsHashesAndALeadingPlus) {
    struct Case {
        const char* text;
        std::optional<std::string> number;
    };
    const std::vector<Case> cases = {
        {"tel:+49%20(30)%20123-456", "+4930123456"},
        {"  (030) 123-45 67\n", "0301234567"},
        {"12", std::nullopt},
        {"123", "123"},
        {"1+2+3", "123"},
        {"+1+2+3", "+123"},
        {"*#06#", std::nullopt},
        {"*31#0301234", "*31#0301234"},
        {"tel:0301234;ext=55", "0301234"},
        {"sms:0301234?body=hi", "0301234"},
        {"0301234,99", "0301234"},
        {"12345678901234567890", "12345678901234567890"},
        {"123456789012345678901", std::nullopt},
        {"TEL:0301234", "0301234"},
        {"CallTo:0301234", "0301234"},
        {"tel:sms:0301234", "0301234"},
        {"tel:030%zz1234", "0301234"},
        {"tel:030%2", "0302"},
        {"\xd9\xa1\xd9\xa2\xd9\xa3 456", "456"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Browser::cleanNumber(c.text), c.number);
    }
}

// The check is ours (the host links no libcurl); libcurl's parser, which the
// TV engine uses, must agree on every case.
TEST(BrowserRequestWebUrl, AcceptsHttpAndHttpsWithAHostAndAgreesWithLibcurl) {
    struct Case {
        std::string text;
        bool accepted;
        // libcurl skips extra slashes after the scheme and so reads a host
        // into "http:///path"; an address with an empty authority has none.
        bool libcurlAgrees = true;
    };
    const std::vector<Case> cases = {
        {"http://example.com", true},
        {"https://example.com/a/b?c=d#e", true},
        {"HTTPS://Example.com/x", true},
        {"hTtP://example.com", true},
        {"https://user:pw@example.com:8443/x", true},
        {"http://127.0.0.1:8080/", true},
        {"http://[::1]:8080/x", true},
        {"http://example.com:/x", true},
        {"https://b\xc3\xbc"
         "cher.example/",
         true},
        {"https://example.com/caf\xc3\xa9", true},
        {"ftp://example.com/file", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/relative/path", false},
        {"example.com/page", false},
        {"http://", false},
        {"http:///path", false, false},
        {"http://:80/", false},
        {"http://user@/x", false},
        {"http:example.com", false},
        {"http://exa mple.com/", false},
        {"http://example.com/a b", false},
        {"http://example.com:99999/", false},
        {"http://example.com:8o/", false},
        {"http://[::1/", false},
        {"1http://example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto ours = Request::webUrl(c.text);
        EXPECT_EQ(ours.has_value(), c.accepted);
        if (ours) {
            EXPECT_EQ(*ours, c.text);  // unchanged, not normalised
        }
        auto curl = Url::parse(c.text);
        bool curlAccepts =
            curl && (curl->scheme == "http" || curl->scheme == "https") && !curl->host.empty();
        EXPECT_EQ(curlAccepts == c.accepted, c.libcurlAgrees) << "libcurl accepts: " << curlAccepts;
    }
    EXPECT_EQ(Request::webUrl(std::nullopt), std::nullopt);
}

TEST(BrowserRequestWebUrl, CountsUtf16UnitsUpTo8192) {
    EXPECT_EQ(Request::webUrl(addressOfLength(8192)), addressOfLength(8192));
    EXPECT_EQ(Request::webUrl(addressOfLength(8193)), std::nullopt);
    // A character above U+FFFF is two units: with 8,190 of ASCII it makes
    // 8,192, with 8,191 it makes 8,193.
    const std::string note = "\xf0\x9f\x8e\xb5";
    EXPECT_EQ(Request::webUrl(addressOfLength(8190) + note), addressOfLength(8190) + note);
    EXPECT_EQ(Request::webUrl(addressOfLength(8191) + note), std::nullopt);
    // Two-byte characters are one unit each.
    std::string wide = addressOfLength(8190) + "\xc3\xa9\xc3\xa9";
    EXPECT_EQ(Request::webUrl(wide), wide);
}

TEST(BrowserRequestLine, HelloTakesABrowserNameOf1To100Characters) {
    EXPECT_EQ(Request::parse(R"({"type":"hello","browser":"Firefox"})"),
              (Request{std::nullopt, Request::Hello{"Firefox"}}));
    auto named = [](const std::string& name) {
        return Request::parse(R"({"type":"hello","browser":)" + jsonText(name) + "}");
    };
    EXPECT_TRUE(named(std::string(100, 'b')));
    EXPECT_TRUE(named(repeat("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 100)));  // 100 flags
    EXPECT_FALSE(named(std::string(101, 'b')));
    EXPECT_FALSE(named(""));
    EXPECT_FALSE(Request::parse(R"({"type":"hello","browser":7})"));
    EXPECT_FALSE(Request::parse(R"({"type":"hello"})"));
}

TEST(BrowserRequestLine, IdsAreStringsCutTo100Characters) {
    auto withId = [](const std::string& id) {
        auto r = Request::parse(R"({"type":"call","number":"0301234","id":)" + id + "}");
        return r ? r->id : std::optional<std::string>("rejected");
    };
    EXPECT_EQ(withId(R"("7")"), "7");
    EXPECT_EQ(withId("42"), std::nullopt);
    EXPECT_EQ(withId("null"), std::nullopt);
    EXPECT_EQ(withId(jsonText(std::string(150, 'i'))), std::string(100, 'i'));
    // Rejected lines carry no id at all.
    EXPECT_FALSE(Request::parse(R"({"type":"call","number":"12","id":"7"})"));
}

TEST(BrowserRequestLine, TypesAreExactAndOnlyObjectsAreRequests) {
    for (const char* line :
         {R"({"type":"Hello","browser":"x"})", R"({"type":"launch"})", R"({"type":"unknown"})",
          R"({"type":7})", R"({"browser":"x"})", R"({})", R"([{"type":"hello","browser":"x"}])",
          R"("hello")", R"({"type":"hello","browser":"x")", ""}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(Request::parse(line));
    }
}

TEST(BrowserRequestShare, BodiesAreTriedInOrderAndTheFirstThatFitsDecides) {
    using Kind = BrowserShare::Kind;
    struct Case {
        const char* body;
        std::optional<BrowserShare> share;
    };
    const std::vector<Case> cases = {
        {R"("link":"https://a.example/")", BrowserShare{Kind::link, "https://a.example/", {}}},
        {R"("link":"https://a.example/","text":"hello")",
         BrowserShare{Kind::link, "https://a.example/", {}}},
        {R"("link":"ftp://a.example/","text":"hello")", BrowserShare{Kind::text, "hello", {}}},
        {R"("link":"ftp://a.example/")", std::nullopt},
        {R"("text":"","file":"/tmp/x")", BrowserShare{Kind::file, "/tmp/x", {}}},
        {R"("file":"tmp/x")", std::nullopt},
        {R"("file":"/home/me/a b.pdf")", BrowserShare{Kind::file, "/home/me/a b.pdf", {}}},
        {R"("fetch":"https://a.example/f.zip")",
         BrowserShare{Kind::fetch, "https://a.example/f.zip", std::nullopt}},
        {R"("fetch":"https://a.example/f","name":"../x")",
         BrowserShare{Kind::fetch, "https://a.example/f", "x"}},
        {R"("fetch":"https://a.example/f","name":5)",
         BrowserShare{Kind::fetch, "https://a.example/f", std::nullopt}},
        {R"("fetch":"file:///etc/passwd")", std::nullopt},
        {R"("name":"x")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto request =
            Request::parse(std::string(R"({"type":"share","device":"d1",)") + c.body + "}");
        if (!c.share) {
            EXPECT_FALSE(request);
            continue;
        }
        ASSERT_TRUE(request);
        EXPECT_EQ(request->kind, Request::Kind(Request::Share{"d1", *c.share}));
    }
    EXPECT_FALSE(Request::parse(R"({"type":"share","device":"","text":"x"})"));
    EXPECT_FALSE(Request::parse(R"({"type":"share","text":"x"})"));
    auto longest = jsonText(std::string(10000, 't'));
    EXPECT_TRUE(Request::parse(R"({"type":"share","device":"d","text":)" + longest + "}"));
    auto tooLong = jsonText(std::string(10001, 't'));
    EXPECT_FALSE(Request::parse(R"({"type":"share","device":"d","text":)" + tooLong + "}"));
}

TEST(BrowserRequestShare, SafeNamesLoseSeparatorsControlsOuterBlanksAndLeadingDots) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> safe;
    };
    const std::vector<Case> cases = {
        {"report.pdf", "report.pdf"},
        {"../x", "x"},
        {"a/b\\c:d", "abcd"},
        {"...", std::nullopt},
        {"//::\\\\", std::nullopt},
        {" \t\xe2\x80\x83 name.txt \xc2\xa0\t", "name.txt"},
        {"line\nbreak\r.txt", "linebreak.txt"},
        {"zero\xe2\x80\x8bwidth\xe2\x80\x8e.txt", "zerowidth.txt"},
        {". .hidden", " .hidden"},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {std::string(250, 'n'), std::string(200, 'n')},
        {repeat("\xc3\xa9", 250), repeat("\xc3\xa9", 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("(absent)"));
        EXPECT_EQ(BrowserShare::safeName(c.name), c.safe);
    }
}

TEST(BrowserRequestLine, CallsAndTextsCleanTheNumberAndKeepAnyStringDevice) {
    EXPECT_EQ(Request::parse(R"({"type":"call","number":"(030) 123-4567"})"),
              (Request{std::nullopt, Request::Call{std::nullopt, "0301234567"}}));
    EXPECT_EQ(Request::parse(R"({"type":"call","number":"0301234","device":""})"),
              (Request{std::nullopt, Request::Call{"", "0301234"}}));
    EXPECT_EQ(Request::parse(R"({"type":"call","number":"0301234","device":7})"),
              (Request{std::nullopt, Request::Call{std::nullopt, "0301234"}}));
    EXPECT_FALSE(Request::parse(R"({"type":"call","number":"12"})"));
    EXPECT_FALSE(Request::parse(R"({"type":"call","number":301234})"));

    EXPECT_EQ(Request::parse(R"({"type":"text","number":"0301234","body":"hi","device":"p"})"),
              (Request{std::nullopt, Request::Text{"p", "0301234", "hi"}}));
    EXPECT_EQ(Request::parse(R"({"type":"text","number":"0301234","body":"hi","device":null})"),
              (Request{std::nullopt, Request::Text{std::nullopt, "0301234", "hi"}}));
    auto body = [](size_t n) {
        return Request::parse(R"({"type":"text","number":"0301234","body":)" +
                              jsonText(std::string(n, 'b')) + "}");
    };
    EXPECT_TRUE(body(10000));
    EXPECT_FALSE(body(10001));
    EXPECT_FALSE(body(0));
}

TEST(BrowserRequestLine, PlayOnTvCutsTitleAndMimeAndChecksTheAddress) {
    EXPECT_EQ(Request::parse(R"({"type":"playOnTv","tv":"t1","url":"https://v.example/a.mp4"})"),
              (Request{std::nullopt,
                       Request::PlayOnTv{"t1", "https://v.example/a.mp4", "Video", std::nullopt}}));
    auto full = Request::parse(
        R"({"type":"playOnTv","tv":"t1","url":"http://v.example/","title":)" +
        jsonText(std::string(301, 'T')) + R"(,"mime":)" + jsonText(std::string(120, 'm')) + "}");
    ASSERT_TRUE(full);
    auto& play = std::get<Request::PlayOnTv>(full->kind);
    EXPECT_EQ(play.title, std::string(300, 'T'));
    EXPECT_EQ(play.mime, std::string(100, 'm'));
    auto empty = Request::parse(
        R"({"type":"playOnTv","tv":"t","url":"http://v.example/","title":"","mime":3})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::get<Request::PlayOnTv>(empty->kind).title, "");
    EXPECT_EQ(std::get<Request::PlayOnTv>(empty->kind).mime, std::nullopt);
    for (std::string url :
         {addressOfLength(8193), std::string("file:///v.mp4"), std::string("http:///v.mp4")}) {
        SCOPED_TRACE(url.substr(0, 30));
        EXPECT_FALSE(Request::parse(R"({"type":"playOnTv","tv":"t","url":)" + jsonText(url) + "}"));
    }
    EXPECT_FALSE(Request::parse(R"({"type":"playOnTv","tv":"","url":"http://v.example/"})"));
}

TEST(BrowserRequestLine, MediaKeepsUpToTwentyValidPlayersInOrder) {
    auto players = [](const std::vector<std::string>& elements) {
        std::string list;
        for (const auto& e : elements) list += (list.empty() ? "" : ",") + e;
        return Request::parse(R"({"type":"media","players":[)" + list + "]}");
    };
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i)
        many.push_back(R"({"id":"p)" + std::to_string(i) + R"(","site":"S"})");
    auto twenty = players(many);
    ASSERT_TRUE(twenty);
    auto& kept = std::get<Request::Media>(twenty->kind).players;
    ASSERT_EQ(kept.size(), 20u);
    EXPECT_EQ(kept.front().id, "p0");
    EXPECT_EQ(kept.back().id, "p19");

    auto mixed = players({"3", R"({"id":"","site":"S"})", R"({"id":"ok","site":"S"})"});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(std::get<Request::Media>(mixed->kind).players,
              (std::vector<BrowserPlayer>{BrowserPlayer("ok", "S")}));
    EXPECT_TRUE(players({}));
    EXPECT_FALSE(Request::parse(R"({"type":"media"})"));
    EXPECT_FALSE(Request::parse(R"({"type":"media","players":{}})"));
}

}  // namespace
