#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Pontil/panel/PanelModel.h"
#include "PontilKit/link/Device.h"

namespace pontil::test {

// The panel's model as a recording double: every call is written to `calls`
// ("ring phone-1", "publish", ...). Its registry is a map under a lock it
// marks while held, and it stands in as the devices' delegate, so a device
// answered while the lock is held shows in `answeredUnderLock`.
class RecordingPanelModel : public PanelModel, public DeviceDelegate {
  public:
    std::vector<std::string> calls;
    std::map<std::string, std::shared_ptr<Device>> devices;
    bool mirrors = true;
    std::optional<std::string> pasteboard;
    bool shares = false;
    std::atomic<bool> answeredUnderLock{false};
    std::atomic<int> stateChanges{0};

    std::shared_ptr<Device> connectedDevice(const std::string& id) override {
        std::lock_guard guard(lock_);
        held_ = true;
        auto found = devices.find(id);
        std::shared_ptr<Device> device = found == devices.end() ? nullptr : found->second;
        calls.push_back("lookup " + id);
        held_ = false;
        return device;
    }
    bool mirrorsNotifications() const override { return mirrors; }
    void setMirrorsNotifications(bool on) override {
        mirrors = on;
        calls.push_back(std::string("mirrorsNotifications ") + (on ? "on" : "off"));
    }
    void storeSelectedPhone(const std::string& id) override {
        calls.push_back("selectedPhone " + id);
    }
    void publish() override { calls.push_back("publish"); }
    void showNextPhone() override { calls.push_back("showNextPhone"); }
    void ring(const std::string& id) override { calls.push_back("ring " + id); }
    void chooseFiles(const std::string& id) override { calls.push_back("chooseFiles " + id); }
    void sendClipboard(const std::string& id) override { calls.push_back("sendClipboard " + id); }
    void mirror(const std::string& id) override { calls.push_back("mirror " + id); }
    void showRemote(const std::string& id) override { calls.push_back("showRemote " + id); }
    void sendText(const std::string& text, const std::string& id) override {
        calls.push_back("sendText " + text + " to " + id);
    }
    bool sharesFiles(const std::string&) const override { return shares; }
    void openPhoneDrive(const std::string& id) override { calls.push_back("openPhoneDrive " + id); }
    void openWindow(const std::string& name) override { calls.push_back("openWindow " + name); }
    void setShowsDialer(bool shown) override {
        calls.push_back(std::string("showsDialer ") + (shown ? "true" : "false"));
    }
    std::optional<std::string> pasteboardText() const override { return pasteboard; }
    void joinPhoneHotspot() override { calls.push_back("joinPhoneHotspot"); }
    void cancelPhoneHotspot() override { calls.push_back("cancelPhoneHotspot"); }

    // DeviceDelegate: answers reach here on the thread that gave them.
    void devicePairStateChanged(const std::shared_ptr<Device>&, PairState) override {
        if (held_) answeredUnderLock = true;
        ++stateChanges;
    }
    void devicePairRequested(const std::shared_ptr<Device>&, const std::string&) override {}
    void deviceReceived(const std::shared_ptr<Device>&, const NetworkPacket&) override {}
    void deviceDisconnected(const std::shared_ptr<Device>&) override {}

  private:
    std::mutex lock_;
    std::atomic<bool> held_{false};
};

}  // namespace pontil::test
