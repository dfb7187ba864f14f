#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Pontil/core/DeviceState.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/WorkerPool.h"

namespace pontil {

class AppModel;

// Why an intent failed, with the text the user sees. The texts name the
// device by its own kind ("computer", "tablet", "TV") when the intent named
// one of another kind than a phone.
struct IntentError {
    enum class Kind { noPhone, noBattery, fileSystem };
    static constexpr std::string_view noPhoneMessage = "No paired phone is connected to Pontil.";
    static constexpr std::string_view noBatteryMessage =
        "The phone hasn't reported its battery yet.";

    Kind kind = Kind::noPhone;
    std::string message;

    static IntentError noPhone(std::optional<DeviceType> type = std::nullopt);
    static IntentError noBattery(std::optional<DeviceType> type = std::nullopt);
    friend bool operator==(const IntentError& a, const IntentError& b) { return a.kind == b.kind; }
};

// The actions scripts and the desktop ask of the running application: ring,
// send the clipboard, a text or files, mirror, read the battery, each on a
// phone given by id or, when none is given, the primary device; and the
// paired devices a script may name. Every intent resolves the phone first
// and fails with noPhone unless it is connected and paired.
//
// Main thread only. sendFiles copies pathless data on the worker pool and
// completes on the main thread, unless the intents are gone by then.
class AppIntents {
  public:
    // A device a script may name.
    struct Entity {
        std::string id;
        std::string name;
        friend bool operator==(const Entity&, const Entity&) = default;
    };
    // What the intents use of the application model.
    struct Model {
        std::function<std::vector<DeviceState>()> devices;
        std::function<std::optional<std::string>()> primaryId;
        std::function<void(const std::string& id)> ring;
        std::function<void(const std::string& id)> sendClipboard;
        std::function<void(const std::string& id)> mirror;
        std::function<void(const std::string& text, const std::string& id)> sendText;
        std::function<void(const std::vector<std::filesystem::path>&, const std::string& id)>
            sendFiles;
    };
    // File data without a path: a name and a readable descriptor, which the
    // intents own and close.
    struct PathlessFile {
        std::string name;
        int fd = -1;
    };
    using Phone = std::optional<std::string>;
    using Outcome = std::optional<IntentError>;

    // The model's operations, holding it weakly: a gone model has no phone.
    static Model of(const std::shared_ptr<AppModel>& model);

    // `temporary` is the application's private temporary folder; copies go
    // to "Pontil Shortcuts" inside it, one new folder per run.
    AppIntents(Model model, std::shared_ptr<MainQueue> main, WorkerPool* workers,
               std::filesystem::path temporary);

    // The connected, paired devices in device-list order, of any type.
    std::vector<Entity> paired() const;
    // Those of paired() among `ids`, in device-list order.
    std::vector<Entity> entities(const std::vector<std::string>& ids) const;
    // The given or primary device's id when it is connected and paired.
    std::variant<std::string, IntentError> phoneId(const Phone& phone) const;

    Outcome ring(const Phone& phone) const;
    Outcome sendClipboard(const Phone& phone) const;
    Outcome sendText(const std::string& text, const Phone& phone) const;
    Outcome mirror(const Phone& phone) const;
    std::variant<int64_t, IntentError> battery(const Phone& phone) const;
    // Sends `paths` as they are, then a copy of each pathless file, once
    // every copy is written; `done` runs once on the main thread.
    void sendFiles(std::vector<std::filesystem::path> paths, std::vector<PathlessFile> data,
                   const Phone& phone, std::function<void(Outcome)> done) const;

    // The name a pathless file is copied under: the safe form of `name`, or
    // a new UUID when it is empty, "." or "..".
    static std::string copyName(std::string_view name);
    // The folder all runs' copies go under.
    std::filesystem::path copiesFolder() const { return temporary_ / "Pontil Shortcuts"; }

  private:
    Outcome act(const Phone& phone, const std::function<void(const std::string&)>& action) const;

    std::shared_ptr<const Model> model_;
    std::shared_ptr<MainQueue> main_;
    WorkerPool* workers_;
    std::filesystem::path temporary_;
};

}  // namespace pontil
