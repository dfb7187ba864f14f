#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/platform/Log.h"
#include "PontilKit/messages/PhoneDriveMessage.h"

namespace pontil {

// The application's loopback server for the phone-storage file system: it
// listens on 127.0.0.1 on a port the system picks, publishes port and token
// in the endpoint file, and serves one request per connection: one line in,
// the token checked, the handler's reply as one line out, then closed. It
// knows nothing of phones; it only frames, admits and hands over.
//
// Bad input (no decodable request, a wrong token, too long, the peer gone
// first) closes the connection without a reply. Admission is guarded: a
// connection must finish its line within the admission timeout, and
// connections over the cap, or from another user's program, are closed as
// soon as they are accepted (those never count against the cap).
//
// Threads: everything the listener and the connections do runs on one strand
// of `loop`, the drive queue. Set the handler once, before start(); start()
// may be called from any thread. The handler runs on the strand; its reply
// function may be called from any thread, at most once (later calls are
// ignored). `loop` outlives the bridge and every reply function.
class PhoneDriveBridge : public std::enable_shared_from_this<PhoneDriveBridge> {
  public:
    using ReplyFunction = std::function<void(PhoneDriveMessage::Reply)>;
    using Handler = std::function<void(PhoneDriveMessage::Request, ReplyFunction)>;

    struct Options {
        // Where the endpoint file goes.
        std::filesystem::path folder = PhoneDriveMessage::folder();
        // Time a connection has to send its whole request line.
        std::chrono::milliseconds admissionTimeout = std::chrono::seconds(10);
        size_t maxConnections = 64;
        Log log = Log("drive");
    };

    static std::shared_ptr<PhoneDriveBridge> create(asio::io_context& loop, Options options);
    static std::shared_ptr<PhoneDriveBridge> create(asio::io_context& loop) {
        return create(loop, Options());
    }
    ~PhoneDriveBridge();

    PhoneDriveBridge(const PhoneDriveBridge&) = delete;
    PhoneDriveBridge& operator=(const PhoneDriveBridge&) = delete;

    // Once, before start(); without one every request is answered "offline".
    void setHandler(Handler handler);
    // Listens and publishes the endpoint; does nothing once listening. A
    // listener that could not be made is tried again by the next call.
    void start();

    const std::string& token() const { return token_; }
    // The listener's address once it listens.
    std::optional<asio::ip::tcp::endpoint> listeningOn() const;

  private:
    class Connection;
    using Strand = asio::strand<asio::io_context::executor_type>;

    PhoneDriveBridge(asio::io_context& loop, Options options);

    void listen();
    void publish(uint16_t port);
    void acceptNext();
    void acceptLater();
    void admit(asio::ip::tcp::socket socket);
    void answer(const std::shared_ptr<Connection>& connection, const std::string& line);

    Strand strand_;
    const Options options_;
    const std::string token_;
    Handler handler_;
    // Strand only.
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor_;
    std::chrono::milliseconds acceptBackoff_{0};
    // Shared with the connections, which may end on any thread.
    std::shared_ptr<std::atomic<size_t>> open_ = std::make_shared<std::atomic<size_t>>(0);

    mutable std::mutex lock_;
    std::optional<asio::ip::tcp::endpoint> listeningOn_;
};

}  // namespace pontil
