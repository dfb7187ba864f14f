#pragma once

// Internal to the kit: only its sources include this header. It carries the
// Asio types the LAN link's connections work with, which the public
// LanLink.h keeps out of the application's headers.

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "PontilKit/link/LanLink.h"
#include "PontilKit/link/PendingConnections.h"

namespace asio::ssl {
class context;
}

namespace pontil {

class LinkConnection;

// What the connection handlers of a LanLink reach: its callbacks, TLS
// contexts, trust store and sockets, but not its threads. Shared by the
// LanLink and its connections; its methods run on callers' and loop threads
// as LanLink's do (see there), the sockets under their own lock.
class LanLinkCore : public std::enable_shared_from_this<LanLinkCore> {
  public:
    LanLinkCore(EventLoopGroup& group, LanLink::IdentityProvider identityProvider,
                std::shared_ptr<const DeviceCertificate> certificate,
                std::shared_ptr<TrustStore> trustStore, LanLink::IsConnected isConnected,
                LanLink::OnLink onLink, LanLinkOptions options);

    void start();
    void stop();
    std::optional<uint16_t> tcpPort() const;
    std::optional<uint16_t> discoveryPort() const;
    LanLink::BroadcastResult broadcastIdentity(const std::optional<std::string>& host);
    void connect(const DeviceIdentity& peer, const std::string& host,
                 LanLink::ConnectCompletion completion);
    bool handleAnnouncement(const DeviceIdentity& identity, const std::string& host);
    DeviceIdentity ownIdentity() const;
    void checkCertificate(std::span<const uint8_t> certificateDER, std::string_view deviceId) const;
    void secureIncoming(const std::shared_ptr<LinkConnection>& connection,
                        const DeviceIdentity& plainIdentity);
    void deliver(std::shared_ptr<DeviceLink> link) const;
    std::chrono::system_clock::time_point now() const { return options_.clock(); }
    std::chrono::milliseconds setupTimeout() const { return options_.setupTimeout; }
    // Shared with the connections, which may outlive this core.
    const std::shared_ptr<asio::ssl::context>& clientContext() const { return clientContext_; }
    // Held by every connection: its loop outlives it.
    std::shared_ptr<void> loopsAlive() const { return group_.keepAlive(); }

  private:
    struct Sockets;
    class Connect;
    struct Connects;
    void acceptNext();
    void acceptLater(std::shared_ptr<asio::ip::tcp::acceptor> acceptor);
    void adoptAccepted(asio::ip::tcp::socket socket);
    void receiveNext();
    void startConnect(const DeviceIdentity& peer, const std::string& host,
                      ConnectAttempts::Ticket attempt, LanLink::ConnectCompletion completion);

    EventLoopGroup& group_;
    LanLink::IdentityProvider identityProvider_;
    std::shared_ptr<const DeviceCertificate> certificate_;
    std::shared_ptr<TrustStore> trustStore_;
    LanLink::IsConnected isConnected_;
    LanLink::OnLink onLink_;
    LanLinkOptions options_;
    std::shared_ptr<asio::ssl::context> serverContext_;
    std::shared_ptr<asio::ssl::context> clientContext_;
    std::shared_ptr<Sockets> sockets_;
    std::shared_ptr<ConnectAttempts> attempts_;
    // The connect under way to each device, which a later connect joins.
    std::shared_ptr<Connects> connects_;
    std::shared_ptr<PendingConnections> pending_;
    // After an accept error (out of descriptors, say), the next accept waits
    // this long instead of failing again at once. Listener's loop only.
    std::chrono::milliseconds acceptBackoff_{0};
    std::atomic<int32_t> tcpPort_{-1};
    std::atomic<int32_t> udpPortBound_{-1};
};

}  // namespace pontil
