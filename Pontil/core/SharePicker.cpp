#include "Pontil/core/SharePicker.h"

#include <algorithm>

#include "Pontil/core/AppModel.h"

namespace pontil {

namespace {

class AppPickerModel : public SharePicker::Model {
  public:
    AppPickerModel(std::weak_ptr<AppModel> model,
                   std::function<void(const ShareRequest&, const DeviceState&)> deliver)
        : model_(std::move(model)), deliver_(std::move(deliver)) {}

    Published<std::optional<std::string>>* primaryId() override {
        auto m = model_.lock();
        return m ? &m->primaryId : nullptr;
    }
    Published<std::map<std::string, PontDropSend>>* pontDropSends() override {
        auto m = model_.lock();
        return m ? &m->pontDropSends : nullptr;
    }
    Published<std::vector<DeviceState>>* devices() override {
        auto m = model_.lock();
        return m ? &m->devices : nullptr;
    }
    bool pontDrop(const std::vector<std::filesystem::path>& files,
                  const std::optional<std::string>& text, const std::string& deviceId) override {
        auto m = model_.lock();
        if (!m || !m->components().connected->device(deviceId)) return false;
        m->pontDrop(files, text, deviceId);
        return true;
    }
    void cancelPontDrop(const std::string& deviceId) override {
        if (auto m = model_.lock()) m->cancelPontDrop(deviceId);
    }
    void send(const ShareRequest& request, const DeviceState& device) override {
        if (deliver_) deliver_(request, device);
    }

