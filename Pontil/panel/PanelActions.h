#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Pontil/panel/NearbyRow.h"
#include "PontilKit/messages/PontDrop.h"

namespace pontil {

// What the panel's sections ask of the application: sending and offering
// files, answering offers, pairing, focusing a device and the recent list.
// The core implements it over the application model; the views reach the
// model only through it. Main thread only.
class PanelActions {
  public:
    virtual ~PanelActions() = default;

    virtual void sendFiles(const std::vector<std::filesystem::path>& files,
                           const std::string& deviceId) = 0;
    virtual void chooseFiles(const std::string& deviceId) = 0;
    virtual void pontDrop(const std::vector<std::filesystem::path>& files,
                          const std::string& deviceId) = 0;
    virtual void chooseFilesToPontDrop(const std::string& deviceId) = 0;
    virtual void cancelPontDrop(const std::string& deviceId) = 0;
    // Answers an incoming offer with the engine's accept or decline packet.
    virtual void answerPontDrop(const std::string& offerId, bool accept) = 0;
    virtual void setPontDropReceiving(PontDrop::Receiving mode) = 0;
    // A connected device's pairing; nothing when it is gone.
    virtual void requestPair(const std::string& deviceId) = 0;
    virtual void rejectPair(const std::string& deviceId) = 0;
    // Makes the device the panel's focused phone.
    virtual void show(const std::string& deviceId) = 0;
    virtual void clearRecent() = 0;
    // A recent entry's action: asks again for the rest of a paused receive,
    // or sends a stopped send again.
    virtual void tryAgain(const std::string& entryId) = 0;
};

// The panel's decisions on presses and drops, over the actions. Main thread
// only.
namespace PanelCommands {

// A drop on the zone under a paired device sends the local files among the
// dropped URLs, in order, even when none is left.
void dropOnZone(PanelActions& actions, const std::vector<std::string>& urls,
                const std::string& deviceId);
// A drop on a nearby row offers them instead.
void dropOnRow(PanelActions& actions, const std::vector<std::string>& urls,
               const std::string& deviceId);
// The trailing control of a nearby row: Pair, Not now or Show; the spinner
// does nothing.
void press(PanelActions& actions, NearbyRow::Action action, const std::string& deviceId);

}  // namespace PanelCommands

}  // namespace pontil
