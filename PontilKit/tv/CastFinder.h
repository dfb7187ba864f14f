#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "PontilKit/tv/Mdns.h"
#include "PontilKit/tv/TvExecutor.h"
#include "PontilKit/tv/TvRenderer.h"
#include "PontilKit/tv/UdpSearch.h"

namespace pontil {

struct CastSearchSettings {
    // Where the question goes; tests point it at their own responder.
    UdpDestination to{std::string(Mdns::address), Mdns::port};
    // Where the blocking collection runs; the shared worker pool when empty.
    TvExecutor worker;
    // Where the completion runs; the worker thread itself when empty.
    TvExecutor deliver;
};

// Finds Google Cast receivers on the local network over multicast DNS.
// Stateless: every search has its own socket, so searches may run at the
// same time from any thread.
namespace CastFinder {

using Completion = std::function<void(std::vector<TvRenderer> found)>;

// Asks for the Cast service twice and listens for `timeout`, whatever
// arrives: one receiver per id, the latest answer winning, sorted by name
// ignoring case. Empty when no socket can be opened. Blocks its thread for
// the whole time-out.
std::vector<TvRenderer> collect(std::chrono::duration<double> timeout,
                                const CastSearchSettings& settings = {});

// collect() on a worker; `done` gets its list. Returns at once.
void search(std::chrono::duration<double> timeout, Completion done,
            CastSearchSettings settings = {});

}  // namespace CastFinder
}  // namespace pontil
