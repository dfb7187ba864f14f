#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/platform/Log.h"
#include "PontilKit/messages/BrowserEndpoint.h"
#include "PontilKit/messages/BrowserRequest.h"

namespace pontil {

class EventLoopGroup;

// One host program's connection to the bridge, from its acceptance on.
// `key` names it for good (a new upper-case UUID); `browserName` is
// "Browser" until the browser says hello.
//
// Threads: `send` from any thread; the lines go out in the order of the
// calls. `browserName` only under `lock`. The bridge keeps the socket's
// loop alive as long as a connection exists, so one may be let go anywhere.
class BrowserConnection {
  public:
    struct Channel;

    BrowserConnection(std::string key, std::shared_ptr<Channel> channel);
    ~BrowserConnection();
    BrowserConnection(const BrowserConnection&) = delete;
    BrowserConnection& operator=(const BrowserConnection&) = delete;

    const std::string key;
    std::mutex lock;
    std::string browserName = "Browser";

    // One line, without its line end; a broken connection drops it.
    void send(const std::string& line);

    Channel& channel() const { return *channel_; }

  private:
    std::shared_ptr<Channel> channel_;
};

// The application's loopback server for the browser host programs: it
// listens on 127.0.0.1 on a port the system picks, names the port and this
// launch's token in the browser endpoint file, admits a connection whose
// first line is the token line, then hands each request line on and sends
// event lines to one connection or to all admitted ones.
//
// An unadmitted connection is held to a deadline and a small buffer, and
// the number of open connections is capped, so no local program can hold
// the bridge's memory or its descriptors; an admitted one may keep up to
// `maxLine` bytes without a line end. A connection from another user's
// program is closed as it is accepted, so it never counts against the cap.
//
// Threads: the listener, every connection and the three callbacks run on
// one strand of the bridge's own one-thread loop, the browser queue; set
// the callbacks before start(). start() once, on the main thread;
// broadcast() and openConnections() from any thread. `lock_` guards the
// open list and is never held while calling out or sending.
class BrowserBridge : public std::enable_shared_from_this<BrowserBridge> {
  public:
    static constexpr size_t maxLine = 4'194'304;

    struct Options {
        // Where the endpoint file goes; the data folder's rule when empty.
        std::filesystem::path endpointFile;
        // Time a connection has to send its token line.
        std::chrono::milliseconds admissionTimeout = std::chrono::seconds(10);
        // The most bytes an unadmitted connection may keep without a line
        // end; the token line is 44.
        size_t maxTokenLine = 1024;
        size_t maxConnections = 64;
        Log log = Log("browser");
    };

    BrowserBridge();
    explicit BrowserBridge(Options options);
    virtual ~BrowserBridge();
    BrowserBridge(const BrowserBridge&) = delete;
    BrowserBridge& operator=(const BrowserBridge&) = delete;

    std::function<void(const std::shared_ptr<BrowserConnection>&)> onConnected;
    std::function<void(const std::shared_ptr<BrowserConnection>&, const BrowserRequest&)> onRequest;
    std::function<void(const std::shared_ptr<BrowserConnection>&)> onClosed;

    const std::string token;

    // Listens and publishes the endpoint; does nothing while a listener
    // exists.
    virtual void start();
    // Sends the line to every admitted connection, in admission order.
    virtual void broadcast(const std::string& line);
    // The admitted connections still open, in admission order.
    std::vector<std::shared_ptr<BrowserConnection>> openConnections() const;
    // The listening port once listening.
    std::optional<uint16_t> port() const;

  private:
    struct Listener;
    friend struct Listener;

    void listen();
    void acceptNext();
    void accept(std::shared_ptr<BrowserConnection> connection);
    void read(const std::shared_ptr<BrowserConnection>& connection);
    // Handles every complete line; false once the connection is cut.
    bool takeLines(const std::shared_ptr<BrowserConnection>& connection);
    void closed(const std::shared_ptr<BrowserConnection>& connection);

    const Options options_;
    // Made by start(); declared before the listener, which it outlives.
    std::shared_ptr<EventLoopGroup> loop_;
    std::shared_ptr<Listener> listener_;

    mutable std::mutex lock_;
    std::vector<std::shared_ptr<BrowserConnection>> open_;
    std::optional<uint16_t> port_;
};

}  // namespace pontil
