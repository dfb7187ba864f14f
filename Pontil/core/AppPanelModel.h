#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Pontil/panel/PanelModel.h"

namespace pontil {

class AppModel;

// What the panel's cards ask of the application, answered by the
// application model. What this build has no form of yet (the messages
// window's dial sheet, reading the clipboard) does nothing or reports
// nothing. Main thread only; it holds the model weakly.
class AppPanelModel : public PanelModel {
  public:
    // `openWindow` raises the application and opens a window by its id.
    AppPanelModel(std::weak_ptr<AppModel> model,
                  std::function<void(const std::string&)> openWindow);

    std::shared_ptr<Device> connectedDevice(const std::string& id) override;
    bool mirrorsNotifications() const override;
    void setMirrorsNotifications(bool on) override;
    void storeSelectedPhone(const std::string& id) override;
    void publish() override;
    void showNextPhone() override;
    void ring(const std::string& id) override;
    void chooseFiles(const std::string& id) override;
    void sendClipboard(const std::string& id) override;
    void mirror(const std::string& id) override;
    void showRemote(const std::string& id) override;
    void sendText(const std::string& text, const std::string& id) override;
    bool sharesFiles(const std::string& id) const override;
    void openPhoneDrive(const std::string& id) override;
    void openWindow(const std::string& name) override;
    void setShowsDialer(bool shown) override;
    std::optional<std::string> pasteboardText() const override;
    void joinPhoneHotspot() override;
    void cancelPhoneHotspot() override;

  private:
    std::weak_ptr<AppModel> model_;
    std::function<void(const std::string&)> openWindow_;
};

}  // namespace pontil
