#include "Pontil/panel/PanelActions.h"

#include "Pontil/panel/FileDrop.h"

namespace pontil {

void PanelCommands::dropOnZone(PanelActions& actions, const std::vector<std::string>& urls,
                               const std::string& deviceId) {
    actions.sendFiles(FileDrop::localFiles(urls), deviceId);
}

void PanelCommands::dropOnRow(PanelActions& actions, const std::vector<std::string>& urls,
                              const std::string& deviceId) {
    actions.pontDrop(FileDrop::localFiles(urls), deviceId);
}

void PanelCommands::press(PanelActions& actions, NearbyRow::Action action,
                          const std::string& deviceId) {
    switch (action) {
        case NearbyRow::Action::pair:
            actions.requestPair(deviceId);
            break;
        case NearbyRow::Action::notNow:
            actions.rejectPair(deviceId);
            break;
        case NearbyRow::Action::show:
            actions.show(deviceId);
            break;
        case NearbyRow::Action::spinner:
            break;
    }
}

}  // namespace pontil
