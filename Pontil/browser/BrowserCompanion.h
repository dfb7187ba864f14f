#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/browser/BrowserBridge.h"
#include "Pontil/share/SharePlugin.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/link/DeviceRegistry.h"
#include "PontilKit/messages/BrowserMedia.h"
#include "PontilKit/messages/BrowserState.h"
#include "PontilKit/messages/MediaPlayer.h"

namespace pontil {

// The application's handler for the browser extensions: it owns the bridge
// and the browsers' media players, greets every admitted host program with
// the current state, carries out the requests (shares, calls, texts, play
// on a TV, hello, media), answers a request that carries an id with one
// result on its own connection, broadcasts the state whenever it changed,
// and passes a phone's command for a browser's player on to that browser.
//
// Shares: a link or a text leaves at once as one packet; a file is sent
// through the share plugin (recent entry, resumable for a day); a web
// address is downloaded first into a private folder of its own, then sent
// the same way.
//
// Threads: requests, greetings, refresh() and the four application
// callbacks run on the main thread; a closed connection's players are
// forgotten on the bridge's queue, then `mediaChanged` runs there. File
// sends and downloads run on the worker pool and answer from there.
// control() and the media store from any thread.
class BrowserCompanion : public std::enable_shared_from_this<BrowserCompanion> {
  public:
    struct Options {
        std::shared_ptr<MainQueue> main;
        WorkerPool* workers = &WorkerPool::shared();
        // The private temporary folder; downloads land in "Pontil From
        // browser" inside it.
        std::filesystem::path temporary = systemTemporary();
        BrowserBridge::Options bridge;
        // Downloads: the largest body kept, the time to connect, and the
        // slowest rate tolerated for `lowSpeedTime` before giving up.
        int64_t maxDownload = int64_t{4} << 30;
        std::chrono::seconds connectTimeout{30};
        long lowSpeedBytes = 1;
        std::chrono::seconds lowSpeedTime{60};
    };

    // The system's temporary folder; /tmp when $TMPDIR names no folder.
    static std::filesystem::path systemTemporary();

    BrowserCompanion(std::shared_ptr<DeviceRegistry> devices, std::shared_ptr<SharePlugin> share);
    BrowserCompanion(std::shared_ptr<DeviceRegistry> devices, std::shared_ptr<SharePlugin> share,
                     Options options);
    virtual ~BrowserCompanion();

    const std::shared_ptr<BrowserMedia> media = std::make_shared<BrowserMedia>();
    // After a browser's players were replaced or forgotten; set before the
    // bridge starts. Main thread or the bridge's queue.
    std::function<void()> mediaChanged;
    // The four questions the companion asks, all on the main thread: the
    // state to send, the phone a request acts on (by id, or the default),
    // a call to place (number, phone), and a web address to play on a TV
    // (TV id, address, title, MIME type), answering whether it plays.
    std::function<BrowserState()> state;
    std::function<std::shared_ptr<Device>(const std::optional<std::string>&)> phone;
    std::function<void(const std::string&, const std::optional<std::string>&)> dial;
    std::function<bool(const std::string&, const std::string&, const std::string&,
                       const std::optional<std::string>&)>
        playOnTv;
    std::shared_ptr<BrowserBridge> bridge;
    const std::shared_ptr<DeviceRegistry> devices;
    const std::shared_ptr<SharePlugin> share;
    // "Pontil From browser" in the private temporary folder.
    const std::filesystem::path downloads;

    // Sends the browsers the current state when it changed. Main thread.
    virtual void refresh();
    // True when the request names a browser's player: the command then goes
    // to that browser while it is connected. Any thread.
    bool control(const MediaRequest& request);

  private:
    // What the bridge's callbacks reach while the companion exists.
    struct Anchor {
        std::mutex lock;
        BrowserCompanion* owner = nullptr;
    };

    void connected(const std::shared_ptr<BrowserConnection>& connection);
    void handle(const BrowserRequest& request, const std::shared_ptr<BrowserConnection>& from);
    void send(const BrowserShare& share, const std::string& deviceId, const BrowserRequest& request,
              const std::shared_ptr<BrowserConnection>& from);
    void fetch(const std::string& url, const std::optional<std::string>& name,
               const std::shared_ptr<Device>& to, const BrowserRequest& request,
               const std::shared_ptr<BrowserConnection>& from);
    static void answer(const BrowserRequest& request, BrowserConnection& to, bool ok,
                       const char* error);

    const Options options_;
    const std::shared_ptr<Anchor> anchor_ = std::make_shared<Anchor>();
    // Main thread.
    std::optional<std::string> lastState_;
};

}  // namespace pontil
