#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PontilKit/base/JSONValue.h"

using namespace pontil;
using Kind = JSONValue::Kind;

namespace {

JSONValue decoded(std::string_view text) {
    auto v = JSONValue::decode(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(JSONValue());
}

struct DecodeCase {
    const char* text;
    Kind kind;
};

TEST(JSONValueDecode, PicksTheFirstFittingCase) {
    const DecodeCase cases[] = {
        {"7", Kind::Int},
        {"7.0", Kind::Int},
        {"-0", Kind::Int},
        {"7.25", Kind::Double},
        {"1e2", Kind::Int},
        {"1.5e1", Kind::Int},
        {"1e-2", Kind::Double},
        {"true", Kind::Bool},
        {"false", Kind::Bool},
        {"\"7\"", Kind::String},
        {"null", Kind::Null},
        {"[]", Kind::Array},
        {"{}", Kind::Object},
        {" \n7\n ", Kind::Int},
        {"9223372036854775807", Kind::Int},
        {"-9223372036854775808", Kind::Int},
        {"9223372036854775808", Kind::Double},
        {"-9223372036854775809", Kind::Double},
        {"99999999999999999999.0", Kind::Double},
        {"1e19", Kind::Double},
        {"1e400", Kind::Double},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.text).kind(), c.kind) << c.text;
}

TEST(JSONValueDecode, NumbersKeepTheirValue) {
    EXPECT_EQ(decoded("7.0").intValue(), 7);
    EXPECT_EQ(decoded("-9223372036854775808").intValue(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(decoded("9223372036854775807").intValue(), std::numeric_limits<int64_t>::max());
    // A zero fraction keeps every digit of the integer part.
    EXPECT_EQ(decoded("9007199254740993.000").intValue(), 9007199254740993);
    EXPECT_DOUBLE_EQ(*decoded("7.25").doubleValue(), 7.25);
    EXPECT_DOUBLE_EQ(*decoded("9223372036854775808").doubleValue(), 9223372036854775808.0);
}

TEST(JSONValueDecode, ArrayKeepsElementCasesInOrder) {
    auto v = decoded("[1, \"a\", null, 2.5]");
    ASSERT_NE(v.asArray(), nullptr);
    const auto& a = *v.asArray();
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].kind(), Kind::Int);
    EXPECT_EQ(a[1].kind(), Kind::String);
    EXPECT_EQ(a[2].kind(), Kind::Null);
    EXPECT_EQ(a[3].kind(), Kind::Double);
}

TEST(JSONValueDecode, StringsUnescapeToUtf8) {
    const std::pair<const char*, std::string> cases[] = {
        {R"("a\/b")", "a/b"},
        {R"("\"\\\b\f\n\r\t")", "\"\\\b\f\n\r\t"},
        {R"("\u00e9")", "\xc3\xa9"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {"\"\xe2\x82\xac\"", "\xe2\x82\xac"},
        {R"("\u0000")", std::string(1, '\0')},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(decoded(text).stringValue(), want) << text;
}

TEST(JSONValueDecode, RepeatedKeyKeepsTheLastValue) {
    EXPECT_EQ(decoded(R"({"a":1,"a":2})"), JSONValue(JSONObject{{"a", 2}}));
}

TEST(JSONValueDecode, RejectsInvalidText) {
    const char* cases[] = {
        "",
        " ",
        "{",
        "[1,]",
        "[1 2]",
        "{\"a\"}",
        "{\"a\":}",
        "{a:1}",
        "tru",
        "nul",
        "01",
        "1.",
        ".5",
        "-",
        "1e",
        "+1",
        "NaN",
        "Infinity",
        "\"abc",
        "\"a\nb\"",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\ud800\\u0041\"",
        "\"\xff\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "1 2",
        "{} x",
        "[1]]",
    };
    for (const char* text : cases) EXPECT_FALSE(JSONValue::decode(text).has_value()) << text;
}

TEST(JSONValueDecode, CapsNestingDepth) {
    auto nested = [](int depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_TRUE(JSONValue::decode(nested(JSONValue::kMaxDepth, '[', ']')).has_value());
    EXPECT_FALSE(JSONValue::decode(nested(JSONValue::kMaxDepth + 1, '[', ']')).has_value());
    // Far beyond any stack: refused without recursing into it.
    EXPECT_FALSE(JSONValue::decode(nested(1'000'000, '[', ']')).has_value());
    std::string objects;
    for (int i = 0; i < 100'000; ++i) objects += "{\"a\":";
    EXPECT_FALSE(JSONValue::decode(objects + "1" + std::string(100'000, '}')).has_value());
}

TEST(JSONValueAccessors, ConvertOnlyBetweenNumbers) {
    EXPECT_EQ(JSONValue(5.0).intValue(), 5);
    EXPECT_FALSE(JSONValue(5.5).intValue());
    EXPECT_FALSE(JSONValue(1e19).intValue());
    EXPECT_EQ(JSONValue(-9223372036854775808.0).intValue(), std::numeric_limits<int64_t>::min());
    EXPECT_FALSE(JSONValue(9223372036854775808.0).intValue());
    EXPECT_FALSE(JSONValue(std::nan("")).intValue());
    EXPECT_EQ(JSONValue(5).doubleValue(), 5.0);
    EXPECT_FALSE(JSONValue(1).boolValue());
    EXPECT_FALSE(JSONValue("true").boolValue());
    EXPECT_FALSE(JSONValue("7").intValue());
    EXPECT_FALSE(JSONValue(true).intValue());
    EXPECT_FALSE(JSONValue(7).stringValue());
    EXPECT_FALSE(JSONValue().objectValue());
    EXPECT_FALSE(JSONValue(JSONObject{}).arrayValue());
    EXPECT_TRUE(JSONValue(JSONArray{}).arrayValue());
}

TEST(JSONValueEquality, ComparesCaseAndPayload) {
    EXPECT_NE(JSONValue(1), JSONValue(1.0));
    EXPECT_EQ(decoded(R"({"a":1,"b":[true,null]})"), decoded(R"({"b":[true,null],"a":1})"));
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
    EXPECT_EQ(JSONValue(), JSONValue(nullptr));
    EXPECT_NE(JSONValue(JSONArray{1, 2}), JSONValue(JSONArray{2, 1}));
    EXPECT_NE(JSONValue(JSONObject{{"a", 1}}), JSONValue(JSONObject{{"a", 1}, {"b", 2}}));
}

TEST(JSONValueEncode, WritesCompactSortedJson) {
    const std::pair<JSONValue, const char*> cases[] = {
        {JSONValue(2.0), "2"},
        {JSONValue(-0.0), "0"},
        {JSONValue(0.1), "0.1"},
        {JSONValue(1e19), "1e+19"},
        {JSONValue("a/b\n\"\\\x01\x7f"), "\"a/b\\n\\\"\\\\\\u0001\x7f\""},
        {JSONValue(JSONObject{{"b", 1}, {"B", 2}, {"a", JSONArray{true, nullptr}}}),
         R"({"B":2,"a":[true,null],"b":1})"},
        {JSONValue(JSONObject{{"z", JSONObject{{"y", 1}, {"x", 2}}}}), R"({"z":{"x":2,"y":1}})"},
        {JSONValue("\xc3\xa9"), "\"\xc3\xa9\""},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(value.encoded(), want);
}

TEST(JSONValueEncode, RefusesNonFiniteDoublesAtAnyDepth) {
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double d : bad) {
        EXPECT_FALSE(JSONValue(d).encoded());
        EXPECT_FALSE(JSONValue(JSONObject{{"a", JSONArray{1, d}}}).encoded());
    }
}

TEST(JSONValueEncode, RoundTripsThroughDecode) {
    const double doubles[] = {0.1, 1.0 / 3.0, -2.5e-300, 1.7976931348623157e308, 123456.789};
    for (double d : doubles) EXPECT_EQ(decoded(*JSONValue(d).encoded()), JSONValue(d)) << d;
    // Integral doubles come back as ints.
    EXPECT_EQ(decoded(*JSONValue(2.0).encoded()), JSONValue(2));
    JSONValue nested(
        JSONObject{{"s", "x\u2028y"}, {"a", JSONArray{JSONObject{}, JSONArray{}, -1}}});
    EXPECT_EQ(decoded(*nested.encoded()), nested);
}

}  // namespace
