#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/Clock.h"
#include "PontilKit/base/EventLoopGroup.h"
#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/Result.h"
#include "PontilKit/link/ConnectAttempts.h"
#include "PontilKit/link/DeviceCertificate.h"
#include "PontilKit/link/DeviceIdentity.h"
#include "PontilKit/link/DeviceLink.h"
#include "PontilKit/link/TrustStore.h"

namespace pontil {

// What a LanLink binds to and how long it waits; the defaults are the
// protocol's, but for the announcement limits, which are this device's own.
struct LanLinkOptions {
    uint16_t udpPort = pontil::udpPort;  // 0: any free port
    PortRange tcpPorts = tcpPortRange;
    std::chrono::milliseconds connectTimeout{5000};
    // Everything before a link is up (plain identity line, TLS handshake,
    // identity inside TLS) must finish this long after the TCP connection
    // was accepted or made; the connection is closed otherwise.
    std::chrono::milliseconds setupTimeout{10000};
    // Accepted connections not yet up, from one peer address and in all;
    // one more is closed at once, unless the total is full and its address
    // holds less than its share of it (the total over the addresses holding
    // places): then the oldest pending connection of the address holding
    // the most is closed instead.
    size_t maxPendingPerAddress = 8;
    size_t maxPendingTotal = 256;
    // For DeviceLink::openedAt; the system clock when unset.
    WallClock clock;
    // What heard announcements may start.
    AnnouncementLimits announcements;
    // For the announcement back-off and rate limit; the steady clock when unset.
    ConnectAttempts::Clock steadyClock;
};

// Everything the connections of a LanLink reach; internal (LanLinkCore.h).
class LanLinkCore;

// The device protocol's transport on the local network (IPv4): announces
// this device by UDP broadcast, hears other announcements, opens and accepts
// TCP connections, runs the plain identity exchange and TLS with
// certificates on both sides, checks the peer's certificate, and hands every
// connection that passed to its owner as a DeviceLink.
//
// The LanLink owns the two event-loop threads; everything the connections
// reach lives in a LanLinkCore they share, so the threads are only ever
// stopped from the owner's side. The last reference may go on one of its own
// loop threads (inside onLink, for instance): the threads are then joined by
// the ThreadReaper once that handler returns.
class LanLink {
  public:
    using IdentityProvider = std::function<DeviceIdentity()>;
    using IsConnected = std::function<bool(const std::string& deviceId)>;
    using OnLink = std::function<void(std::shared_ptr<DeviceLink>)>;
    // The outcome of one connect: success, or why it failed.
    using ConnectCompletion = std::function<void(Result<void>)>;
    using Options = LanLinkOptions;

    enum class BroadcastResult { sent, blocked, failed };

    // One interface as the system lists it, for choosing broadcast targets.
    struct Interface {
        unsigned flags = 0;  // IFF_*
        std::optional<in_addr> address;
        std::optional<in_addr> netmask;
    };

    // The callbacks run on the event-loop threads and on callers' threads at
    // once; they must be thread-safe and must not block. `onLink` runs on
    // the link's thread before any further data of it is read: set the
    // link's onPacket and onClosed there. Throws ProtocolError when a TLS
    // context cannot be built.
    static std::shared_ptr<LanLink> create(IdentityProvider identityProvider,
                                           std::shared_ptr<const DeviceCertificate> certificate,
                                           std::shared_ptr<TrustStore> trustStore,
                                           IsConnected isConnected, OnLink onLink,
                                           Options options = {});
    // Closes the listener and the UDP socket, then stops the event loops;
    // connections still open end with them.
    ~LanLink();

    LanLink(const LanLink&) = delete;
    LanLink& operator=(const LanLink&) = delete;

    // Binds the listener (the first free port of the range, lowest first) and
    // the UDP socket; blocks until both are bound. Throws ProtocolError
    // with the last bind error's text when no TCP port is free; the UDP socket is
    // then not opened. A UDP bind failure is ignored. Not on a loop thread.
    void start();
    // Closes the listener and the UDP socket; open links keep running.
    void stop();
    std::optional<uint16_t> tcpPort() const;
    // The bound discovery port, or nothing when the UDP socket is closed.
    std::optional<uint16_t> discoveryPort() const;

    // Sends this device's announcement to `host`, or to every broadcast
    // address, on the UDP port. Synchronous, on the caller's thread.
    BroadcastResult broadcastIdentity(const std::optional<std::string>& host = std::nullopt);
    // Opens TCP to the peer's announced port and starts the set-up.
    // `completion` runs once on a loop thread, never inside this call: with
    // success once the set-up has started, or with "peer did not send
    // tcpPort", a bad host's error, or the connect error (the system's
    // "timed out" text after the time-out); what happens after the TLS set-up
    // started is not reported here. It does not run when the LanLink goes
    // first. Announcements for the peer are ignored until it has ended.
    // While a connect to the same device, host and port is being set up
    // (asked for, or started by an announcement) this one joins it: no
    // second connection, and `completion` gets that connect's outcome.
    void connect(const DeviceIdentity& peer, const std::string& host,
                 ConnectCompletion completion = {});
    // A received announcement: connects to `host` (the datagram's sender)
    // unless it is our own, the device is connected already, a connect to it
    // is under way (including one `connect` started) or within its back-off,
    // or the announcement limits say no. Answers whether a connect was
    // started.
    bool handleAnnouncement(const DeviceIdentity& identity, const std::string& host);

    // This device's identity with the listener's port filled in.
    DeviceIdentity ownIdentity() const;
    // Throws ProtocolError "certificate does not match device id" or
    // "certificate changed for a paired device".
    void checkCertificate(std::span<const uint8_t> certificateDER, std::string_view deviceId) const;

    // "255.255.255.255", then the directed broadcast address of every
    // interface that is up, broadcast-capable and not loopback.
    static std::vector<std::string> broadcastAddresses();
    static std::vector<std::string> broadcastAddresses(const std::vector<Interface>& interfaces);

  private:
    LanLink() = default;

    // Declared first, destroyed last: the loops outlive everything below.
    EventLoopGroup group_{2};
    std::shared_ptr<LanLinkCore> core_;
};

}  // namespace pontil