  private:
    std::weak_ptr<AppModel> model_;
    std::function<void(const ShareRequest&, const DeviceState&)> deliver_;
};

bool stillGoing(PontDropSend::Stage stage) {
    return stage == PontDropSend::Stage::waiting || stage == PontDropSend::Stage::sending;
}

}  // namespace

std::unique_ptr<SharePicker::Model> SharePicker::Model::of(
    const std::shared_ptr<AppModel>& model,
    std::function<void(const ShareRequest&, const DeviceState&)> deliver) {
    return std::make_unique<AppPickerModel>(model, std::move(deliver));
}

SharePicker::SharePicker(std::unique_ptr<Model> model, std::shared_ptr<MainQueue> main,
                         MonotonicClock clock)
    : model_(std::move(model)), main_(std::move(main)), clock_(std::move(clock)) {
    shownAt_ = clock_();
}

SharePicker::~SharePicker() {
    unwatch();
}

void SharePicker::show(const ShareRequest& request) {
    auto* primary = model_->primaryId();
    auto* sends = model_->pontDropSends();
    auto* devices = model_->devices();
    if (!primary || !sends || !devices) return;
    withdraw();
    request_ = request;
    sentTo_.reset();
    isDone_ = false;
    offerSeen_.reset();
    ++shown_;
    shownAt_ = clock_();

    unwatch();
    std::weak_ptr<SharePicker*> weak = self_;
    sendsToken_ = sends->observe([weak](const std::map<std::string, PontDropSend>& value) {
        if (auto self = weak.lock()) (*self)->followPontDrop(value);
    });
    // The model assigns the primary id before the device list within one
    // publish: the pick waits for the rest of that publish, so it finds a
    // device that has just connected.
    primaryToken_ = primary->observe([weak](const std::optional<std::string>& id) {
        auto self = weak.lock();
        if (!self) return;
        auto at = (*self)->clock_();
        (*self)->main_->post([weak, id, at] {
            if (auto again = weak.lock()) (*again)->pairedConnected(id, at);
        });
    });
    // Devices coming and going while the window is open are listed as they
    // come; only the automatic pick keeps to its first seconds.
    devicesToken_ = devices->observe([weak](const std::vector<DeviceState>&) {
        if (auto self = weak.lock()) (*self)->changed();
    });
    watching_ = true;
    followPontDrop(**sends);
    pairedConnected(**primary, shownAt_);
    if (window_) window_->present();
    changed();
}

void SharePicker::pick(const DeviceState& device) {
    if (isDone_) return;
    if (isAsking_) {
        // The device being asked has left the list: nothing shows its offer
        // any more, and it could hold every other row for a minute. Picking
        // another device withdraws it.
        const auto shown = targets();
        const bool stillListed =
            std::any_of(shown.begin(), shown.end(), [&](const auto& d) { return d.id == sentTo_; });
        if (stillListed) return;
        withdraw();
    }
    sentTo_ = device.id;
    offerSeen_.reset();
    if (device.pairState == PairState::paired) {
        model_->send(request_, device);
        isDone_ = true;
        changed();
        closeSoon();
        return;
    }
    isAsking_ = true;
    changed();
    // A device gone by now starts nothing, and nothing would ever end the
    // asking: the user may pick again at once.
    if (!model_->pontDrop(request_.files, request_.text(), device.id)) {
        isAsking_ = false;
        changed();
    }
}

void SharePicker::followPontDrop(const std::map<std::string, PontDropSend>& sends) {
    if (!isAsking_ || !sentTo_) {
        changed();
        return;
    }
    auto entry = sends.find(*sentTo_);
    if (entry == sends.end()) {
        // Withdrawn (the row's Stop asking) after the offer showed: it ended
        // without an end stage.
        if (offerSeen_) {
            isAsking_ = false;
            offerSeen_.reset();
        }
        changed();
        return;
    }
    offerSeen_ = entry->second.id;
    if (stillGoing(entry->second.stage)) {
        changed();
        return;
    }
    isAsking_ = false;
    if (entry->second.stage == PontDropSend::Stage::sent) {
        isDone_ = true;
        closeSoon();
    }
    changed();
}

void SharePicker::pairedConnected(const std::optional<std::string>& id,
                                  std::chrono::steady_clock::time_point at) {
    if (!id || sentTo_ || !watching_) return;
    if (at - shownAt_ >= kAutoPickWindow) return;
    auto* devices = model_->devices();
    if (!devices) return;
    for (const auto& device : **devices) {
        if (device.id != *id) continue;
        pick(device);
        return;
    }
}

void SharePicker::withdraw() {
    if (isAsking_ && sentTo_) model_->cancelPontDrop(*sentTo_);
    isAsking_ = false;
}

void SharePicker::stopAsking(const std::string& deviceId) {
    model_->cancelPontDrop(deviceId);
}

void SharePicker::closeSoon() {
    const int showing = shown_;
    std::weak_ptr<SharePicker*> weak = self_;
    main_->postAfter(kCloseDelay, [weak, showing] {
        auto self = weak.lock();
        if (!self || (*self)->shown_ != showing) return;
        if ((*self)->window_) (*self)->window_->close();
    });
}

void SharePicker::windowClosed() {
    withdraw();
    unwatch();
    sentTo_.reset();
    changed();
}

void SharePicker::unwatch() {
    if (!watching_) return;
    watching_ = false;
    if (auto* primary = model_->primaryId()) primary->unobserve(primaryToken_);
    if (auto* sends = model_->pontDropSends()) sends->unobserve(sendsToken_);
    if (auto* devices = model_->devices()) devices->unobserve(devicesToken_);
}

void SharePicker::changed() {
    if (window_) window_->changed();
}

std::vector<DeviceState> SharePicker::targets(const std::vector<DeviceState>& devices) {
    std::vector<DeviceState> out;
    for (const auto& d : devices)
        if (d.pairState == PairState::paired) out.push_back(d);
    for (const auto& d : devices)
        if (d.pairState == PairState::notPaired && d.canPontDrop) out.push_back(d);
    return out;
}

std::vector<DeviceState> SharePicker::targets() const {
    auto* devices = model_->devices();
    return devices ? targets(**devices) : std::vector<DeviceState>{};
}

std::optional<PontDropSend> SharePicker::offerFor(const std::string& deviceId) const {
    if (sentTo_ != deviceId) return std::nullopt;
    auto* sends = model_->pontDropSends();
    if (!sends) return std::nullopt;
    auto entry = (*sends)->find(deviceId);
    if (entry == (*sends)->end()) return std::nullopt;
    return entry->second;
}

}  // namespace pontil
