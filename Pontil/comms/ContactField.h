#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/messages/PhoneContact.h"

namespace pontil {

// The sheets' number field: what was typed or picked, the name of a picked
// contact, and the address-book suggestions for what is typed. One per
// shown sheet, so it starts empty every time. Main thread.
class ContactField {
  public:
    // One number of a found contact; its identity is name then number.
    struct Suggestion {
        std::string name;
        std::string number;
        std::string id() const { return name + number; }
        friend bool operator==(const Suggestion&, const Suggestion&) = default;
    };
    static constexpr size_t kMaxSuggestions = 5;

    // `locale`: for the name search; empty is the user's.
    explicit ContactField(std::string locale = {}) : locale_(std::move(locale)) {}

    void setContacts(std::vector<PhoneContact> contacts) { contacts_ = std::move(contacts); }
    // "Name or number" over an address book, "Phone number" without one.
    std::string placeholder() const;

    const std::string& number() const { return number_; }
    // The user edits the number: a value other than the picked number drops
    // the picked name.
    void setNumber(std::string number);
    const std::optional<std::string>& name() const { return name_; }

    // Contacts found for the typed number (trimmed of blanks, not line
    // breaks), one row per number, at most five; none for a blank query or
    // the number just picked.
    std::vector<Suggestion> suggestions() const;
    // Takes a suggestion's number and name; the list closes.
    void pick(const Suggestion& suggestion);

  private:
    std::string locale_;
    std::vector<PhoneContact> contacts_;
    std::string number_;
    std::optional<std::string> name_;
    std::string picked_;
};

// The two sheets' enabling and actions.
namespace MessageSheets {

// "Send" needs a number and a text with more than blanks; a text of line
// breaks only still enables it.
bool canSendNew(std::string_view number, std::string_view text);
// "Call" needs a number with more than blanks.
bool canCall(std::string_view number);

// What a sheet's action does; true when the sheet closes.
using Compose = std::function<bool(std::string_view number, std::string_view text)>;
using Dial = std::function<void(const std::string& number, const std::optional<std::string>& name)>;
// Sends as typed (the store trims) and closes, whatever became of it.
bool sendNew(const Compose& compose, std::string_view number, std::string_view text);
// Nothing for a blank number; else dials as typed and closes.
bool call(const Dial& dial, const std::string& number, const std::optional<std::string>& name);

}  // namespace MessageSheets

}  // namespace pontil
