#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Pontil/core/Request.h"
#include "Pontil/core/RequestWindow.h"

namespace pontil {

// Decides which pending request the floating request window shows, one at a
// time, and remembers the requests the user closed without answering so
// they do not pop up again while they stay pending. A request keeps the
// window while it is pending, so a newer one never replaces it. The window
// itself is behind `Host`. Main thread only.
class RequestWindowController : public RequestWindow {
  public:
    // The window the controller drives.
    class Host {
      public:
        virtual ~Host() = default;
        // Shows the request in front (making the window on first use);
        // false when it cannot, such as when the model has gone.
        virtual bool show(const Request& request) = 0;
        // Closes the window; never the user's dismissal.
        virtual void close() = 0;
        virtual bool visible() const = 0;
        // Called when the user closes the window without answering.
        virtual void setClosedByUser(std::function<void()> closed) = 0;
    };

    static std::shared_ptr<RequestWindowController> create(std::shared_ptr<Host> host);

    // The pending requests in the model's order: every pairing request, then
    // every PontDrop ask.
    void update(const std::vector<Request>& requests) override;
    // The user's close: the shown request counts as dismissed.
    void closedByUser();

    const std::optional<Request>& shown() const { return shown_; }
    const std::vector<Request>& dismissed() const { return dismissed_; }

  private:
    explicit RequestWindowController(std::shared_ptr<Host> host) : host_(std::move(host)) {}
    void close();

    std::shared_ptr<Host> host_;
    std::optional<Request> shown_;
    // Only requests that are still pending.
    std::vector<Request> dismissed_;
};

}  // namespace pontil
