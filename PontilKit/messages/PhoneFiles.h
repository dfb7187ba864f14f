#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/messages/PhoneFile.h"

namespace pontil {

// Browsing and editing a phone's storage: "pontil.files.request" names one
// action on one path, "pontil.files" answers it. File bytes travel as the
// packet's payload, never inside the JSON.
//
// Phone paths are "/"-separated. The canonical form begins with "/", has no
// empty, "." or ".." component, and ends in "/" only for the root. Every path
// a parser here hands out is canonical.
namespace PhoneFiles {

inline constexpr std::string_view root = "/";

class Action {
  public:
    enum Value : uint8_t { list, download, upload, folder, move, delete_ };

    constexpr Action(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 6> allCases{list, download, upload, folder, move, delete_};

    // Exact, case-sensitive match of the wire string.
    static std::optional<Action> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

  private:
    Value v_;
};

// Why an action failed; `failed` also stands for a failure the answer does
// not name.
class Failure {
  public:
    enum Value : uint8_t { denied, missing, exists, invalid, failed };

    constexpr Failure(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 5> allCases{denied, missing, exists, invalid, failed};

    static std::optional<Failure> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

  private:
    Value v_;
};

struct Request {
    int64_t id = 0;  // the requester's own number, repeated by the answer
    Action action = Action::list;
    std::string path;
    std::optional<std::string> to;  // target of a move

    friend bool operator==(const Request&, const Request&) = default;
};

struct Answer {
    int64_t id = 0;
    std::optional<Failure> failure;  // absent on success
    std::vector<PhoneFile> files;    // a listed folder's entries
    std::optional<PhoneFile> file;   // the one entry the action concerns

    bool ok() const { return !failure.has_value(); }

    friend bool operator==(const Answer&, const Answer&) = default;
};

// The canonical form of a path; nothing when it holds a NUL or a ".."
// component. The empty string, "/" and "." all give "/".
std::optional<std::string> clean(std::string_view path);
// The entry `name` in `folder`; nothing is cleaned or checked.
std::string join(std::string_view folder, std::string_view name);
// Everything before the last "/", or "/" when that is the first character or
// there is none. The path is not cleaned first.
std::string parent(std::string_view path);
// The last "/"-separated part; empty for a path ending in "/".
std::string name(std::string_view path);
// Whether `name` may name a new entry: not empty, ".", "..", and without "/"
// or NUL.
bool isValidName(std::string_view name);

// Builders write paths and ids as given.
NetworkPacket request(const Request& request);
std::optional<Request> request(const NetworkPacket& packet);
NetworkPacket answer(const Answer& answer);
std::optional<Answer> answer(const NetworkPacket& packet);

}  // namespace PhoneFiles

}  // namespace pontil

template <>
struct std::hash<pontil::PhoneFiles::Action> {
    size_t operator()(pontil::PhoneFiles::Action a) const noexcept {
        return std::hash<std::string_view>()(a.rawValue());
    }
};

template <>
struct std::hash<pontil::PhoneFiles::Failure> {
    size_t operator()(pontil::PhoneFiles::Failure f) const noexcept {
        return std::hash<std::string_view>()(f.rawValue());
    }
};
