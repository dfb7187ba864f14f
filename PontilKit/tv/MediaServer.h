#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/tv/MediaSource.h"

namespace pontil {

// A small HTTP/1.1 file server that lets a TV fetch what this computer
// shares with it: GET and HEAD, single byte ranges (so the TV can seek),
// the DLNA headers renderers expect, one answer per connection.
//
// Only shared items are served, each under its own random token (122 bits,
// upper-case UUID text, compared in constant time, never logged), and only
// to the host it was shared for: any other peer gets the same 404 as an
// unknown token. A TV that fetches from a second address of its own is
// refused too. A host nothing is shared with gets that 404 at once, before
// its request is read, and is not counted. Connections are capped per host
// an item is shared with, so no other host can keep the TV out; past its
// cap a connection is closed unanswered. A request head must arrive whole
// within one deadline. A connection's place is free again as soon as its
// answer's last byte has gone out, so a client that comes straight back
// finds it.
//
// Threads: a small fixed pool of event loops (Options::threads) serves every
// connection; none is started per connection. share(), clear() and close()
// may be called from any thread while connections are served; one mutex
// guards the shared items. close(), and so the destructor, ends every
// connection and waits for the loops: call it from anywhere but a
// MediaSource or onRequest callback.
class MediaServer {
  public:
    struct Options {
        // Dotted IPv4; every interface by default, since TVs are elsewhere.
        std::string listenAddress = "0.0.0.0";
        // Time a connection has to send its whole request head.
        std::chrono::milliseconds headDeadline = std::chrono::seconds(15);
        // Connections at once from one host an item is shared with.
        size_t maxConnections = 32;
        // Event loops; each serves many connections at once.
        size_t threads = 2;
        // Told of every request that parsed: its method and Range header. It
        // runs on a loop's thread and never sees the path, so the
        // token stays out of whatever it records.
        std::function<void(std::string_view method, std::optional<std::string_view> range)>
            onRequest;
    };

    // Listens on a port the system picks. Throws ProtocolError "no socket
    // for the media server" or "the media server couldn't open a port".
    explicit MediaServer(Options options);
    MediaServer() : MediaServer(Options()) {}
    ~MediaServer();

    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    uint16_t port() const { return port_; }

    // Serves `source` to `tvHost` (dotted IPv4) until clear() or close(), and
    // gives its address: http://<our address facing the TV>:<port>/<token>/
    // <name, percent-encoded>. Throws ProtocolError "no network leads to "
    // and the host when it isn't a dotted IPv4 address no route leads to;
    // nothing is shared then.
    std::string share(std::shared_ptr<const MediaSource> source, const std::string& tvHost);
    // Forgets every shared item; answers already under way run to their end.
    void clear();
    // Forgets every item, stops listening and ends every connection. Safe to
    // call more than once.
    void close();

    // This computer's dotted IPv4 address that traffic to `host` would leave
    // from; nothing for a name, an IPv6 address or no route.
    static std::optional<std::string> localAddressFacing(const std::string& host);
    // 122 random bits as an upper-case version-4 UUID; throws ProtocolError
    // when the system's generator fails.
    static std::string makeToken();
    // The path-safe form of a file name for the last address segment.
    static std::string encodeName(std::string_view name);

  private:
    struct State;

    std::shared_ptr<State> state_;
    uint16_t port_ = 0;
};

}  // namespace pontil
