#include "PontilKit/link/LanLink.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <future>
#include <mutex>
#include <unordered_map>

#include "PontilKit/link/DeviceTlsContext.h"
#include "PontilKit/link/DiscoveryHandler.h"
#include "PontilKit/link/LanLinkCore.h"
#include "PontilKit/link/LinkConnection.h"

namespace pontil {

namespace {

// The largest UDP payload over IPv4: an identity datagram is never cut.
constexpr size_t kMaxDatagram = 65507;

// Waits after failed accepts, doubling from the first to the last.
constexpr std::chrono::milliseconds kFirstAcceptBackoff{100};
constexpr std::chrono::milliseconds kLastAcceptBackoff{1000};

// Runs `work` on `loop` and waits for it, or runs it at once when already
// there.
void runOn(asio::io_context& loop, const std::function<void()>& work) {
    if (loop.get_executor().running_in_this_thread()) {
        work();
        return;
    }
    std::promise<void> done;
    asio::post(loop, [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// A UDP socket that may send broadcasts, bound to a port the kernel picks.
struct BroadcastSocket {
    int fd = -1;
    uint16_t port = 0;
    BroadcastSocket() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        int on = 1;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        socklen_t length = sizeof any;
        if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        port = ntohs(any.sin_port);
    }
    ~BroadcastSocket() {
        if (fd >= 0) ::close(fd);
    }
    BroadcastSocket(const BroadcastSocket&) = delete;
    BroadcastSocket& operator=(const BroadcastSocket&) = delete;
};

// Our own broadcasts come back to the discovery socket as the kernel's local
// copies; they carry nothing for us, and dropping them in the kernel keeps an
// idle program from waking for them. Only a local copy (never a packet that
// came in from the network) sent from the broadcast socket's port is dropped:
// no other local socket can hold that port while ours does.
void dropOwnBroadcasts(int discoveryFd, uint16_t ownPort) {
    sock_filter code[] = {
        // The packet's type: PACKET_LOOPBACK for a local copy.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, uint32_t(SKF_AD_OFF + SKF_AD_PKTTYPE)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_LOOPBACK, 0, 3),
        // A UDP socket's filter sees the packet from its UDP header on.
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ownPort, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffu),
    };
    sock_fprog program{uint16_t(std::size(code)), code};
    // Without the filter our copies are read and ignored as before.
    (void)::setsockopt(discoveryFd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

}  // namespace

struct LanLinkCore::Sockets {
    std::mutex lock;  // guards the pointers (start and stop run on callers' threads)
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor;
    std::shared_ptr<BroadcastSocket> broadcaster;
    struct Discovery {
        explicit Discovery(asio::io_context& loop) : socket(loop) {}
        asio::ip::udp::socket socket;
        asio::ip::udp::endpoint sender;
        std::vector<char> buffer = std::vector<char>(kMaxDatagram);
    };
    std::shared_ptr<Discovery> discovery;
};

// The connects under way by device and address, so that a connect asked for
// while one to the same place is being set up, or has just opened its link,
// joins it: two connections opened from one side at once may be filed by the
// two sides in different orders, each closing the other's keeper, and leave
// no link at all.
// Connects to other addresses of a device stay their own (a nearby answer's
// addresses are all tried).
struct LanLinkCore::Connects {
    struct Entry {
        std::weak_ptr<Connect> connect;
        const Connect* raw = nullptr;  // to tell whose entry it is once expired
    };
    std::mutex lock;
    std::unordered_map<std::string, Entry> byPlace;

    static std::string place(const DeviceIdentity& peer, const std::string& host) {
        return peer.deviceId + '\n' + host + '\n' +
               (peer.tcpPort ? std::to_string(*peer.tcpPort) : std::string());
    }
    void forget(const std::string& place, const Connect* connect) {
        std::lock_guard guard(lock);
        auto found = byPlace.find(place);
        if (found != byPlace.end() && found->second.raw == connect) byPlace.erase(found);
    }
};

class LanLinkCore::Connect {
  public:
    Connect(std::shared_ptr<Connects> table, std::string place, ConnectAttempts::Ticket ticket)
        : table_(std::move(table)), place_(std::move(place)), ticket_(std::move(ticket)) {}
    ~Connect() { table_->forget(place_, this); }
    Connect(const Connect&) = delete;
    Connect& operator=(const Connect&) = delete;

    // `completion` hears the outcome; when it is known already, at once on
    // `loop`, never inside the caller's call.
    void join(LanLink::ConnectCompletion completion, asio::io_context& loop) {
        std::optional<Result<void>> known;
        {
            std::lock_guard guard(lock_);
            if (!outcome_) {
                waiting_.push_back(std::move(completion));
                return;
            }
            known = outcome_;
        }
        asio::post(loop, [completion = std::move(completion), known = std::move(*known)] {
            completion(known);
        });
    }

    // Once, on the connect's loop thread.
    void report(Result<void> outcome) {
        // A failed connect has ended: the next one starts afresh.
        if (!outcome) table_->forget(place_, this);
        std::vector<LanLink::ConnectCompletion> waiting;
        {
            std::lock_guard guard(lock_);
            outcome_ = outcome;
            waiting.swap(waiting_);
        }
        for (auto& completion : waiting) completion(outcome);
    }

  private:
    const std::shared_ptr<Connects> table_;
    const std::string place_;
    const ConnectAttempts::Ticket ticket_;
    std::mutex lock_;
    std::optional<Result<void>> outcome_;
    std::vector<LanLink::ConnectCompletion> waiting_;
};

std::shared_ptr<LanLink> LanLink::create(IdentityProvider identityProvider,
                                         std::shared_ptr<const DeviceCertificate> certificate,
                                         std::shared_ptr<TrustStore> trustStore,
                                         IsConnected isConnected, OnLink onLink, Options options) {
    std::shared_ptr<LanLink> link(new LanLink());
    link->core_ = std::make_shared<LanLinkCore>(
        link->group_, std::move(identityProvider), std::move(certificate), std::move(trustStore),
        std::move(isConnected), std::move(onLink), std::move(options));
    return link;
}

LanLink::~LanLink() {
    core_->stop();
}

void LanLink::start() {
    core_->start();
}
void LanLink::stop() {
    core_->stop();
}
std::optional<uint16_t> LanLink::tcpPort() const {
    return core_->tcpPort();
}
std::optional<uint16_t> LanLink::discoveryPort() const {
    return core_->discoveryPort();
}
LanLink::BroadcastResult LanLink::broadcastIdentity(const std::optional<std::string>& host) {
    return core_->broadcastIdentity(host);
}
void LanLink::connect(const DeviceIdentity& peer, const std::string& host,
                      ConnectCompletion completion) {
    core_->connect(peer, host, std::move(completion));
}
bool LanLink::handleAnnouncement(const DeviceIdentity& identity, const std::string& host) {
    return core_->handleAnnouncement(identity, host);
}
DeviceIdentity LanLink::ownIdentity() const {
    return core_->ownIdentity();
}
void LanLink::checkCertificate(std::span<const uint8_t> certificateDER,
                               std::string_view deviceId) const {
    core_->checkCertificate(certificateDER, deviceId);
}

LanLinkCore::LanLinkCore(EventLoopGroup& group, LanLink::IdentityProvider identityProvider,
                         std::shared_ptr<const DeviceCertificate> certificate,
                         std::shared_ptr<TrustStore> trustStore, LanLink::IsConnected isConnected,
                         LanLink::OnLink onLink, LanLinkOptions options)
    : group_(group),
      identityProvider_(std::move(identityProvider)),
      certificate_(std::move(certificate)),
      trustStore_(std::move(trustStore)),
      isConnected_(std::move(isConnected)),
      onLink_(std::move(onLink)),
      options_(std::move(options)),
      sockets_(std::make_shared<Sockets>()),
      attempts_(ConnectAttempts::create(options_.announcements, options_.steadyClock)),
      connects_(std::make_shared<Connects>()),
      pending_(std::make_shared<PendingConnections>(options_.maxPendingPerAddress,
                                                    options_.maxPendingTotal)) {
    if (!options_.clock) options_.clock = [] { return std::chrono::system_clock::now(); };
    serverContext_ = makeDeviceTlsContext(asio::ssl::context::tls_server, *certificate_);
    clientContext_ = makeDeviceTlsContext(asio::ssl::context::tls_client, *certificate_);
}

void LanLinkCore::start() {
    stop();  // a second start replaces the sockets of the first
    asio::io_context& acceptLoop = group_.loop(0);
    asio::io_context& discoveryLoop = group_.loop(group_.size() > 1 ? 1 : 0);

    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(acceptLoop);
    asio::error_code last = asio::error::address_in_use;
    bool bound = false;
    for (uint32_t port = options_.tcpPorts.lower; port <= options_.tcpPorts.upper; ++port) {
        asio::error_code ec, ignored;
        acceptor->open(asio::ip::tcp::v4(), ec);
        if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor->bind({asio::ip::address_v4::any(), uint16_t(port)}, ec);
        if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) {
            bound = true;
            break;
        }
        last = ec;
        acceptor->close(ignored);
    }
    if (!bound) throw ProtocolError(last.message());

    auto discovery = std::make_shared<Sockets::Discovery>(discoveryLoop);
    {
        asio::error_code ec, ignored;
        discovery->socket.open(asio::ip::udp::v4(), ec);
        if (!ec) discovery->socket.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) discovery->socket.bind({asio::ip::address_v4::any(), options_.udpPort}, ec);
        if (ec) {
            // No discovery socket: peers still find us through our own
            // broadcasts, and connect() still works.
            discovery->socket.close(ignored);
            discovery.reset();
        }
    }
    auto broadcaster = std::make_shared<BroadcastSocket>();
    if (broadcaster->fd < 0) broadcaster.reset();  // each broadcast opens its own
    if (discovery && broadcaster)
        dropOwnBroadcasts(discovery->socket.native_handle(), broadcaster->port);

    asio::error_code ignored;
    tcpPort_ = acceptor->local_endpoint(ignored).port();
    udpPortBound_ = discovery ? discovery->socket.local_endpoint(ignored).port() : -1;
    {
        std::lock_guard guard(sockets_->lock);
        sockets_->acceptor = acceptor;
        sockets_->discovery = discovery;
        sockets_->broadcaster = broadcaster;
    }
    runOn(acceptLoop, [this] { acceptNext(); });
    if (discovery) runOn(discoveryLoop, [this] { receiveNext(); });
}

void LanLinkCore::stop() {
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor;
    std::shared_ptr<LanLinkCore::Sockets::Discovery> discovery;
    {
        std::lock_guard guard(sockets_->lock);
        acceptor = std::move(sockets_->acceptor);
        discovery = std::move(sockets_->discovery);
        sockets_->broadcaster.reset();
    }
    tcpPort_ = -1;
    udpPortBound_ = -1;
    asio::error_code ignored;
    if (acceptor) runOn(group_.loop(0), [&] { acceptor->close(ignored); });
    if (discovery)
        runOn(group_.loop(group_.size() > 1 ? 1 : 0), [&] { discovery->socket.close(ignored); });
}

// Accepts on the listener's loop, then moves each connection to the next
// loop of the group, where it stays.
void LanLinkCore::acceptNext() {
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor;
    {
        std::lock_guard guard(sockets_->lock);
        acceptor = sockets_->acceptor;
    }
    if (!acceptor || !acceptor->is_open()) return;
    std::weak_ptr<LanLinkCore> weak = weak_from_this();
    acceptor->async_accept(
        [weak, acceptor](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
            auto self = weak.lock();
            if (!self) return;
            if (ec) {
                // The waiting connection stays queued, so accepting again at
                // once would fail again at once.
                self->acceptLater(acceptor);
                return;
            }
            self->acceptBackoff_ = {};
            self->adoptAccepted(std::move(socket));
            self->acceptNext();
        });
}

void LanLinkCore::acceptLater(std::shared_ptr<asio::ip::tcp::acceptor> acceptor) {
    acceptBackoff_ = std::clamp(acceptBackoff_ * 2, kFirstAcceptBackoff, kLastAcceptBackoff);
    auto timer = std::make_shared<asio::steady_timer>(group_.loop(0), acceptBackoff_);
    std::weak_ptr<LanLinkCore> weak = weak_from_this();
    timer->async_wait([weak, timer, acceptor](const asio::error_code& ec) {
        if (ec || !acceptor->is_open()) return;
        if (auto self = weak.lock()) self->acceptNext();
    });
}

void LanLinkCore::adoptAccepted(asio::ip::tcp::socket socket) {
    asio::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec) return;  // gone already
    auto slot = pending_->admit(remote.address().to_string());
    if (!slot) return;  // over a cap: the socket closes here
    asio::io_context& loop = group_.next();
    auto fd = socket.release(ec);
    if (ec) return;
    asio::ip::tcp::socket moved(loop);
    moved.assign(asio::ip::tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return;
    }
    LinkConnection::accepted(loopsAlive(), std::move(moved), weak_from_this(), clientContext(),
                             options_.setupTimeout, std::move(slot));
}

void LanLinkCore::receiveNext() {
    std::shared_ptr<LanLinkCore::Sockets::Discovery> discovery;
    {
        std::lock_guard guard(sockets_->lock);
        discovery = sockets_->discovery;
    }
    if (!discovery || !discovery->socket.is_open()) return;
    std::weak_ptr<LanLinkCore> weak = weak_from_this();
    discovery->socket.async_receive_from(
        asio::buffer(discovery->buffer), discovery->sender,
        [weak, discovery](const asio::error_code& ec, size_t n) {
            if (ec == asio::error::operation_aborted || !discovery->socket.is_open()) return;
            if (!ec) {
                const auto& address = discovery->sender.address();
                std::string host = address.is_v4() ? address.to_v4().to_string() : std::string();
                DiscoveryHandler(weak).channelRead(std::string_view(discovery->buffer.data(), n),
                                                   host);
            }
            if (auto self = weak.lock()) self->receiveNext();
        });
}

std::optional<uint16_t> LanLinkCore::tcpPort() const {
    int32_t port = tcpPort_.load();
    return port < 0 ? std::nullopt : std::optional<uint16_t>(uint16_t(port));
}

std::optional<uint16_t> LanLinkCore::discoveryPort() const {
    int32_t port = udpPortBound_.load();
    return port < 0 ? std::nullopt : std::optional<uint16_t>(uint16_t(port));
}

DeviceIdentity LanLinkCore::ownIdentity() const {
    DeviceIdentity identity = identityProvider_();
    identity.tcpPort = tcpPort();
    return identity;
}

LanLink::BroadcastResult LanLinkCore::broadcastIdentity(const std::optional<std::string>& host) {
    std::string line;
    try {
        line = ownIdentity().announcement().serialize();
    } catch (const std::exception&) {
        return LanLink::BroadcastResult::failed;
    }
    std::shared_ptr<BroadcastSocket> socket;
    {
        std::lock_guard guard(sockets_->lock);
        socket = sockets_->broadcaster;
    }
    if (!socket) socket = std::make_shared<BroadcastSocket>();  // not started
    if (socket->fd < 0) return LanLink::BroadcastResult::failed;
    std::vector<std::string> targets =
        host ? std::vector<std::string>{*host} : LanLink::broadcastAddresses();
    bool sent = false, blocked = false;
    for (const auto& target : targets) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(options_.udpPort);
        if (::inet_pton(AF_INET, target.c_str(), &address.sin_addr) != 1) continue;  // EINVAL
        ssize_t n = ::sendto(socket->fd, line.data(), line.size(), 0,
                             reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (n == ssize_t(line.size())) {
            sent = true;
        } else if (n < 0 && errno == EHOSTUNREACH) {
            blocked = true;
        }
    }
    if (sent) return LanLink::BroadcastResult::sent;
    return blocked ? LanLink::BroadcastResult::blocked : LanLink::BroadcastResult::failed;
}

std::vector<std::string> LanLink::broadcastAddresses(const std::vector<Interface>& interfaces) {
    std::vector<std::string> out{"255.255.255.255"};
    for (const auto& i : interfaces) {
        if (!(i.flags & IFF_UP) || !(i.flags & IFF_BROADCAST) || (i.flags & IFF_LOOPBACK)) continue;
        if (!i.address || !i.netmask) continue;
        in_addr directed{};
        directed.s_addr = i.address->s_addr | ~i.netmask->s_addr;
        char text[INET_ADDRSTRLEN];
        if (!::inet_ntop(AF_INET, &directed, text, sizeof text)) continue;
        if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
    }
    return out;
}

std::vector<std::string> LanLink::broadcastAddresses() {
    std::vector<Interface> interfaces;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
            Interface entry;
            entry.flags = i->ifa_flags;
            entry.address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
            if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET)
                entry.netmask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr;
            interfaces.push_back(entry);
        }
        ::freeifaddrs(list);
    }
    return broadcastAddresses(interfaces);
}

