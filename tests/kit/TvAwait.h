#pragma once

// Waits, bounded, for the completion of an asynchronous TV operation.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "PontilKit/tv/TvControl.h"

namespace pontil::kit_test {

inline constexpr std::chrono::seconds tvAwaitLimit{20};

// Result of an operation that gives no value: its error, if any.
template <class Start>
std::optional<ProtocolError> awaitDone(Start start) {
    auto promise = std::make_shared<std::promise<std::optional<ProtocolError>>>();
    auto future = promise->get_future();
    start([promise](Result<void> done) {
        promise->set_value(done ? std::nullopt : std::optional(std::move(done).error()));
    });
    if (future.wait_for(tvAwaitLimit) != std::future_status::ready) {
        return ProtocolError("test: no completion");
    }
    return future.get();
}

// A read's value or error, as two fields the tests compare separately.
template <class T>
struct TvRead {
    std::optional<T> value;
    std::optional<ProtocolError> error;
};

template <class T, class Start>
TvRead<T> awaitRead(Start start) {
    auto promise = std::make_shared<std::promise<TvRead<T>>>();
    auto future = promise->get_future();
    start([promise](Result<std::optional<T>> read) {
        promise->set_value(read ? TvRead<T>{std::move(*read), std::nullopt}
                                : TvRead<T>{std::nullopt, std::move(read).error()});
    });
    if (future.wait_for(tvAwaitLimit) != std::future_status::ready) {
        return TvRead<T>{std::nullopt, ProtocolError("test: no completion")};
    }
    return future.get();
}

}  // namespace pontil::kit_test
