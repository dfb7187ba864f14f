#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/platform/Bluetooth.h"

namespace pontil {

// A Bluetooth controller for tests: its address, name and paired devices
// are the test's to set; every hands-free device it makes writes what it
// is asked into `calls` ("connect AA:BB:…", "accept", "mute on", …) and
// keeps its delegate, so the test can answer as the system would.
class FakeBluetooth : public Bluetooth {
  public:
    class Device : public HandsFreeDevice {
      public:
        Device(FakeBluetooth& owner, BluetoothDevice device,
               std::weak_ptr<HandsFreeDelegate> delegate)
            : device(std::move(device)), delegate(std::move(delegate)), owner_(owner) {}
        void connect() override { owner_.calls.push_back("connect " + device.address); }
        void disconnect() override { owner_.calls.push_back("disconnect " + device.address); }
        void acceptCall() override { owner_.calls.push_back("accept"); }
        void setInputMuted(bool muted) override {
            owner_.calls.push_back(muted ? "mute on" : "mute off");
        }
        void transferAudioToComputer() override { owner_.calls.push_back("audio here"); }
        void transferAudioToPhone() override { owner_.calls.push_back("audio to phone"); }

        BluetoothDevice device;
        std::weak_ptr<HandsFreeDelegate> delegate;

      private:
        FakeBluetooth& owner_;
    };

    std::optional<std::string> address() const override { return controllerAddress; }
    std::optional<std::string> name() const override { return controllerName; }
    std::vector<BluetoothDevice> pairedDevices() const override { return paired; }
    std::shared_ptr<HandsFreeDevice> handsFree(const BluetoothDevice& device,
                                               std::weak_ptr<HandsFreeDelegate> delegate) override {
        auto made = std::make_shared<Device>(*this, device, std::move(delegate));
        devices.push_back(made);
        return made;
    }
    bool openSettings() override {
        calls.push_back("settings");
        return hasSettings;
    }

    // The delegate of the last device made; none before the first.
    std::shared_ptr<HandsFreeDelegate> lastDelegate() const {
        return devices.empty() ? nullptr : devices.back()->delegate.lock();
    }

    std::optional<std::string> controllerAddress;
    std::optional<std::string> controllerName;
    std::vector<BluetoothDevice> paired;
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<Device>> devices;
    // Whether the desktop has a settings program to open.
    bool hasSettings = true;
};

}  // namespace pontil
