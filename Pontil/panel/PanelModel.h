#pragma once

#include <memory>
#include <optional>
#include <string>

namespace pontil {

class Device;

// What the panel's cards ask of the application: the core's model behind
// them, and a recording double in tests. Every call is made on the main
// thread and returns at once.
class PanelModel {
  public:
    virtual ~PanelModel() = default;

    // The connected device with this id: looked up under the registry's
    // lock, which is released before this returns. Null when it has gone.
    virtual std::shared_ptr<Device> connectedDevice(const std::string& id) = 0;

    // Published settings the cards read and switch.
    virtual bool mirrorsNotifications() const = 0;
    virtual void setMirrorsNotifications(bool on) = 0;

    // Focus: "selectedPhone" in the user's settings, then a new publication.
    virtual void storeSelectedPhone(const std::string& id) = 0;
    virtual void publish() = 0;
    virtual void showNextPhone() = 0;

    // The user's actions on a device, by id.
    virtual void ring(const std::string& id) = 0;
    virtual void chooseFiles(const std::string& id) = 0;
    virtual void sendClipboard(const std::string& id) = 0;
    virtual void mirror(const std::string& id) = 0;
    virtual void showRemote(const std::string& id) = 0;
    virtual void sendText(const std::string& text, const std::string& id) = 0;
    virtual bool sharesFiles(const std::string& id) const = 0;
    virtual void openPhoneDrive(const std::string& id) = 0;

    // Brings the application to the front and opens one of its windows
    // ("messages", "photos").
    virtual void openWindow(const std::string& name) = 0;
    // The messages window's dial sheet.
    virtual void setShowsDialer(bool shown) = 0;
    // The clipboard's plain text, when it holds some.
    virtual std::optional<std::string> pasteboardText() const = 0;

    // The phone's hotspot.
    virtual void joinPhoneHotspot() = 0;
    // Abandons a running join and clears its status.
    virtual void cancelPhoneHotspot() = 0;
};

}  // namespace pontil
