#include "PontilKit/messages/Browser.h"

#include "PontilKit/base/JSONValue.h"
#include "PontilKit/base/TextTools.h"

namespace pontil {

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding that fails on a "%" without two hex digits after it, or
// on bytes that are not UTF-8, as the link's text then stays as it was.
std::optional<std::string> percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        int high = hexDigitValue(s[i + 1]), low = hexDigitValue(s[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(char(high * 16 + low));
        i += 2;
    }
    if (text::repairedUtf8(out) != out) return std::nullopt;
    return out;
}

void prettyValue(std::string& out, const JSONValue& value, int depth) {
    auto indent = [&](int level) { out.append(size_t(level) * 2, ' '); };
    if (auto* object = value.asObject()) {
        if (object->empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : *object) {
            if (!first) out += ",\n";
            first = false;
            indent(depth + 1);
            JSONValue::encodeString(out, key);
            out += ": ";
            prettyValue(out, member, depth + 1);
        }
        out += "\n";
        indent(depth);
        out += "}";
    } else if (auto* array = value.asArray()) {
        if (array->empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < array->size(); ++i) {
            if (i > 0) out += ",\n";
            indent(depth + 1);
            prettyValue(out, (*array)[i], depth + 1);
        }
        out += "\n";
        indent(depth);
        out += "]";
    } else {
        value.encode(out);
    }
}

}  // namespace

std::optional<std::string> Browser::cleanNumber(std::string_view input) {
    std::string text(text::trimWhitespace(input));
    for (std::string_view prefix : {"tel:", "sms:", "callto:"}) {
        if (text::asciiLowercased(text.substr(0, prefix.size())) != prefix) continue;
        text.erase(0, prefix.size());
        if (auto decoded = percentDecoded(text)) text = *decoded;
    }
    text = text.substr(0, text.find_first_of("?;,"));
    std::string number;
    size_t digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            number.push_back(c);
            ++digits;
        } else if (c == '*' || c == '#' || (c == '+' && number.empty())) {
            number.push_back(c);
        }
    }
    if (digits < 3 || digits > 20) return std::nullopt;
    return number;
}

std::string Browser::hostManifest(const std::string& hostPath, bool firefox) {
    JSONObject manifest{{"name", JSONValue(hostName)},
                        {"description", JSONValue("Pontil")},
                        {"path", JSONValue(hostPath)},
                        {"type", JSONValue("stdio")}};
    JSONArray allowed;
    if (firefox) {
        allowed.emplace_back(firefoxId);
        manifest["allowed_extensions"] = JSONValue(std::move(allowed));
    } else {
        for (auto id : chromiumIds)
            allowed.emplace_back("chrome-extension://" + std::string(id) + "/");
        manifest["allowed_origins"] = JSONValue(std::move(allowed));
    }
    std::string out;
    prettyValue(out, JSONValue(std::move(manifest)), 0);
    out += "\n";
    return out;
}

}  // namespace pontil
