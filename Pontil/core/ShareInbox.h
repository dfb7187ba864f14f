#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/core/DeviceState.h"
#include "Pontil/share/SharePicking.h"
#include "Pontil/share/ShareRequest.h"
#include "PontilKit/base/MainQueue.h"

namespace pontil {

class AppModel;

// Where "pontil" URLs that name no action go: the "send to" command's
// hand-overs. Takes the record and delivers it without asking when it can:
// to the focused device when it is paired, as a PontDrop offer when it is
// not, and through the picker window when no device turns up within 3 s
// (six looks, 0.5 s apart on the main queue's clock).
//
// Main thread only; every hand-over is one chain of main-queue jobs that
// holds the inbox weakly. The inbox holds the model weakly through `Model`.
class ShareInbox : public std::enable_shared_from_this<ShareInbox> {
  public:
    // What the inbox uses of the application model.
    struct Model {
        std::function<std::optional<std::string>()> primaryId;
        std::function<std::vector<DeviceState>()> devices;
        std::function<void(const std::vector<std::filesystem::path>&, const std::string& id)>
            sendFiles;
        std::function<void(const std::string& text, const std::string& id)> sendText;
        std::function<void(const std::vector<std::filesystem::path>&,
                           const std::optional<std::string>& text, const std::string& id)>
            pontDrop;

        // The application model's members, held weakly.
        static Model of(const std::shared_ptr<AppModel>& model);
    };

    // Makes the picker on first use; it is kept for every later hand-over.
    // The inbox owns it and outlives it.
    using PickerFactory = std::function<std::unique_ptr<SharePicking>(ShareInbox& inbox)>;

    static constexpr int looks = 6;
    static constexpr std::chrono::milliseconds pause{500};

    // `shares` is the folder the records are written to.
    static std::shared_ptr<ShareInbox> create(std::shared_ptr<MainQueue> main,
                                              std::filesystem::path shares, Model model);
    virtual ~ShareInbox();

    // Without a factory a hand-over that needs the picker is logged and
    // dropped.
    void setPickerFactory(PickerFactory factory);

    // Takes the record `url` names and starts delivering it; returns at once.
    virtual void open(const std::string& url);

    // Delivers to a paired device: all files in one sendFiles, then one
    // sendText per text, in order. The picker calls it too.
    void send(const ShareRequest& request, const DeviceState& device);

  protected:
    ShareInbox(std::shared_ptr<MainQueue> main, std::filesystem::path shares, Model model);

  private:
    void look(ShareRequest request, int attempt);
    void route(const ShareRequest& request, const std::optional<std::string>& id);
    void pick(const ShareRequest& request);

    std::shared_ptr<MainQueue> main_;
    std::filesystem::path shares_;
    Model model_;
    PickerFactory makePicker_;
    std::unique_ptr<SharePicking> picker_;
};

}  // namespace pontil
