#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pontil {

// A Bluetooth device this computer is paired with.
struct BluetoothDevice {
    // As the system gives it (normalise before comparing).
    std::string address;
    std::string name;
    // The class of device; its major class sits in bits 8 to 12.
    uint32_t deviceClass = 0;

    int majorClass() const { return static_cast<int>((deviceClass >> 8) & 0x1F); }
    bool isPhone() const { return majorClass() == 2; }
};

// What a hands-free connection reports, on whichever thread the system
// delivers it; the receiver hops to its own.
class HandsFreeDelegate {
  public:
    virtual ~HandsFreeDelegate() = default;
    // The service-level link to the phone came up (status 0) or failed.
    virtual void handsFreeConnected(std::optional<int> status) = 0;
    virtual void handsFreeDisconnected() = 0;
    // The call's sound link opened here (status 0) or failed to.
    virtual void handsFreeAudioOpened(std::optional<int> status) = 0;
    virtual void handsFreeAudioClosed() = 0;
};

// This computer as one paired phone's hands-free unit. Every operation
// answers through the delegate, not by return.
class HandsFreeDevice {
  public:
    virtual ~HandsFreeDevice() = default;
    virtual void connect() {}
    virtual void disconnect() {}
    virtual void acceptCall() {}
    virtual void setInputMuted(bool /*muted*/) {}
    // Moves the call's sound to this computer or back to the phone.
    virtual void transferAudioToComputer() {}
    virtual void transferAudioToPhone() {}
};

// The computer's Bluetooth controller and its paired devices. Reads answer
// at once from what the system last reported; main thread.
class Bluetooth {
  public:
    virtual ~Bluetooth() = default;
    // The controller's address; nothing when there is no usable controller
    // (none, or switched off).
    virtual std::optional<std::string> address() const = 0;
    // The controller's name; nothing when it has none.
    virtual std::optional<std::string> name() const = 0;
    virtual std::vector<BluetoothDevice> pairedDevices() const = 0;
    // A hands-free connection to `device`, not yet connecting, reporting to
    // `delegate` while that lives.
    virtual std::shared_ptr<HandsFreeDevice> handsFree(
        const BluetoothDevice& device, std::weak_ptr<HandsFreeDelegate> delegate) = 0;
    // Opens the desktop's Bluetooth settings, where pairing is confirmed;
    // false when the desktop has none to open.
    virtual bool openSettings() = 0;
};

}  // namespace pontil