bool LanLinkCore::handleAnnouncement(const DeviceIdentity& identity, const std::string& host) {
    if (identity.deviceId == identityProvider_().deviceId) return false;
    if (isConnected_ && isConnected_(identity.deviceId)) return false;
    std::shared_ptr<Connect> connect;
    {
        // Filed under the same lock that connect() looks under, so a connect
        // asked for at once finds this one.
        std::lock_guard guard(connects_->lock);
        auto attempt = attempts_->admitAnnounced(identity.deviceId);
        if (!attempt) return false;
        auto place = Connects::place(identity, host);
        connect = std::make_shared<Connect>(connects_, place, std::move(attempt));
        connects_->byPlace[place] = {connect, connect.get()};
    }
    startConnect(identity, host, connect,
                 [connect](Result<void> outcome) { connect->report(std::move(outcome)); });
    return true;
}

void LanLinkCore::connect(const DeviceIdentity& peer, const std::string& host,
                          LanLink::ConnectCompletion completion) {
    if (!completion) completion = [](Result<void>) {};
    std::shared_ptr<Connect> connect;
    bool joined = false;
    {
        std::lock_guard guard(connects_->lock);
        auto place = Connects::place(peer, host);
        auto& entry = connects_->byPlace[place];
        connect = entry.connect.lock();
        joined = connect != nullptr;
        if (!joined) {
            connect = std::make_shared<Connect>(connects_, std::move(place),
                                                attempts_->track(peer.deviceId));
            entry = {connect, connect.get()};
        }
    }
    connect->join(std::move(completion), group_.next());
    if (joined) return;
    startConnect(peer, host, connect,
                 [connect](Result<void> outcome) { connect->report(std::move(outcome)); });
}

