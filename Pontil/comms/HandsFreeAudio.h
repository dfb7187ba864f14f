#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/platform/Bluetooth.h"
#include "Pontil/platform/HostInfo.h"
#include "Pontil/platform/Log.h"
#include "PontilKit/base/Defaults.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/Published.h"
#include "PontilKit/messages/CallAudio.h"

namespace pontil {

// This computer as the attached phone's Bluetooth hands-free unit: what the
// phone says of its Bluetooth, joined with this computer's, as one setup
// stage; asking the phone to pair; making and keeping the hands-free link;
// and which paired device belongs to which phone. Main thread only, but for
// `phoneId`, which the `send` answer reads under `lock`.
class HandsFreeAudio : public HandsFreeDelegate,
                       public std::enable_shared_from_this<HandsFreeAudio> {
  public:
    struct Stage {
        enum class Kind {
            failed,
            noPhone,
            checking,
            macOff,
            phoneOff,
            notAllowed,
            notPaired,
            pairing,
            paused,
            connecting,
            ready
        };
        Kind kind = Kind::noPhone;
        // The sentence shown for `failed`; empty otherwise.
        std::string text;

        static Stage failed(std::string text) { return {Kind::failed, std::move(text)}; }
        static const Stage noPhone, checking, macOff, phoneOff, notAllowed, notPaired, pairing,
            paused, connecting, ready;
        friend bool operator==(const Stage&, const Stage&) = default;
    };

    struct Options {
        std::shared_ptr<MainQueue> main;
        std::shared_ptr<Defaults> defaults;
        // None: no controller, so always `macOff` once a phone is attached.
        std::shared_ptr<Bluetooth> bluetooth;
        std::shared_ptr<HostInfo> host;
        std::shared_ptr<LogSink> log;
        std::chrono::milliseconds pairingTimeout{90000};
        std::chrono::milliseconds connectingTimeout{20000};
        std::chrono::milliseconds reconnectDelay{30000};
    };

    explicit HandsFreeAudio(Options options);
    ~HandsFreeAudio() override;

    // Sends to the attached phone; false when it is not connected.
    std::function<bool(const NetworkPacket&)> send;

    // The phone whose calls this computer carries (none: mark it offline).
    void attach(const std::optional<std::string>& phone);
    // A phone's status report; kept only from the attached phone.
    void received(const CallAudio::Status& status, const std::string& from);

    // The setup window's actions.
    void refresh();
    void retry();
    void pair();
    void openBluetoothSettings();
    // "callAudioEnabled": stored, then connecting again or letting go.
    void setEnabled(bool enabled);

    // Drops the hands-free link and the pending timers.
    void disconnect();
    // The paired device that belongs to the attached phone, remembered
    // under its key; nothing when none can be chosen.
    std::optional<BluetoothDevice> phoneDevice();

    // The controller's name, else the computer's, else "this computer".
    std::string macName() const;
    // This computer's Bluetooth address, normalised; nothing without one.
    std::optional<std::string> macAddress() const;

    // The attached phone. Main thread; the `send` answer reads it under `lock`.
    mutable std::mutex lock;
    std::optional<std::string> phoneId;

    Published<Stage> stage{Stage::noPhone};
    // The call's sound link runs to this computer.
    Published<bool> audioOnMac{false};
    // The phone's own Bluetooth name, from its status.
    Published<std::optional<std::string>> phoneName;
    // "callAudioEnabled"; change it with setEnabled.
    Published<bool> isEnabled{true};
    // Opening the Bluetooth settings found no program to open.
    Published<bool> noSettingsProgram{false};

    bool isOnline = false;
    std::optional<CallAudio::Status> status;
    std::shared_ptr<HandsFreeDevice> handsFree;
    bool isLinked = false;
    bool gaveUp = false;

    // Delivered on any thread; each is handled in a job of its own on the
    // main thread.
    void handsFreeConnected(std::optional<int> status) override;
    void handsFreeDisconnected() override;
    void handsFreeAudioOpened(std::optional<int> status) override;
    void handsFreeAudioClosed() override;

  private:
    void update();
    void connect();
    void expire(std::chrono::milliseconds after, std::string text);
    void linked(bool success);
    void unlinked();
    void request(CallAudio::Action action);
    void onMain(std::function<void(HandsFreeAudio&)> job);

    Options options_;
    Log log_;
    std::optional<TimerHandle> deadline_;
    std::optional<TimerHandle> reconnect_;
};

inline const HandsFreeAudio::Stage HandsFreeAudio::Stage::noPhone{Kind::noPhone, {}};
inline const HandsFreeAudio::Stage HandsFreeAudio::Stage::checking{Kind::checking, {}};
inline const HandsFreeAudio::Stage HandsFreeAudio::Stage::macOff{Kind::macOff, {}};
inline const HandsFreeAudio::Stage HandsFreeAudio::Stage::phoneOff{Kind::phoneOff, {}};
inline const HandsFreeAudio::Stage HandsFreeAudio::Stage::notAllowed{Kind::notAllowed, {}};
inline const HandsFreeAudio::Stage HandsFreeAudio::Stage::notPaired{Kind::notPaired, {}};
inline const HandsFreeAudio::Stage HandsFreeAudio::Stage::pairing{Kind::pairing, {}};
inline const HandsFreeAudio::Stage HandsFreeAudio::Stage::paused{Kind::paused, {}};
inline const HandsFreeAudio::Stage HandsFreeAudio::Stage::connecting{Kind::connecting, {}};
inline const HandsFreeAudio::Stage HandsFreeAudio::Stage::ready{Kind::ready, {}};

}  // namespace pontil
