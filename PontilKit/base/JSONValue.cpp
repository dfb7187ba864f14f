#include "PontilKit/base/JSONValue.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace pontil {

namespace {

// Reads an integral double in the signed 64-bit range exactly; nothing otherwise.
std::optional<int64_t> integralDouble(double d) {
    // 2^63 is exactly representable; the range is [-2^63, 2^63).
    constexpr double kTwo63 = 9223372036854775808.0;
    if (!(d >= -kTwo63 && d < kTwo63)) return std::nullopt;  // also rejects NaN
    if (std::trunc(d) != d) return std::nullopt;
    return static_cast<int64_t>(d);
}

}  // namespace

std::optional<int64_t> JSONValue::intValue() const {
    if (auto* i = std::get_if<int64_t>(&v_)) return *i;
    if (auto* d = std::get_if<double>(&v_)) return integralDouble(*d);
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string> JSONValue::stringValue() const {
    if (auto* s = asString()) return *s;
    return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<JSONArray> JSONValue::arrayValue() const {
    if (auto* a = asArray()) return *a;
    return std::nullopt;
}

std::optional<JSONObject> JSONValue::objectValue() const {
    if (auto* o = asObject()) return *o;
    return std::nullopt;
}

// ---------------------------------------------------------------- decoding

namespace {

class Parser {
  public:
    Parser(const char* begin, const char* end) : p_(begin), end_(end) {}

    bool parseDocument(JSONValue& out) {
        skipSpace();
        if (!parseValue(out, 0)) return false;
        skipSpace();
        return p_ == end_;
    }

  private:
    const char* p_;
    const char* end_;

    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(const char* word, size_t n) {
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    bool parseValue(JSONValue& out, int depth) {
        if (p_ >= end_) return false;
        switch (*p_) {
            case 'n':
                if (!literal("null", 4)) return false;
                out = JSONValue();
                return true;
            case 't':
                if (!literal("true", 4)) return false;
                out = JSONValue(true);
                return true;
            case 'f':
                if (!literal("false", 5)) return false;
                out = JSONValue(false);
                return true;
            case '"': {
                std::string s;
                if (!parseString(s)) return false;
                out = JSONValue(std::move(s));
                return true;
            }
            case '[':
                return parseArray(out, depth + 1);
            case '{':
                return parseObject(out, depth + 1);
            default:
                return parseNumber(out);
        }
    }

    bool parseArray(JSONValue& out, int depth) {
        if (depth > JSONValue::kMaxDepth) return false;
        ++p_;  // '['
        JSONArray items;
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            out = JSONValue(std::move(items));
            return true;
        }
        for (;;) {
            skipSpace();
            items.emplace_back();
            if (!parseValue(items.back(), depth)) return false;
            skipSpace();
            if (p_ >= end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']') return false;
            ++p_;
            out = JSONValue(std::move(items));
            return true;
        }
    }

    bool parseObject(JSONValue& out, int depth) {
        if (depth > JSONValue::kMaxDepth) return false;
        ++p_;  // '{'
        JSONObject members;
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            out = JSONValue(std::move(members));
            return true;
        }
        std::string key;
        for (;;) {
            skipSpace();
            if (p_ >= end_ || *p_ != '"') return false;
            key.clear();
            if (!parseString(key)) return false;
            skipSpace();
            if (p_ >= end_ || *p_ != ':') return false;
            ++p_;
            skipSpace();
            JSONValue value;
            if (!parseValue(value, depth)) return false;
            // A repeated key keeps its last value.
            members.insert_or_assign(std::move(key), std::move(value));
            key = std::string();
            skipSpace();
            if (p_ >= end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            out = JSONValue(std::move(members));
            return true;
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool parseNumber(JSONValue& out) {
        const char* start = p_;
        bool negative = false;
        if (p_ < end_ && *p_ == '-') {
            negative = true;
            ++p_;
        }
        if (p_ >= end_ || !isDigit(*p_)) return false;
        const char* intStart = p_;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && isDigit(*p_)) ++p_;
        }
        const char* intEnd = p_;
        bool zeroFraction = true;
        bool hasFraction = false;
        bool hasExponent = false;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            hasFraction = true;
            if (p_ >= end_ || !isDigit(*p_)) return false;
            while (p_ < end_ && isDigit(*p_)) {
                if (*p_ != '0') zeroFraction = false;
                ++p_;
            }
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            hasExponent = true;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || !isDigit(*p_)) return false;
            while (p_ < end_ && isDigit(*p_)) ++p_;
        }

        if (!hasExponent && (!hasFraction || zeroFraction)) {
            // Integral as written: read the integer part exactly.
            uint64_t magnitude = 0;
            bool overflow = false;
            for (const char* c = intStart; c < intEnd; ++c) {
                if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
                    __builtin_add_overflow(magnitude, static_cast<uint64_t>(*c - '0'),
                                           &magnitude)) {
                    overflow = true;
                    break;
                }
            }
            constexpr uint64_t kMaxPositive = 9223372036854775807ull;
            if (!overflow &&
                (magnitude <= kMaxPositive || (negative && magnitude == kMaxPositive + 1))) {
                out = JSONValue(negative ? static_cast<int64_t>(0 - magnitude)
                                         : static_cast<int64_t>(magnitude));
                return true;
            }
            // Out of the 64-bit range: a double, never squeezed into an int.
            double d = 0;
            auto r = std::from_chars(start, p_, d);
            if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
            out = JSONValue(d);
            return true;
        }

        double d = 0;
        auto r = std::from_chars(start, p_, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Overflow reads as infinity, underflow as zero.
            d = std::strtod(std::string(start, p_).c_str(), nullptr);
        } else if (r.ec != std::errc() || r.ptr != p_) {
            return false;
        }
        if (auto i = integralDouble(d)) {
            out = JSONValue(*i);
        } else {
            out = JSONValue(d);
        }
        return true;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool readHex4(uint32_t& value) {
        if (end_ - p_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            int h = hexDigit(p_[i]);
            if (h < 0) return false;
            value = value * 16 + static_cast<uint32_t>(h);
        }
        p_ += 4;
        return true;
    }

    static void appendUtf8(std::string& s, uint32_t cp) {
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Validates one UTF-8 sequence starting at p_ (a byte >= 0x80) and
    // advances past it; refuses overlong forms, surrogates and values above
    // U+10FFFF.
    bool skipUtf8Sequence() {
        auto u = [&](ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        unsigned char c = u(0);
        ptrdiff_t left = end_ - p_;
        auto cont = [&](ptrdiff_t i) { return i < left && (u(i) & 0xC0) == 0x80; };
        if (c >= 0xC2 && c <= 0xDF) {
            if (!cont(1)) return false;
            p_ += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (!cont(1) || !cont(2)) return false;
            if (c == 0xE0 && u(1) < 0xA0) return false;
            if (c == 0xED && u(1) > 0x9F) return false;
            p_ += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3)) return false;
            if (c == 0xF0 && u(1) < 0x90) return false;
            if (c == 0xF4 && u(1) > 0x8F) return false;
            p_ += 4;
        } else {
            return false;
        }
        return true;
    }

    bool parseString(std::string& s) {
        ++p_;  // opening quote
        for (;;) {
            const char* run = p_;
            while (p_ < end_) {
                unsigned char c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20) break;
                if (c >= 0x80) {
                    if (!skipUtf8Sequence()) return false;
                } else {
                    ++p_;
                }
            }
            s.append(run, p_);
            if (p_ >= end_) return false;
            char c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c != '\\') return false;  // raw control character
            ++p_;
            if (p_ >= end_) return false;
            char e = *p_++;
            switch (e) {
                case '"':
                    s.push_back('"');
                    break;
                case '\\':
                    s.push_back('\\');
                    break;
                case '/':
                    s.push_back('/');
                    break;
                case 'b':
                    s.push_back('\b');
                    break;
                case 'f':
                    s.push_back('\f');
                    break;
                case 'n':
                    s.push_back('\n');
                    break;
                case 'r':
                    s.push_back('\r');
                    break;
                case 't':
                    s.push_back('\t');
                    break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!readHex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t low = 0;
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                        p_ += 2;
                        if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return false;  // lone low surrogate
                    }
                    appendUtf8(s, cp);
                    break;
                }
                default:
                    return false;
            }
        }
    }
};

}  // namespace

