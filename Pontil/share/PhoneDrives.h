#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Pontil/platform/DomainManager.h"
#include "Pontil/platform/Log.h"
#include "Pontil/share/FilesPlugin.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/messages/PhoneDriveMessage.h"

namespace pontil {

class EventLoopGroup;
class PhoneDriveBridge;

// Phone storage in the file manager: one domain per paired phone that offers
// its files, the loopback bridge the phone-storage file system asks through,
// each request carried to the phone by the files plugin and its outcome
// turned into the bridge's reply, and a refresh of every connected phone's
// domain every `refresh` (its timer armed once started and a phone is shown).
//
// Threads: show, forget, prune, open, start and the refresh run on the main
// thread, which alone touches `shown`. handle() runs on the drive queue (the
// bridge's own event-loop thread); it reads the registry under the
// registry's lock only and keeps no state, so it needs no lock of its own.
class PhoneDrives : public std::enable_shared_from_this<PhoneDrives> {
  public:
    using Phones = std::vector<std::pair<std::string, std::string>>;  // (id, name)

    struct Options {
        // Where phones show; none: nothing is registered.
        std::shared_ptr<DomainManager> domains;
        // The refresh timer and revealing; none: neither happens.
        std::shared_ptr<MainQueue> main;
        // The phone-files folder: endpoint file, "Uploads", "Downloads".
        std::filesystem::path folder = PhoneDriveMessage::folder();
        std::chrono::milliseconds refresh{60'000};
        // Shows a folder in the file manager (the workspace).
        std::function<void(const std::filesystem::path&)> reveal;
        Log log = Log("drive");
    };

    PhoneDrives(std::shared_ptr<FilesPlugin> files, std::shared_ptr<DeviceRegistry> devices)
        : PhoneDrives(std::move(files), std::move(devices), {}) {}
    PhoneDrives(std::shared_ptr<FilesPlugin> files, std::shared_ptr<DeviceRegistry> devices,
                Options options);
    virtual ~PhoneDrives();

    PhoneDrives(const PhoneDrives&) = delete;
    PhoneDrives& operator=(const PhoneDrives&) = delete;

    const std::shared_ptr<FilesPlugin> files;
    const std::shared_ptr<DeviceRegistry> devices;

    // Makes sure each listed phone has a domain; added once per run.
    virtual void show(const Phones& phones);
    // Removes the phone's domain (on unpair).
    virtual void forget(const std::string& phoneId);
    // Removes every domain whose device id is not kept.
    virtual void prune(const std::set<std::string>& keeping);
    // Starts the bridge and the refresh timer.
    virtual void start();
    // Shows the phone's root in the file manager.
    virtual void open(const std::string& phoneId);

    // Serves one request of the file system: the bridge's handler.
    // `reply` is the bridge's reply function.
    void handle(PhoneDriveMessage::Request request,
                std::function<void(PhoneDriveMessage::Reply)> reply);

    // Main thread.
    const std::set<std::string>& shownIds() const { return shown_; }
    // The bridge, once started.
    std::shared_ptr<PhoneDriveBridge> bridge() const { return bridge_; }

    // A staged upload's file when it lies directly in `uploads`, itself a
    // real folder, and is a regular file rather than a link; else nothing.
    // `file` may spell the folder otherwise than `uploads` does (the held
    // name of a checked folder); the answer is the file found in `uploads`.
    static std::optional<std::filesystem::path> staged(const std::string& file,
                                                       const std::filesystem::path& uploads);

  private:
    void signal(const std::string& id);
    void signalConnected();
    void armRefresh();
    void scheduleRefresh();
    void remove(const std::string& id);
    static PhoneDriveMessage::Reply replyFor(const FilesPlugin::Outcome& outcome,
                                             const std::optional<std::filesystem::path>& saved);

    const Options options_;
    // Declared before the bridge: the loop outlives it and every reply.
    std::shared_ptr<EventLoopGroup> loop_;
    std::shared_ptr<PhoneDriveBridge> bridge_;
    std::set<std::string> shown_;
    bool started_ = false;
    bool refreshing_ = false;
    TimerHandle timer_;
};

}  // namespace pontil
