#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pontil {

class JSONValue;
using JSONArray = std::vector<JSONValue>;
// Keys sort byte-wise ascending, which is the order every object is written in.
using JSONObject = std::map<std::string, JSONValue, std::less<>>;

// The one JSON data model of the device protocol: a plain value, copies are
// independent. Ints and doubles are distinct cases.
class JSONValue {
  public:
    enum class Kind : uint8_t { String, Int, Double, Bool, Array, Object, Null };

    // Deeper input is refused as invalid so that one hostile line cannot
    // exhaust the stack of a link thread.
    static constexpr int kMaxDepth = 256;

    JSONValue() : v_(nullptr) {}
    JSONValue(std::nullptr_t) : v_(nullptr) {}
    JSONValue(const char* s) : v_(std::string(s)) {}
    JSONValue(std::string s) : v_(std::move(s)) {}
    JSONValue(std::string_view s) : v_(std::string(s)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) JSONValue(T i) : v_(static_cast<int64_t>(i)) {}
    JSONValue(double d) : v_(d) {}
    JSONValue(bool b) : v_(b) {}
    JSONValue(JSONArray a) : v_(std::move(a)) {}
    JSONValue(JSONObject o) : v_(std::move(o)) {}

    static JSONValue array(std::initializer_list<JSONValue> items) { return JSONArray(items); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Typed accessors: nothing when the value is not of an accepted kind.
    // Strings, numbers and booleans are never converted into one another.
    std::optional<int64_t> intValue() const;
    std::optional<double> doubleValue() const;
    std::optional<std::string> stringValue() const;
    std::optional<bool> boolValue() const;
    std::optional<JSONArray> arrayValue() const;
    std::optional<JSONObject> objectValue() const;

    // Copy-free forms of the container and string accessors.
    const std::string* asString() const { return std::get_if<std::string>(&v_); }
    const JSONArray* asArray() const { return std::get_if<JSONArray>(&v_); }
    const JSONObject* asObject() const { return std::get_if<JSONObject>(&v_); }
    std::string* asString() { return std::get_if<std::string>(&v_); }
    JSONArray* asArray() { return std::get_if<JSONArray>(&v_); }
    JSONObject* asObject() { return std::get_if<JSONObject>(&v_); }

    friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.v_ == b.v_; }

    // Decodes one JSON text (white space around it allowed); nothing when the
    // text is not valid JSON or nests deeper than kMaxDepth.
    static std::optional<JSONValue> decode(std::string_view text);

    // Appends compact JSON: sorted keys, "/" unescaped. Fails (false, `out`
    // partly written) only for a NaN or infinite double.
    bool encode(std::string& out) const;
    std::optional<std::string> encoded() const;

    static void encodeString(std::string& out, std::string_view s);
    // Writes a map as an object without first copying it into a value.
    static bool encodeObject(std::string& out, const JSONObject& object);

  private:
    std::variant<std::string, int64_t, double, bool, JSONArray, JSONObject, std::nullptr_t> v_;
};

}  // namespace pontil
