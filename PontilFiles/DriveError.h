#pragma once

#include <string_view>
#include <utility>
#include <variant>

namespace pontil {

// Why a request of the phone-storage file system failed, as the file-manager
// side knows it: file-provider codes (negative) and file-system codes, so the
// mount can turn each into its errno in one place. A plain value; any thread.
struct DriveError {
    enum Code : int {
        notAuthenticated = -1000,
        filenameCollision = -1001,
        serverUnreachable = -1004,
        noSuchItem = -1005,
        fileWriteUnknown = 512,
        userCancelled = 3072,
        featureUnsupported = 3328,
    };

    Code code = serverUnreachable;

    friend bool operator==(const DriveError&, const DriveError&) = default;
};

// A value or the DriveError that stopped it. Plain value semantics.
template <class T>
class [[nodiscard]] DriveResult {
  public:
    DriveResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    DriveResult(DriveError error) : state_(std::in_place_index<1>, error) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Only when has_value().
    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    // Only when !has_value().
    DriveError error() const { return std::get<1>(state_); }

  private:
    std::variant<T, DriveError> state_;
};

}  // namespace pontil
