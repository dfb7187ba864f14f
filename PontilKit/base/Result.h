#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "PontilKit/base/ProtocolError.h"

namespace pontil {

// The error half of a Result, named apart so a value and an error can never
// be confused (the role std::unexpected plays for std::expected).
class Unexpected {
  public:
    explicit Unexpected(ProtocolError error) : error_(std::move(error)) {}

    const ProtocolError& error() const& { return error_; }
    ProtocolError&& error() && { return std::move(error_); }

  private:
    ProtocolError error_;
};

// The outcome of a fallible operation in one value: a T or the ProtocolError
// that stopped it. It has the shape of std::expected<T, ProtocolError>, so it
// can become an alias of it once the toolchain has C++23; one difference:
// value() on an error throws the ProtocolError itself.
//
// Plain value semantics: no locking; hand one over, don't share it.
template <class T>
class [[nodiscard]] Result {
  public:
    using value_type = T;
    using error_type = ProtocolError;

    Result() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    Result(const T& value) : state_(std::in_place_index<0>, value) {}
    Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Unexpected failure) : state_(std::in_place_index<1>, std::move(failure).error()) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // The value; throws the error when there is none.
    T& value() & { return checked(), std::get<0>(state_); }
    const T& value() const& { return checked(), std::get<0>(state_); }
    T&& value() && { return checked(), std::move(std::get<0>(state_)); }

    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }

    // Only when !has_value().
    const ProtocolError& error() const& { return std::get<1>(state_); }
    ProtocolError&& error() && { return std::move(std::get<1>(state_)); }

    // Only when has_value().
    T& operator*() & { return std::get<0>(state_); }
    const T& operator*() const& { return std::get<0>(state_); }
    T&& operator*() && { return std::move(std::get<0>(state_)); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }

    friend bool operator==(const Result& a, const Result& b) { return a.state_ == b.state_; }

  private:
    void checked() const {
        if (!has_value()) throw std::get<1>(state_);
    }

    std::variant<T, ProtocolError> state_;
};

// The outcome of an operation that gives no value: success, or its error.
template <>
class [[nodiscard]] Result<void> {
  public:
    using value_type = void;
    using error_type = ProtocolError;

    Result() = default;
    Result(Unexpected failure) : error_(std::move(failure).error()) {}

    bool has_value() const { return !error_; }
    explicit operator bool() const { return has_value(); }

    // Throws the error, if any.
    void value() const {
        if (error_) throw *error_;
    }
    void operator*() const {}

    // Only when !has_value().
    const ProtocolError& error() const& { return *error_; }
    ProtocolError&& error() && { return std::move(*error_); }

    friend bool operator==(const Result& a, const Result& b) { return a.error_ == b.error_; }

  private:
    std::optional<ProtocolError> error_;
};

}  // namespace pontil