std::optional<JSONValue> JSONValue::decode(std::string_view text) {
    JSONValue out;
    Parser parser(text.data(), text.data() + text.size());
    if (!parser.parseDocument(out)) return std::nullopt;
    return out;
}

// ---------------------------------------------------------------- encoding

void JSONValue::encodeString(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (p < end) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == '"' || c == '\\') break;
            ++p;
        }
        out.append(run, p);
        if (p >= end) break;
        unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default: {
                char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(esc, 6);
            }
        }
    }
    out.push_back('"');
}

namespace {

void appendInt(std::string& out, int64_t i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
}

}  // namespace

bool JSONValue::encode(std::string& out) const {
    switch (kind()) {
        case Kind::String:
            encodeString(out, std::get<std::string>(v_));
            return true;
        case Kind::Int:
            appendInt(out, std::get<int64_t>(v_));
            return true;
        case Kind::Double: {
            double d = std::get<double>(v_);
            if (!std::isfinite(d)) return false;
            // Integral doubles are written without a fraction (3.0 as 3).
            if (auto i = integralDouble(d)) {
                appendInt(out, *i);
                return true;
            }
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.append(buf, r.ptr);
            return true;
        }
        case Kind::Bool:
            out.append(std::get<bool>(v_) ? "true" : "false");
            return true;
        case Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : std::get<JSONArray>(v_)) {
                if (!first) out.push_back(',');
                first = false;
                if (!item.encode(out)) return false;
            }
            out.push_back(']');
            return true;
        }
        case Kind::Object:
            return encodeObject(out, std::get<JSONObject>(v_));
        case Kind::Null:
            out.append("null");
            return true;
    }
    return false;
}

bool JSONValue::encodeObject(std::string& out, const JSONObject& object) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : object) {
        if (!first) out.push_back(',');
        first = false;
        encodeString(out, key);
        out.push_back(':');
        if (!value.encode(out)) return false;
    }
    out.push_back('}');
    return true;
}

std::optional<std::string> JSONValue::encoded() const {
    std::string out;
    if (!encode(out)) return std::nullopt;
    return out;
}

}  // namespace pontil
