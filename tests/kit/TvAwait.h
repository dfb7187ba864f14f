#pragma once

// Waits, bounded, for the completion of an asynchronous TV operation.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "PontilKit/TvControl.h"

namespace pontil::testing {

inline constexpr std::chrono::seconds tvAwaitLimit{20};

// Result of an operation that gives no value.
template <class Start>
std::optional<ProtocolError> awaitDone(Start start) {
    auto promise = std::make_shared<std::promise<std::optional<ProtocolError>>>();
    auto future = promise->get_future();
    start([promise](std::optional<ProtocolError> error) { promise->set_value(std::move(error)); });
    if (future.wait_for(tvAwaitLimit) != std::future_status::ready) {
        return ProtocolError("test: no completion");
    }
    return future.get();
}

template <class T>
struct TvRead {
    std::optional<T> value;
    std::optional<ProtocolError> error;
};

template <class T, class Start>
TvRead<T> awaitRead(Start start) {
    auto promise = std::make_shared<std::promise<TvRead<T>>>();
    auto future = promise->get_future();
    start([promise](std::optional<T> value, std::optional<ProtocolError> error) {
        promise->set_value(TvRead<T>{std::move(value), std::move(error)});
    });
    if (future.wait_for(tvAwaitLimit) != std::future_status::ready) {
        return TvRead<T>{std::nullopt, ProtocolError("test: no completion")};
    }
    return future.get();
}

}  // namespace pontil::testing
