#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/JSONValue.h"
#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// One entry of the phone's address book.
struct PhoneContact {
    std::string name;
    std::vector<std::string> numbers;

    friend bool operator==(const PhoneContact&, const PhoneContact&) = default;

    // Name and numbers are stored trimmed; nothing when the name is empty or
    // no number is left.
    static std::optional<PhoneContact> fromJSON(const JSONObject& json);
    JSONValue toJSON() const;

    // Whether the contact is a suggestion for what the user typed: the name
    // holds the query (case-insensitively under `locale`, the user's current
    // locale when empty), or a number's digits hold the query's digits.
    bool matches(std::string_view query, std::string_view locale = {}) const;
};

// "pontil.contacts.request" and its answer "pontil.contacts", and the search
// that suggests contacts while the user types.
namespace PhoneContacts {

NetworkPacket request();
bool isRequest(const NetworkPacket& packet);
NetworkPacket packet(const std::vector<PhoneContact>& contacts);
std::optional<std::vector<PhoneContact>> contacts(const NetworkPacket& packet);

// The ASCII digits of a string, in order.
std::string digits(std::string_view s);

// The matching contacts: names that begin with the query first, then by
// lower-cased name; equal names keep their given order.
std::vector<PhoneContact> search(const std::vector<PhoneContact>& contacts, std::string_view query,
                                 std::string_view locale = {});

}  // namespace PhoneContacts

}  // namespace pontil

template <>
struct std::hash<pontil::PhoneContact> {
    size_t operator()(const pontil::PhoneContact& c) const noexcept {
        size_t h = std::hash<std::string>()(c.name);
        auto mix = [&h](size_t v) { h ^= v + size_t(0x9e3779b97f4a7c15ULL) + (h << 6) + (h >> 2); };
        mix(c.numbers.size());
        for (const auto& n : c.numbers) mix(std::hash<std::string>()(n));
        return h;
    }
};
