#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QVariantMap>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/platform/Bluetooth.h"
#include "Pontil/platform/Log.h"
#include "Pontil/platform/linux/PulseAudio.h"

namespace pontil {

class BluezBluetooth;
class OfonoHandsFree;
class ScoSound;

// oFono's audio agent: it hands each call's sound link (a SCO socket) here.
class HandsFreeAudioAgent : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.ofono.HandsfreeAudioAgent")

  public:
    explicit HandsFreeAudioAgent(BluezBluetooth& owner) : owner_(owner) {}

  public Q_SLOTS:
    void NewConnection(const QDBusObjectPath& card, const QDBusUnixFileDescriptor& socket,
                       uchar codec);
    void Release();

  private:
    BluezBluetooth& owner_;
};

// The computer's Bluetooth on Linux: BlueZ for the controller and the paired
// devices, oFono (its hfp_hf_bluez5 driver) for the hands-free link, the
// call and the sound link, PulseAudio for the sound. Everything it reads
// comes from signals into a cache, so reads never wait on the bus. Main
// (Qt) thread.
class BluezBluetooth : public QObject, public Bluetooth {
    Q_OBJECT

  public:
    // `bus` is the system bus (DBUS_SYSTEM_BUS_ADDRESS in tests).
    explicit BluezBluetooth(QDBusConnection bus, std::shared_ptr<LogSink> log = nullptr);
    ~BluezBluetooth() override;

    std::optional<std::string> address() const override;
    std::optional<std::string> name() const override;
    std::vector<BluetoothDevice> pairedDevices() const override;
    std::shared_ptr<HandsFreeDevice> handsFree(const BluetoothDevice& device,
                                               std::weak_ptr<HandsFreeDelegate> delegate) override;
    bool openSettings() override;

    // oFono took this program as its audio agent.
    bool carriesSound() const { return agentRegistered_; }
    // The object path oFono hands sound links to.
    static QString agentPath();

  private Q_SLOTS:
    void bluezAdded(const QDBusMessage& message);
    void bluezRemoved(const QDBusMessage& message);
    void bluezChanged(const QDBusMessage& message);
    void modemAdded(const QDBusMessage& message);
    void modemRemoved(const QDBusMessage& message);
    void modemChanged(const QDBusMessage& message);
    void cardAdded(const QDBusMessage& message);
    void cardRemoved(const QDBusMessage& message);
    void bluezAppeared();
    void ofonoAppeared();
    void ofonoVanished();

  private:
    friend class HandsFreeAudioAgent;
    friend class OfonoHandsFree;

    void loadBluez();
    void loadOfono();
    void registerAgent();
    void modemsChanged();
    bool linkUp(const std::string& address) const;
    std::optional<QString> modemFor(const std::string& address) const;
    std::optional<QString> cardFor(const std::string& address) const;
    std::optional<QString> devicePathFor(const std::string& address) const;
    std::vector<std::shared_ptr<OfonoHandsFree>> liveDevices();
    void soundOpened(const QString& card, int socket);
    void soundClosed(const QString& card);
    void closeSound(const QString& card);

    QDBusConnection bus_;
    Log log_;
    // The log said once that there is no settings program.
    bool saidNoSettings_ = false;
    PulseAudio pulse_{"Pontil"};
    std::unique_ptr<HandsFreeAudioAgent> agent_;
    bool agentExported_ = false;
    bool agentRegistered_ = false;
    bool agentAsked_ = false;
    bool toldAgentTaken_ = false;
    // BlueZ: object path to interface to properties.
    std::map<QString, std::map<QString, QVariantMap>> bluez_;
    // oFono: modem and audio-card paths to their properties.
    std::map<QString, QVariantMap> modems_;
    std::map<QString, QVariantMap> cards_;
    std::vector<std::weak_ptr<OfonoHandsFree>> devices_;
    // Open sound links by card.
    std::map<QString, std::unique_ptr<ScoSound>> sounds_;
};

}  // namespace pontil
