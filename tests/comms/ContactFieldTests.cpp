// The sheets' number field and actions over a small address book: the
// suggestions and what picking and editing do, each sheet's enabling, and
// what "Send" and "Call" hand on.
#include <gtest/gtest.h>

#include "Pontil/comms/ContactField.h"
#include "Pontil/comms/MessagesStore.h"

namespace pontil {
namespace {

using Suggestion = ContactField::Suggestion;

std::vector<PhoneContact> book() {
    return {
        {"Anna Berg", {"+1 555-0100"}},
        {"Ben Ode", {"+44 20 7946 0001", "+44 7700 900123", "020 555 0199"}},
        {"Joanna Lind", {"0700 555 010"}},
        {"Carl Ek", {"555 0123"}},
        {"Dana Anker", {"0800 111"}},
    };
}

std::vector<std::string> rows(const ContactField& field) {
    std::vector<std::string> out;
    for (const auto& s : field.suggestions()) out.push_back(s.name + " " + s.number);
    return out;
}

TEST(ContactField, PlaceholderFollowsTheAddressBook) {
    ContactField field("en_GB");
    EXPECT_EQ(field.placeholder(), "Phone number");
    field.setNumber("555");
    EXPECT_TRUE(field.suggestions().empty());
    field.setContacts(book());
    EXPECT_EQ(field.placeholder(), "Name or number");
}

TEST(ContactField, SuggestionsForWhatIsTyped) {
    struct Case {
        const char* typed;
        std::vector<std::string> shown;
    };
    for (const Case& c : {
             Case{"", {}},
             Case{"   ", {}},
             // Names beginning with the query first.
             Case{"ann", {"Anna Berg +1 555-0100", "Joanna Lind 0700 555 010"}},
             Case{"ANKER", {"Dana Anker 0800 111"}},
             // One row per number of a found contact.
             Case{"ben",
                  {"Ben Ode +44 20 7946 0001", "Ben Ode +44 7700 900123", "Ben Ode 020 555 0199"}},
             // Digits with dashes or spaces on either side; a found contact
             // brings every one of its numbers, and five rows at most show.
             Case{"555-01",
                  {"Anna Berg +1 555-0100", "Ben Ode +44 20 7946 0001", "Ben Ode +44 7700 900123",
                   "Ben Ode 020 555 0199", "Carl Ek 555 0123"}},
             Case{"7700 900",
                  {"Ben Ode +44 20 7946 0001", "Ben Ode +44 7700 900123", "Ben Ode 020 555 0199"}},
             Case{"555 010", {"Anna Berg +1 555-0100", "Joanna Lind 0700 555 010"}},
             // Five rows at most.
             Case{"0",
                  {"Anna Berg +1 555-0100", "Ben Ode +44 20 7946 0001", "Ben Ode +44 7700 900123",
                   "Ben Ode 020 555 0199", "Carl Ek 555 0123"}},
             Case{"zed", {}},
         }) {
        ContactField field("en_GB");
        field.setContacts(book());
        field.setNumber(c.typed);
        EXPECT_EQ(rows(field), c.shown) << '"' << c.typed << '"';
    }
}

TEST(ContactField, PickingClosesTheListAndEditingBringsItBackWithoutTheName) {
    ContactField field("en_GB");
    field.setContacts(book());
    field.setNumber("ann");
    field.pick(field.suggestions().front());
    EXPECT_EQ(field.number(), "+1 555-0100");
    EXPECT_EQ(field.name(), "Anna Berg");
    EXPECT_TRUE(field.suggestions().empty());

    // One character deleted: suggestions again, the name gone.
    field.setNumber("+1 555-010");
    EXPECT_EQ(field.name(), std::nullopt);
    EXPECT_EQ(rows(field), (std::vector<std::string>{"Anna Berg +1 555-0100"}));

    // Typed back to the picked number: still closed, the name stays gone.
    field.setNumber("+1 555-0100");
    EXPECT_TRUE(field.suggestions().empty());
    EXPECT_EQ(field.name(), std::nullopt);
}

TEST(ContactField, SuggestionIdentityIsNameThenNumber) {
    EXPECT_EQ((Suggestion{"Ben Ode", "123"}).id(), "Ben Ode123");
}

TEST(MessageSheets, EnablingOfSendAndCall) {
    struct Case {
        const char* number;
        const char* text;
        bool send;
        bool call;
    };
    for (const Case& c : {
             Case{"555", "hi", true, true},
             Case{"", "hi", false, false},
             Case{"   ", "hi", false, false},
             Case{"555", "", false, true},
             Case{"555", "  ", false, true},
             // Line breaks only: "Send" checks spaces only.
             Case{"555", "\n\n", true, true},
         }) {
        EXPECT_EQ(MessageSheets::canSendNew(c.number, c.text), c.send) << c.number << "|" << c.text;
        EXPECT_EQ(MessageSheets::canCall(c.number), c.call) << c.number;
    }
}

TEST(MessageSheets, SendHandsOnAsTypedAndClosesWhateverTheStoreDid) {
    MessagesStore store;
    std::vector<NetworkPacket> packets;
    store.send = [&packets](const NetworkPacket& packet) {
        packets.push_back(packet);
        return true;
    };
    auto compose = [&store](std::string_view number, std::string_view text) {
        return store.compose(number, text);
    };
    // A newline-only text: closes, nothing sent.
    EXPECT_TRUE(MessageSheets::sendNew(compose, "555", "\n\n"));
    EXPECT_TRUE(packets.empty());
    EXPECT_TRUE(MessageSheets::sendNew(compose, " 555 ", " hi "));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].readString("messageBody"), "hi");
    EXPECT_TRUE(store.pending->empty());
}

TEST(MessageSheets, CallDialsAsTypedWithThePickedName) {
    std::vector<std::pair<std::string, std::optional<std::string>>> dialled;
    auto dial = [&dialled](const std::string& number, const std::optional<std::string>& name) {
        dialled.emplace_back(number, name);
    };
    EXPECT_FALSE(MessageSheets::call(dial, "  ", std::nullopt));
    EXPECT_TRUE(dialled.empty());
    EXPECT_TRUE(MessageSheets::call(dial, " 555 ", "Anna"));
    ASSERT_EQ(dialled.size(), 1u);
    EXPECT_EQ(dialled[0].first, " 555 ");
    EXPECT_EQ(dialled[0].second, "Anna");
}

}  // namespace
}  // namespace pontil
