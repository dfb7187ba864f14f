#include "Pontil/comms/ContactField.h"

#include "PontilKit/base/WireText.h"

namespace pontil {

std::string ContactField::placeholder() const {
    return contacts_.empty() ? "Phone number" : "Name or number";
}

void ContactField::setNumber(std::string number) {
    number_ = std::move(number);
    if (number_ != picked_) name_.reset();
}

std::vector<ContactField::Suggestion> ContactField::suggestions() const {
    const std::string query = WireText::trimBlanks(number_);
    if (query.empty() || query == picked_) return {};
    std::vector<Suggestion> out;
    for (const auto& contact : PhoneContacts::search(contacts_, query, locale_))
        for (const auto& number : contact.numbers) {
            if (out.size() == kMaxSuggestions) return out;
            out.push_back({contact.name, number});
        }
    return out;
}

void ContactField::pick(const Suggestion& suggestion) {
    picked_ = suggestion.number;
    number_ = suggestion.number;
    name_ = suggestion.name;
}

namespace MessageSheets {

bool canSendNew(std::string_view number, std::string_view text) {
    return !WireText::isBlank(number) && !WireText::isBlank(text);
}

bool canCall(std::string_view number) {
    return !WireText::isBlank(number);
}

bool sendNew(const Compose& compose, std::string_view number, std::string_view text) {
    if (compose) compose(number, text);
    return true;
}

bool call(const Dial& dial, const std::string& number, const std::optional<std::string>& name) {
    if (!canCall(number)) return false;
    if (dial) dial(number, name);
    return true;
}

}  // namespace MessageSheets

}  // namespace pontil
