#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Pontil/platform/BleCentral.h"
#include "Pontil/platform/Log.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/messages/Nearby.h"

namespace pontil {

// Finds a trusted phone over Bluetooth LE when the network cannot reach it:
// scans for the nearby service, connects to the first phone seen, writes
// the request (this computer's id and what it wants) and opens the phone's
// sealed answer, which only says where to try; the link's certificate check
// still decides who answers there.
//
// Threading: `search` and `use` may be called from any thread and return at
// once; all work runs on the finder's serial queue, where the central's
// reports land too. `onNearby` and `onAnswer` are called on that queue; set
// them before searching (each search takes the current ones along).
class NearbyFinder {
  public:
    struct Options {
        // The Bluetooth LE central; none: a search runs into its time-out.
        std::shared_ptr<BleCentral> central;
        // The finder's serial queue and clock; none: a loop of its own.
        std::shared_ptr<MainQueue> queue;
        // How long a search runs before it gives up.
        std::chrono::milliseconds timeout{20000};
        // Where the "nearby" category writes; none: the process-wide sink.
        std::shared_ptr<LogSink> log;
    };

    explicit NearbyFinder(std::string ownId);
    NearbyFinder(std::string ownId, Options options);
    virtual ~NearbyFinder();
    NearbyFinder(const NearbyFinder&) = delete;
    NearbyFinder& operator=(const NearbyFinder&) = delete;

    const std::string ownId;

    // True when a phone offering the service was seen, false when a search
    // gave up.
    std::function<void(bool)> onNearby;
    // Once per successful search, with the opened answer.
    std::function<void(const Nearby::Answer&)> onAnswer;

    // Keeps the private key that opens the phones' sealed answers.
    virtual void use(const std::string& privateKeyPEM);
    // Starts a search, or changes what a running one asks for.
    virtual void search(Nearby::Want want);
    // Reading the Wi-Fi network's name needs no permission here: nothing.
    virtual void askForLocation() {}

  private:
    class Search;
    std::shared_ptr<Search> search_;
};

}  // namespace pontil
