#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PontilKit/messages/Nearby.h"

namespace pontil {

// Finds a trusted phone over Bluetooth LE and asks it to connect or share its hotspot.
// Stand-in until its feature lands: its operations do nothing.
class NearbyFinder {
  public:
    explicit NearbyFinder(std::string ownId) : ownId(std::move(ownId)) {}
    virtual ~NearbyFinder() = default;
    const std::string ownId;

    std::function<void(bool)> onNearby;
    std::function<void(const Nearby::Answer&)> onAnswer;

    // Keeps the private key that opens the phones' sealed answers.
    virtual void use(const std::string& /*privateKeyPEM*/) {}
    // Scans for a phone offering the nearby service and asks it; returns at once.
    virtual void search(Nearby::Want /*want*/) {}
    // Reading the Wi-Fi network's name needs no permission here: nothing.
    virtual void askForLocation() {}
};

}  // namespace pontil
