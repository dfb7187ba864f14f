#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Pontil/platform/Log.h"
#include "Pontil/platform/SystemInput.h"
#include "Pontil/screen/InputCapture.h"
#include "Pontil/screen/InputInjector.h"
#include "PontilKit/base/Defaults.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/RemoteInput.h"
#include "PontilKit/messages/ScreenEdge.h"

namespace pontil {

// Keyboard and mouse sharing between computers ("pontil.input"). Owns the
// two halves: the capture (this computer hands its keyboard and mouse to a
// neighbour beyond a screen edge) and the injector (a neighbour drives this
// computer). Keeps the feature's two settings, whether others may drive this
// computer ("allowsRemoteInput", off unless the user turned it on) and which
// device lies beyond which edge ("inputEdges"), answers a controller's
// "begin", turns an "enter" back with "leave" while others may not drive
// this computer, and reports every change of either role or setting through
// `onChange`.
//
// Only computers may drive this one: input from a phone, tablet or TV is
// dropped unanswered.
//
// onPacket runs on a link thread: it parses and hops to the main thread,
// where everything else runs (the capture's and the injector's state are
// main-thread only). `allowsControl()` may be read on any thread.
class InputSharePlugin : public Plugin, public std::enable_shared_from_this<InputSharePlugin> {
  public:
    using Layout = std::map<std::string, ScreenEdge>;

    InputSharePlugin(std::shared_ptr<DeviceRegistry> devices, std::shared_ptr<MainQueue> main,
                     std::shared_ptr<Defaults> defaults,
                     std::shared_ptr<SystemInput> system = nullptr,
                     InputCapture::Clock now = InputCapture::steadyNow,
                     std::shared_ptr<LogSink> log = nullptr);
    ~InputSharePlugin() override;
    InputSharePlugin(const InputSharePlugin&) = delete;
    InputSharePlugin& operator=(const InputSharePlugin&) = delete;

    const std::shared_ptr<DeviceRegistry> devices;

    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    // Hands this computer's keyboard and mouse to `remoteId()`.
    const std::shared_ptr<InputCapture> capture;
    // Lets `controllerId()` drive this computer.
    const std::shared_ptr<InputInjector> injector;
    // After every change of either role, of `allowsControl` or of the
    // layout; called on the main thread.
    std::function<void()> onChange;

    // Whether other computers may drive this one ("allowsRemoteInput").
    // Any thread.
    virtual bool allowsControl() const;
    // Turning it off ends a running session at once, without telling the
    // controller.
    virtual void setAllowsControl(bool allowed);

    // The saved layout, connected or not: device id to the edge of this
    // desktop beyond which the device lies. Entries with an unknown edge
    // name are left out.
    Layout edges() const;
    // Saves (or, with none, removes) one device's edge and starts or stops
    // watching the pointer.
    void setEdge(std::optional<ScreenEdge> edge, const std::string& deviceId);
    // Tries to start watching again after the user was sent to grant access.
    void retryAccess();
    // Whether this session lets the program watch and play input (an X11
    // session; none on Wayland).
    bool hasAccess() const;

    // How far inside the edge a returning pointer lands.
    static constexpr double kReturnInset = 6;

  private:
    void handle(const RemoteInput& input, const std::string& id,
                const std::shared_ptr<Device>& device);
    InputCapture::Edges connectedEdges() const;
    bool sendTo(const std::string& id, const RemoteInput& input) const;
    // There is no system prompt to show here: the request is logged.
    void askForAccess() const;
    void changed() const;

    const std::shared_ptr<MainQueue> main_;
    const std::shared_ptr<Defaults> defaults_;
    const std::shared_ptr<SystemInput> system_;
    const Log log_;
};

}  // namespace pontil
