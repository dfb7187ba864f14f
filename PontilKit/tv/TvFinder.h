#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "PontilKit/tv/Mdns.h"
#include "PontilKit/tv/Ssdp.h"
#include "PontilKit/tv/TvExecutor.h"
#include "PontilKit/tv/TvRenderer.h"
#include "PontilKit/tv/UdpSearch.h"

namespace pontil {

struct TvSearchSettings {
    // Where the two searches ask; tests point them at their own answerers.
    UdpDestination ssdp{std::string(Ssdp::address), Ssdp::port};
    UdpDestination mdns{std::string(Mdns::address), Mdns::port};
    // The limit on each device description's fetch.
    std::chrono::milliseconds describeTimeout{3000};
    // Where the two blocking searches run, one task each; the shared
    // worker pool when empty.
    TvExecutor worker;
    // Where the completion runs; a worker thread when empty.
    TvExecutor deliver;
};

// Finds the TVs on the local network that can be played to: UPnP/DLNA
// renderers by SSDP and their device descriptions, and Google Cast
// receivers by multicast DNS, both at once, merged into one list.
// Stateless: every search has its own sockets and fetches, so searches
// may run at the same time from any thread.
namespace TvFinder {

using Completion = std::function<void(std::vector<TvRenderer> found)>;

// Listens `timeout` for both kinds of answer, then fetches every answering
// renderer's description at once; `done` gets the merged list, sorted by
// name. Never fails: what cannot be reached is left out. Returns at once.
void search(std::chrono::duration<double> timeout, Completion done, TvSearchSettings settings = {});

// One list from both searches: a renderer at the host of a Cast receiver
// is that receiver and is dropped, then the first entry of each id is kept,
// sorted by name ignoring case (Cast entries first among equal names).
std::vector<TvRenderer> merge(const std::vector<TvRenderer>& dlna,
                              const std::vector<TvRenderer>& cast);

}  // namespace TvFinder
}  // namespace pontil
