#include "PontilKit/messages/PhoneContact.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/WireText.h"

namespace pontil {

namespace {

icu::UnicodeString unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

icu::UnicodeString normalized(const icu::UnicodeString& s, bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form = composed ? icu::Normalizer2::getNFCInstance(status)
                                            : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return s;
    icu::UnicodeString out = form->normalize(s, status);
    return U_SUCCESS(status) ? out : s;
}

// Canonical caseless form: decomposed, case-folded, decomposed again.
// Turkish and Azerbaijani fold the dotted and dotless i their own way, which
// needs the capital dotted I still composed.
icu::UnicodeString caseless(std::string_view s, bool turkic) {
    icu::UnicodeString u = turkic ? unicode(s) : normalized(unicode(s), false);
    u.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    return normalized(u, false);
}

bool isTurkic(std::string_view localeId) {
    const icu::Locale locale =
        localeId.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeId).c_str());
    const char* language = locale.getLanguage();
    return std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
}

bool isMark(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// A hit counts only when it does not cut a combining mark off its letter.
bool containsWhole(const icu::UnicodeString& haystack, const icu::UnicodeString& needle) {
    for (int32_t at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) {
        const int32_t end = at + needle.length();
        if (end >= haystack.length() || !isMark(haystack.char32At(end))) return true;
    }
    return false;
}

// Lower-cased by the default mapping and composed, as the sort compares it.
icu::UnicodeString lowered(std::string_view s) {
    icu::UnicodeString u = unicode(s);
    u.toLower(icu::Locale::getRoot());
    return normalized(u, true);
}

std::string utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::optional<PhoneContact> PhoneContact::fromJSON(const JSONObject& json) {
    PhoneContact contact;
    if (auto it = json.find("name"); it != json.end() && it->second.asString())
        contact.name = WireText::trimBlanks(*it->second.asString());
    if (auto it = json.find("numbers"); it != json.end() && it->second.asArray()) {
        for (const JSONValue& item : *it->second.asArray()) {
            if (!item.asString()) continue;
            std::string number = WireText::trimBlanks(*item.asString());
            if (!number.empty()) contact.numbers.push_back(std::move(number));
        }
    }
    if (contact.name.empty() || contact.numbers.empty()) return std::nullopt;
    return contact;
}

JSONValue PhoneContact::toJSON() const {
    JSONArray list(numbers.begin(), numbers.end());
    return JSONValue(
        JSONObject{{"name", JSONValue(name)}, {"numbers", JSONValue(std::move(list))}});
}

bool PhoneContact::matches(std::string_view query, std::string_view locale) const {
    const std::string trimmed = WireText::trimBlanks(query);
    if (trimmed.empty()) return true;
    const bool turkic = isTurkic(locale);
    if (containsWhole(caseless(name, turkic), caseless(trimmed, turkic))) return true;

    const std::string wanted = PhoneContacts::digits(trimmed);
    if (wanted.empty()) return false;
    return std::any_of(numbers.begin(), numbers.end(), [&wanted](const std::string& number) {
        return PhoneContacts::digits(number).find(wanted) != std::string::npos;
    });
}

namespace PhoneContacts {

NetworkPacket request() {
    return NetworkPacket(PacketType::contactsRequest);
}

bool isRequest(const NetworkPacket& packet) {
    return packet.type == PacketType::contactsRequest;
}

NetworkPacket packet(const std::vector<PhoneContact>& contacts) {
    JSONArray list;
    list.reserve(contacts.size());
    for (const PhoneContact& c : contacts) list.push_back(c.toJSON());
    return NetworkPacket(PacketType::contacts,
                         JSONObject{{"contacts", JSONValue(std::move(list))}});
}

std::optional<std::vector<PhoneContact>> contacts(const NetworkPacket& packet) {
    if (packet.type != PacketType::contacts) return std::nullopt;
    std::vector<PhoneContact> out;
    if (const JSONValue* list = packet.member("contacts"); list && list->asArray()) {
        for (const JSONValue& item : *list->asArray()) {
            if (!item.asObject()) continue;
            if (auto c = PhoneContact::fromJSON(*item.asObject())) out.push_back(std::move(*c));
        }
    }
    return out;
}

std::string digits(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9') out.push_back(c);
    return out;
}

std::vector<PhoneContact> search(const std::vector<PhoneContact>& contacts, std::string_view query,
                                 std::string_view locale) {
    const std::string trimmed = WireText::trimBlanks(query);
    const icu::UnicodeString prefix = lowered(trimmed);

    struct Ranked {
        bool begins;
        std::string key;
        const PhoneContact* contact;
    };
    std::vector<Ranked> ranked;
    for (const PhoneContact& c : contacts) {
        if (!c.matches(trimmed, locale)) continue;
        const icu::UnicodeString name = lowered(c.name);
        const bool begins = name.startsWith(prefix) && (name.length() == prefix.length() ||
                                                        !isMark(name.char32At(prefix.length())));
        ranked.push_back(Ranked{begins, utf8(name), &c});
    }
    // UTF-8 byte order is the order of Unicode scalar values.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.begins != b.begins) return a.begins;
        return a.key < b.key;
    });

    std::vector<PhoneContact> out;
    out.reserve(ranked.size());
    for (const Ranked& r : ranked) out.push_back(*r.contact);
    return out;
}

}  // namespace PhoneContacts

}  // namespace pontil