// The attempt stays with the connection until it has failed, or while its
// link is open up to DeviceLink::raceWindow after the hand-over. Even an
// early failure is reported from a loop thread, so the completion never runs
// inside the caller's call.
void LanLinkCore::startConnect(const DeviceIdentity& peer, const std::string& host,
                               ConnectAttempts::Ticket attempt,
                               LanLink::ConnectCompletion completion) {
    if (!completion) completion = [](Result<void>) {};
    asio::io_context& loop = group_.next();
    auto fail = [&](ProtocolError error) {
        asio::post(loop, [completion = std::move(completion), error = std::move(error)] {
            completion(Unexpected(error));
        });
    };
    if (!peer.tcpPort) return fail(ProtocolError("peer did not send tcpPort"));
    asio::error_code ec;
    auto address = asio::ip::make_address_v4(host, ec);
    if (ec) return fail(ProtocolError(ec.message()));
    asio::ip::tcp::endpoint endpoint(address, *peer.tcpPort);
    asio::post(loop, [&loop, endpoint, peer, host, weak = weak_from_this(),
                      context = serverContext_, timeout = options_.connectTimeout,
                      completion = std::move(completion), attempt = std::move(attempt)]() mutable {
        // Only a live LanLink starts a connection.
        auto self = weak.lock();
        if (!self) {
            completion(Unexpected(ProtocolError("link is gone")));
            return;
        }
        LinkConnection::open(self->loopsAlive(), loop, endpoint, peer, host, weak,
                             std::move(context), timeout, std::move(completion),
                             std::move(attempt));
    });
}

void LanLinkCore::checkCertificate(std::span<const uint8_t> certificateDER,
                                   std::string_view deviceId) const {
    auto commonName = DeviceCertificate::commonName(certificateDER);
    if (!commonName || *commonName != deviceId)
        throw ProtocolError("certificate does not match device id");
    auto stored = trustStore_->certificate(deviceId);
    if (!stored) return;  // unpaired devices may connect; pairing happens on the link
    if (!std::equal(stored->begin(), stored->end(), certificateDER.begin(), certificateDER.end()))
        throw ProtocolError("certificate changed for a paired device");
}

void LanLinkCore::secureIncoming(const std::shared_ptr<LinkConnection>& connection,
                                 const DeviceIdentity& plainIdentity) {
    connection->startTLSClient(plainIdentity, weak_from_this());
}

void LanLinkCore::deliver(std::shared_ptr<DeviceLink> link) const {
    if (onLink_) onLink_(std::move(link));
}

}  // namespace pontil
