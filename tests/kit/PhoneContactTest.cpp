#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/PhoneContact.h"

namespace pontil {
namespace phone_contact_test {
namespace {

std::vector<std::string> names(const std::vector<PhoneContact>& contacts) {
    std::vector<std::string> out;
    for (const auto& c : contacts) out.push_back(c.name);
    return out;
}

TEST(PhoneContact, ReadingTrimsAndDropsUnusableEntries) {
    struct Case {
        const char* name;
        JSONObject json;
        std::optional<PhoneContact> expected;
    };
    const Case cases[] = {
        {"plain",
         {{"name", "Ann"}, {"numbers", JSONArray{"+1 555"}}},
         PhoneContact{"Ann", {"+1 555"}}},
        {"trimmed",
         {{"name", "\tAnn\u00a0"}, {"numbers", JSONArray{" +1 ", "\u2003"}}},
         PhoneContact{"Ann", {"+1"}}},
        {"line breaks are not trimmed",
         {{"name", "\nAnn"}, {"numbers", JSONArray{"1"}}},
         PhoneContact{"\nAnn", {"1"}}},
        {"blank name", {{"name", "   "}, {"numbers", JSONArray{"1"}}}, std::nullopt},
        {"name not a string", {{"name", 5}, {"numbers", JSONArray{"1"}}}, std::nullopt},
        {"numbers all empty", {{"name", "Ann"}, {"numbers", JSONArray{"", " "}}}, std::nullopt},
        {"numbers not strings", {{"name", "Ann"}, {"numbers", JSONArray{5, true}}}, std::nullopt},
        {"numbers not an array", {{"name", "Ann"}, {"numbers", "1"}}, std::nullopt},
        {"string and number",
         {{"name", "Ann"}, {"numbers", JSONArray{5551234, "555"}}},
         PhoneContact{"Ann", {"555"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(PhoneContact::fromJSON(c.json), c.expected) << c.name;
}

TEST(PhoneContacts, Packets) {
    const std::vector<PhoneContact> list{{"Ann", {"1", "2"}}, {"Bo", {"3"}}};
    NetworkPacket packet = PhoneContacts::packet(list);
    EXPECT_EQ(packet.type, PacketType::contacts);
    EXPECT_EQ(packet.body,
              (JSONObject{{"contacts",
                           JSONArray{JSONObject{{"name", "Ann"}, {"numbers", JSONArray{"1", "2"}}},
                                     JSONObject{{"name", "Bo"}, {"numbers", JSONArray{"3"}}}}}}));
    EXPECT_EQ(PhoneContacts::contacts(packet), list);

    EXPECT_EQ(PhoneContacts::contacts(NetworkPacket(PacketType::contacts, JSONObject{})),
              std::vector<PhoneContact>{});
    NetworkPacket mixed(
        PacketType::contacts,
        {{"contacts", JSONArray{"Ann", JSONObject{{"name", ""}}, list[1].toJSON()}}});
    EXPECT_EQ(PhoneContacts::contacts(mixed), std::vector<PhoneContact>{list[1]});
    EXPECT_FALSE(PhoneContacts::contacts(
        NetworkPacket(PacketType::contactsRequest, {{"contacts", JSONArray{}}})));

    NetworkPacket request = PhoneContacts::request();
    EXPECT_EQ(request.type, PacketType::contactsRequest);
    EXPECT_TRUE(request.body.empty());
    EXPECT_TRUE(
        PhoneContacts::isRequest(NetworkPacket(PacketType::contactsRequest, {{"anything", 1}})));
    EXPECT_FALSE(PhoneContacts::isRequest(packet));
}

TEST(PhoneContacts, Digits) {
    EXPECT_EQ(PhoneContacts::digits("+49 (0) 30-12"), "4903012");
    EXPECT_EQ(PhoneContacts::digits("abc"), "");
    // Digits of other scripts are not ASCII digits.
    EXPECT_EQ(PhoneContacts::digits("\u0661\u0662 3"), "3");
}

TEST(PhoneContacts, SearchOrder) {
    const std::vector<PhoneContact> list{
        {"Cabana", {"1"}}, {"Bakery", {"2"}}, {"Alibaba", {"3"}}, {"Dora", {"4"}}};
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ba", {"Bakery", "Alibaba", "Cabana"}},
        {"BA", {"Bakery", "Alibaba", "Cabana"}},
        {"  ba\t", {"Bakery", "Alibaba", "Cabana"}},
        {"   ", {"Alibaba", "Bakery", "Cabana", "Dora"}},
        {"", {"Alibaba", "Bakery", "Cabana", "Dora"}},
        {"zz", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(PhoneContacts::search(list, c.query)), c.expected) << c.query;
}

TEST(PhoneContacts, NamesThatDifferOnlyInCaseKeepTheirOrder) {
    const std::vector<PhoneContact> list{
        {"anna", {"1"}}, {"Bob", {"2"}}, {"ANNA", {"3"}}, {"Anna", {"4"}}};
    auto found = PhoneContacts::search(list, "");
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].numbers, std::vector<std::string>{"1"});
    EXPECT_EQ(found[1].numbers, std::vector<std::string>{"3"});
    EXPECT_EQ(found[2].numbers, std::vector<std::string>{"4"});
    EXPECT_EQ(found[3].name, "Bob");
}

TEST(PhoneContacts, DigitRunsMatchAcrossPunctuation) {
    const std::vector<PhoneContact> list{{"Punctuated", {"+9 1-23"}},
                                         {"Reversed", {"1 32"}},
                                         {"Second number", {"777", "(0) 9123"}},
                                         {"Nine", {"+9 012 43"}}};
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"12 3", {"Punctuated", "Second number"}},
        {"+9 (0) 12", {"Nine"}},
        {"x1", {"Nine", "Punctuated", "Reversed", "Second number"}},
        {"no digits", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(PhoneContacts::search(list, c.query)), c.expected) << c.query;
}

TEST(PhoneContacts, LettersOnlyMatchByName) {
    const std::vector<PhoneContact> list{{"Anna", {"123"}}, {"Bo", {"456"}}, {"Anna1", {"789"}}};
    EXPECT_EQ(names(PhoneContacts::search(list, "nn")),
              (std::vector<std::string>{"Anna", "Anna1"}));
    // A letter and a digit: by digits (Anna's 123) or by the whole query in the name.
    EXPECT_EQ(names(PhoneContacts::search(list, "a1")),
              (std::vector<std::string>{"Anna", "Anna1"}));
}

TEST(PhoneContact, NameMatchIsCaseInsensitiveUnderTheLocale) {
    struct Case {
        const char* name;
        const char* query;
        const char* locale;
        bool matches;
    };
    const Case cases[] = {
        {"Stra\u00dfe", "STRASSE", "de_DE", true},
        {"JOS\u00c9", "jos\u00e9", "en_US", true},
        // Composed and decomposed spellings are the same text.
        {"Jose\u0301", "jos\u00e9", "en_US", true},
        // Accents still count.
        {"Jos\u00e9", "jose", "en_US", false},
        {"\u0130stanbul Taksi", "istanbul", "tr_TR", true},
        {"\u0130stanbul Taksi", "istanbul", "en_US", false},
        {"ISPARTA", "isparta", "tr_TR", false},
        {"ISPARTA", "isparta", "en_US", true},
        {"ISPARTA", "\u0131sparta", "tr_TR", true},
    };
    for (const Case& c : cases) {
        PhoneContact contact{c.name, {"1"}};
        EXPECT_EQ(contact.matches(c.query, c.locale), c.matches)
            << c.name << " / " << c.query << " / " << c.locale;
    }
    // The user's current locale when none is given.
    EXPECT_TRUE((PhoneContact{"Bakery", {"1"}}).matches("AKE"));
}

}  // namespace
}  // namespace phone_contact_test
}  // namespace pontil
