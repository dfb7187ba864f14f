#include "Pontil/comms/CallPanelController.h"

#include <algorithm>

namespace pontil {

CallPanelController::CallPanelController(std::shared_ptr<Host> host,
                                         std::shared_ptr<MainQueue> main)
    : host_(std::move(host)), main_(std::move(main)) {}

CallPanelController::~CallPanelController() {
    // The queue outlives us: the fades end here, not in a job that would
    // find us gone.
    for (auto& [panel, timer] : leaving_) {
        timer.cancel();
        host_->close(panel);
    }
}

CallPanelController::Point CallPanelController::placeIn(const std::optional<Rect>& workArea) {
    if (!workArea) return {};
    return {workArea->x + workArea->width - kWidth - 16, workArea->y + 12};
}

void CallPanelController::show() {
    if (panel_) {
        host_->front(*panel_);
        return;
    }
    panel_ = host_->open(placeIn(host_->workArea()));
}

void CallPanelController::hide() {
    if (!panel_) return;
    int leaving = *panel_;
    panel_.reset();
    host_->fadeOut(leaving);
    auto timer = main_->postAfter(kFade, [this, leaving] {
        std::erase_if(leaving_, [&](const auto& entry) { return entry.first == leaving; });
        host_->close(leaving);
    });
    leaving_.emplace_back(leaving, timer);
}

}  // namespace pontil
