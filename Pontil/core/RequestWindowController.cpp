#include "Pontil/core/RequestWindowController.h"

#include <algorithm>

namespace pontil {

namespace {

bool contains(const std::vector<Request>& list, const Request& request) {
    return std::find(list.begin(), list.end(), request) != list.end();
}

}  // namespace

std::shared_ptr<RequestWindowController> RequestWindowController::create(
    std::shared_ptr<Host> host) {
    std::shared_ptr<RequestWindowController> controller(
        new RequestWindowController(std::move(host)));
    std::weak_ptr<RequestWindowController> weak = controller;
    controller->host_->setClosedByUser([weak] {
        if (auto self = weak.lock()) self->closedByUser();
    });
    return controller;
}

void RequestWindowController::update(const std::vector<Request>& requests) {
    // An answered, withdrawn or expired request is forgotten, so the same
    // request asked again shows again.
    std::erase_if(dismissed_, [&](const Request& r) { return !contains(requests, r); });
    if (requests.empty()) return close();

    std::optional<Request> chosen;
    if (shown_ && contains(requests, *shown_)) {
        chosen = shown_;
    } else {
        for (const Request& r : requests)
            if (!contains(dismissed_, r)) {
                chosen = r;
                break;
            }
    }
    if (!chosen) return close();
    // Already in front: leave it, without bringing it forward again.
    if (shown_ == chosen && host_->visible()) return;
    if (host_->show(*chosen)) shown_ = chosen;
}

void RequestWindowController::closedByUser() {
    if (shown_ && !contains(dismissed_, *shown_)) dismissed_.push_back(*shown_);
    shown_.reset();
}

void RequestWindowController::close() {
    shown_.reset();
    host_->close();
}

}  // namespace pontil
