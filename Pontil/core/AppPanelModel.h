#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Pontil/core/DeviceState.h"
#include "Pontil/panel/PanelDevice.h"
#include "Pontil/panel/PanelModel.h"

namespace pontil {

class AppModel;

// The panel's cards acting on the application model: the registry, the
// settings, the user's actions, the messages store, the phone drives and the
// pasteboard, and windows opened by the program's `openWindow`. Holds the
// model weakly: once it is gone every call does nothing. Main thread only.
class AppPanelModel final : public PanelModel {
  public:
    using WindowOpener = std::function<void(const std::string& name)>;

    AppPanelModel(std::weak_ptr<AppModel> model, WindowOpener openWindow);

    // What the cards read of a published device.
    static PanelDevice panelDevice(const DeviceState& state);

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
    WindowOpener openWindow_;
};

}  // namespace pontil
