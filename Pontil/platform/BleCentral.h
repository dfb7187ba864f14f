#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pontil {

// A GATT service or characteristic of a peripheral: the system's handle for
// it and its UUID (lower case).
struct BleAttribute {
    std::string id;
    std::string uuid;
    friend bool operator==(const BleAttribute&, const BleAttribute&) = default;
};

// What a Bluetooth LE central reports, on whichever thread the system
// delivers it; the receiver hops to its own. Peripherals are named by the
// system's handle for them.
class BleCentralDelegate {
  public:
    virtual ~BleCentralDelegate() = default;
    // The controller's power state: first after start(), then on every change.
    virtual void centralPowered(bool on) = 0;
    // A peripheral advertising the scanned service was seen.
    virtual void discovered(const std::string& peripheral) = 0;
    virtual void connected(const std::string& peripheral) = 0;
    virtual void connectFailed(const std::string& peripheral) = 0;
    virtual void disconnected(const std::string& peripheral) = 0;
    // The peripheral's services, once they are known after discoverServices.
    virtual void servicesFound(const std::string& peripheral,
                               const std::vector<BleAttribute>& services) = 0;
    // A service's characteristics, after discoverCharacteristics.
    virtual void characteristicsFound(const std::string& peripheral, const std::string& service,
                                      const std::vector<BleAttribute>& characteristics) = 0;
    // A characteristic's value, from a notification or a read; none when a
    // read gave nothing.
    virtual void valueChanged(const std::string& peripheral, const BleAttribute& characteristic,
                              const std::optional<std::vector<uint8_t>>& value) = 0;
};

// This computer as a Bluetooth LE central. Every operation returns at once
// and answers, if at all, through the delegate. Any thread.
class BleCentral {
  public:
    virtual ~BleCentral() = default;
    // Begins reporting to `delegate` while it lives, its power state first.
    virtual void start(std::weak_ptr<BleCentralDelegate> delegate) = 0;
    // Scans for LE peripherals advertising `service` until stopScan().
    virtual void scan(const std::string& service) = 0;
    virtual void stopScan() = 0;
    virtual void connect(const std::string& peripheral) = 0;
    virtual void cancelConnection(const std::string& peripheral) = 0;
    virtual void discoverServices(const std::string& peripheral, const std::string& service) = 0;
    virtual void discoverCharacteristics(const std::string& peripheral, const std::string& service,
                                         const std::vector<std::string>& uuids) = 0;
    // Turns on notifications of the characteristic's value.
    virtual void notify(const std::string& peripheral, const std::string& characteristic) = 0;
    // A write with response.
    virtual void write(const std::string& peripheral, const std::string& characteristic,
                       const std::vector<uint8_t>& value) = 0;
    virtual void read(const std::string& peripheral, const std::string& characteristic) = 0;
};

}  // namespace pontil
