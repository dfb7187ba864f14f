#pragma once

#include <memory>

#include "Pontil/panel/PanelActions.h"

namespace pontil {

class AppModel;

// The panel's actions on the application model. Devices are looked up in
// the connected-device registry, whose lock covers the lookup only; the
// device's own operation runs after it. A model that is gone takes nothing.
// Main thread only; holds the model weakly.
class ModelPanelActions final : public PanelActions {
  public:
    explicit ModelPanelActions(std::weak_ptr<AppModel> model) : model_(std::move(model)) {}

    void sendFiles(const std::vector<std::filesystem::path>& files,
                   const std::string& deviceId) override;
    void chooseFiles(const std::string& deviceId) override;
    void pontDrop(const std::vector<std::filesystem::path>& files,
                  const std::string& deviceId) override;
    void chooseFilesToPontDrop(const std::string& deviceId) override;
    void cancelPontDrop(const std::string& deviceId) override;
    void answerPontDrop(const std::string& offerId, bool accept) override;
    void setPontDropReceiving(PontDrop::Receiving mode) override;
    void requestPair(const std::string& deviceId) override;
    void rejectPair(const std::string& deviceId) override;
    void show(const std::string& deviceId) override;
    void clearRecent() override;
    void tryAgain(const std::string& entryId) override;

  private:
    std::weak_ptr<AppModel> model_;
};

}  // namespace pontil
