#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/core/DeviceState.h"
#include "Pontil/share/PontDropSend.h"
#include "Pontil/share/SharePicking.h"
#include "Pontil/share/ShareRequest.h"
#include "PontilKit/base/Clock.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/Published.h"

namespace pontil {

class AppModel;

// The "Send with" window's controller: the hand-over on show, the devices
// it may go to, and the sending: at once to a paired device, as a PontDrop
// offer to an unpaired one (followed until it ends). The primary device
// turning up within 10 s of a showing is picked by itself; the list follows
// devices coming and going for as long as the window is open. A finished
// send closes the window 1.2 s later unless a new showing began.
//
// Main thread only. It holds the model weakly through `Model`; its
// subscriptions and timers hold it weakly; the share inbox owns it.
class SharePicker : public SharePicking {
  public:
    // What the picker uses of the application model. The published members
    // are null once the model is gone.
    class Model {
      public:
        virtual ~Model() = default;
        virtual Published<std::optional<std::string>>* primaryId() = 0;
        virtual Published<std::map<std::string, PontDropSend>>* pontDropSends() = 0;
        virtual Published<std::vector<DeviceState>>* devices() = 0;
        // Whether the device was connected, so an offer was started.
        virtual bool pontDrop(const std::vector<std::filesystem::path>& files,
                              const std::optional<std::string>& text,
                              const std::string& deviceId) = 0;
        virtual void cancelPontDrop(const std::string& deviceId) = 0;
        // Direct delivery to a paired device (the inbox's).
        virtual void send(const ShareRequest& request, const DeviceState& device) = 0;

        // The application model, held weakly; `send` goes to `deliver`.
        static std::unique_ptr<Model> of(
            const std::shared_ptr<AppModel>& model,
            std::function<void(const ShareRequest&, const DeviceState&)> deliver);
    };

    // The window the picker shows in. present() makes it on first use,
    // centres it, raises and activates it; close() closes it, which comes
    // back as windowClosed(). The picker calls it on the main thread.
    class Window {
      public:
        virtual ~Window() = default;
        virtual void present() = 0;
        virtual void close() = 0;
        // The picker's published state changed: redraw.
        virtual void changed() = 0;
    };

    static constexpr std::chrono::seconds kAutoPickWindow{10};
    static constexpr std::chrono::milliseconds kCloseDelay{1200};

    SharePicker(std::unique_ptr<Model> model, std::shared_ptr<MainQueue> main,
                MonotonicClock clock = monotonicNanos);
    ~SharePicker() override;

    // Set once, before the first show.
    void setWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

    // Starts a new showing of `request`.
    void show(const ShareRequest& request) override;
    // A row's click, or the primary device turning up. Refused once the
    // showing has sent, and while an offer is pending to a device that is
    // still listed; the offer to one that has left is withdrawn instead.
    void pick(const DeviceState& device);
    // Any close of the window ends the showing; an offer still waiting or
    // sending is withdrawn.
    void windowClosed();

    const ShareRequest& request() const { return request_; }
    const std::optional<std::string>& sentTo() const { return sentTo_; }
    bool isDone() const { return isDone_; }
    bool isAsking() const { return isAsking_; }
    bool isWatching() const { return watching_; }
    int shown() const { return shown_; }

    // The rows: the paired devices, then the unpaired ones that take
    // PontDrop, each in the given order.
    static std::vector<DeviceState> targets(const std::vector<DeviceState>& devices);
    // The current list from the model; empty once it is gone.
    std::vector<DeviceState> targets() const;
    // The offer a row follows: only the device picked last shows one.
    std::optional<PontDropSend> offerFor(const std::string& deviceId) const;
    // The row's "Stop asking": withdraws the offer to that device.
    void stopAsking(const std::string& deviceId);

  private:
    void followPontDrop(const std::map<std::string, PontDropSend>& sends);
    void pairedConnected(const std::optional<std::string>& id,
                         std::chrono::steady_clock::time_point at);
    void withdraw();
    void closeSoon();
    void unwatch();
    void changed();

    std::unique_ptr<Model> model_;
    std::shared_ptr<MainQueue> main_;
    MonotonicClock clock_;
    std::shared_ptr<Window> window_;

    ShareRequest request_;
    std::optional<std::string> sentTo_;
    int shown_ = 0;
    std::chrono::steady_clock::time_point shownAt_;
    bool isDone_ = false;
    bool isAsking_ = false;
    // The offer id seen for `sentTo_` while asking: its entry vanishing
    // afterwards (withdrawn) ends the asking.
    std::optional<std::string> offerSeen_;
    bool watching_ = false;
    int primaryToken_ = 0;
    int sendsToken_ = 0;
    int devicesToken_ = 0;
    // What the picker's callbacks hold weakly in its place.
    std::shared_ptr<SharePicker*> self_ = std::make_shared<SharePicker*>(this);
};

}  // namespace pontil
