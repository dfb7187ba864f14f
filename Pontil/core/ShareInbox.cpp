#include "Pontil/core/ShareInbox.h"

#include "Pontil/core/AppModel.h"
#include "Pontil/platform/Log.h"

namespace pontil {

ShareInbox::Model ShareInbox::Model::of(const std::shared_ptr<AppModel>& model) {
    std::weak_ptr<AppModel> weak = model;
    Model m;
    m.primaryId = [weak]() -> std::optional<std::string> {
        auto self = weak.lock();
        return self ? *self->primaryId : std::nullopt;
    };
    m.devices = [weak]() -> std::vector<DeviceState> {
        auto self = weak.lock();
        return self ? *self->devices : std::vector<DeviceState>{};
    };
    m.sendFiles = [weak](const std::vector<std::filesystem::path>& files, const std::string& id) {
        if (auto self = weak.lock()) self->sendFiles(files, id);
    };
    m.sendText = [weak](const std::string& text, const std::string& id) {
        if (auto self = weak.lock()) self->sendText(text, id);
    };
    m.pontDrop = [weak](const std::vector<std::filesystem::path>& files,
                        const std::optional<std::string>& text, const std::string& id) {
        if (auto self = weak.lock()) self->pontDrop(files, text, id);
    };
    return m;
}

std::shared_ptr<ShareInbox> ShareInbox::create(std::shared_ptr<MainQueue> main,
                                               std::filesystem::path shares, Model model) {
    return std::shared_ptr<ShareInbox>(
        new ShareInbox(std::move(main), std::move(shares), std::move(model)));
}

ShareInbox::ShareInbox(std::shared_ptr<MainQueue> main, std::filesystem::path shares, Model model)
    : main_(std::move(main)), shares_(std::move(shares)), model_(std::move(model)) {}

ShareInbox::~ShareInbox() = default;

void ShareInbox::setPickerFactory(PickerFactory factory) {
    makePicker_ = std::move(factory);
}

void ShareInbox::open(const std::string& url) {
    auto request = ShareRequest::take(url, shares_);
    if (!request || request->isEmpty()) return;
    Log("share").debug("Hand-over of " + std::to_string(request->files.size()) + " file(s) and " +
                       std::to_string(request->texts.size()) + " text(s)");
    std::weak_ptr<ShareInbox> weak = weak_from_this();
    main_->post([weak, request = std::move(*request)]() mutable {
        if (auto self = weak.lock()) self->look(std::move(request), 1);
    });
}

void ShareInbox::look(ShareRequest request, int attempt) {
    auto id = model_.primaryId ? model_.primaryId() : std::nullopt;
    if (id) return route(request, id);
    // The device may connect meanwhile: look again after a pause, and after
    // the last look's pause give up on finding one.
    std::weak_ptr<ShareInbox> weak = weak_from_this();
    main_->postAfter(pause, [weak, request = std::move(request), attempt]() mutable {
        auto self = weak.lock();
        if (!self) return;
        if (attempt < looks)
            self->look(std::move(request), attempt + 1);
        else
            self->route(request, std::nullopt);
    });
}

void ShareInbox::route(const ShareRequest& request, const std::optional<std::string>& id) {
    if (id) {
        auto devices = model_.devices ? model_.devices() : std::vector<DeviceState>{};
        auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const DeviceState& d) { return d.id == *id; });
        if (it != devices.end() && it->pairState == PairState::paired) {
            Log("share").debug("Hand-over goes to " + it->name);
            return send(request, *it);
        }
        if (it != devices.end()) {
            Log("share").debug("Hand-over offered to " + it->name);
            if (model_.pontDrop) model_.pontDrop(request.files, request.text(), it->id);
            return;
        }
    }
    pick(request);
}

void ShareInbox::pick(const ShareRequest& request) {
    if (!picker_ && makePicker_) picker_ = makePicker_(*this);
    if (!picker_) {
        Log("share").info("No device to share with and no picker; the hand-over is dropped");
        return;
    }
    picker_->show(request);
}

void ShareInbox::send(const ShareRequest& request, const DeviceState& device) {
    if (!request.files.empty() && model_.sendFiles) model_.sendFiles(request.files, device.id);
    if (!model_.sendText) return;
    for (const auto& text : request.texts) model_.sendText(text, device.id);
}

}  // namespace pontil
