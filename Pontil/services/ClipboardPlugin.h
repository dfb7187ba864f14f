#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/platform/MimeTypes.h"
#include "Pontil/platform/Pasteboard.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/Clipboard.h"

namespace pontil {

// Keeps this computer's clipboard in step with the paired devices both ways:
// a copy here goes to every paired device within about a second (text as a
// packet, files and pictures with their bytes as payloads); a device's text,
// file or picture is put on the clipboard. A newly paired device gets the
// current text.
//
// Threads: the clipboard, the change count already dealt with and the watch
// live on the main thread (`current`, `send`, `startWatching`, `place`, and
// every hop of `onPacket`/`onPaired` lands there). Packets arrive on link
// threads, where only a received file is created and its transfer started;
// offers run on the worker pool; `onSync` is called on the main thread.
class ClipboardPlugin : public Plugin, public std::enable_shared_from_this<ClipboardPlugin> {
  public:
    using Clock = std::chrono::system_clock;
    static constexpr std::chrono::milliseconds kWatchInterval{1000};

    // What the plugin reaches outside itself.
    struct Surroundings {
        std::shared_ptr<MainQueue> main;
        // None: the clipboard is never read, watched or written.
        std::shared_ptr<Pasteboard> pasteboard;
        // What a sent file's extension is declared as; none: every file goes
        // as "application/octet-stream".
        std::shared_ptr<const MimeTypes> types;
        WorkerPool* workers = &WorkerPool::shared();
        // Where received files land, each in a new folder of its own.
        std::filesystem::path received;
        // The private temporary folder copied pictures are written to.
        std::filesystem::path temporary;
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
    };

    explicit ClipboardPlugin(std::shared_ptr<DeviceRegistry> devices)
        : devices(std::move(devices)) {}
    const std::shared_ptr<DeviceRegistry> devices;

    // Takes the surroundings before the link starts (main thread); what the
    // clipboard holds now counts as seen, so it is never sent by the watch.
    void place(Surroundings surroundings);

    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;
    // Offers the device the clipboard's current text.
    void onPaired(const std::shared_ptr<Device>& device) override;

    // After every sync either way, on the main thread.
    std::function<void()> onSync;

    // What the clipboard holds: files, a text or a picture (PNG bytes).
    struct Contents {
        std::vector<std::filesystem::path> files;
        std::optional<std::string> text;
        std::optional<std::vector<uint8_t>> picture;
    };
    // This computer's clipboard; none when it holds nothing to send.
    virtual std::optional<Contents> current();
    // Sends the contents to the devices (files and pictures on the worker
    // pool); whether something was started.
    virtual bool send(const Contents& contents,
                      const std::vector<std::shared_ptr<Device>>& devices);
    // Watches the clipboard's change count: at each change where the
    // clipboard tells of them, else by a repeating one-second look.
    virtual void startWatching();

    // "Copied image " + the moment in the local zone + ".png".
    static std::string pictureName(Clock::time_point moment);

  private:
    void lookAgainLater();
    void check();
    void receive(const ClipboardFile& file, const NetworkPacket& packet,
                 const std::shared_ptr<Device>& from);
    void paste(const std::filesystem::path& file, const std::string& mimeType);
    void offer(const std::filesystem::path& file, const std::shared_ptr<Device>& to) const;
    void synced();

    Surroundings surroundings_;
    int64_t lastChangeCount_ = 0;
    TimerHandle timer_;
};

}  // namespace pontil
