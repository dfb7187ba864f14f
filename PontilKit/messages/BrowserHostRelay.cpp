#include "PontilKit/messages/BrowserHostRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "PontilKit/base/JSONValue.h"
#include "PontilKit/base/LoopbackOwner.h"
#include "PontilKit/base/TextTools.h"
#include "PontilKit/messages/Browser.h"
#include "PontilKit/messages/BrowserEvents.h"
#include "PontilKit/messages/NativeMessageReader.h"
#include "PontilKit/messages/NativeMessaging.h"

namespace pontil {

namespace {

constexpr std::string_view kReplayed[] = {"hello", "media"};
constexpr size_t kAppChunk = 65'536;

// A connection's descriptor, closed when its last holder lets go, so a line
// in flight never lands on a number the system has given out again.
struct RelaySocket {
    explicit RelaySocket(int fd) : fd(fd) {}
    ~RelaySocket() { ::close(fd); }
    RelaySocket(const RelaySocket&) = delete;
    RelaySocket& operator=(const RelaySocket&) = delete;
    const int fd;
};

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// Writes to the browser; a pipe or a socket, whose loss must not raise
// SIGPIPE in a program that did not ignore it.
void writeOutput(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

}  // namespace

struct BrowserHostRelay::State {
    int input;
    int output;
    EndpointSource endpoint;
    std::chrono::duration<double> retryDelay{2.0};
    std::function<void()> launch;

    std::mutex lock;  // socket, latest, stopped
    std::condition_variable wake;
    std::shared_ptr<RelaySocket> socket;
    std::map<std::string, std::string, std::less<>> latest;
    bool stopped = false;

    std::mutex writing;  // one whole frame at a time on `output`

    // Nothing once run() has returned: its caller may then close `output`,
    // and the number may already stand for another file.
    void writeFrame(std::string_view message) {
        auto frame = NativeMessaging::frame(message);
        std::lock_guard guard(writing);
        {
            std::lock_guard state(lock);
            if (stopped) return;
        }
        writeOutput(output, frame);
    }

    void forward(const std::string& message) {
        auto value = JSONValue::decode(message);
        auto* object = value ? value->asObject() : nullptr;
        if (!object) return;
        auto line = BrowserEvents::encode(*object);
        const std::string* type = nullptr;
        if (auto found = object->find("type"); found != object->end())
            type = found->second.asString();
        if (type && *type == "launch") {
            if (launch) launch();
            return;
        }
        std::shared_ptr<RelaySocket> connection;
        {
            std::lock_guard guard(lock);
            if (type)
                for (auto kept : kReplayed)
                    if (*type == kept) latest[std::string(kept)] = line;
            connection = socket;
        }
        if (connection) sendAll(connection->fd, line + "\n");
    }

    // Input ended or broke.
    void readBrowser() {
        NativeMessageReader reader;
        std::string chunk(kAppChunk, '\0');
        for (;;) {
            ssize_t n = ::read(input, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            reader.append(std::string_view(chunk).substr(0, size_t(n)));
            while (auto message = reader.next()) forward(*message);
            if (reader.isBroken()) return;
        }
    }

    std::shared_ptr<RelaySocket> connect() {
        auto target = endpoint ? endpoint() : std::nullopt;
        if (!target) return nullptr;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return nullptr;
        auto connection = std::make_shared<RelaySocket>(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(target->port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int rc;
        do {
            rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) return nullptr;
        if (!loopbackListenerIsOurs(target->port)) return nullptr;
        if (!sendAll(fd, target->helloLine() + "\n")) return nullptr;
        std::vector<std::string> replay;
        {
            std::lock_guard guard(lock);
            for (auto type : kReplayed)
                if (auto found = latest.find(type); found != latest.end())
                    replay.push_back(found->second);
        }
        for (const auto& line : replay)
            if (!sendAll(fd, line + "\n")) return nullptr;
        std::lock_guard guard(lock);
        // The browser side may have ended while this connection was made.
        if (stopped) return nullptr;
        socket = connection;
        return connection;
    }

    void relayApp(const std::shared_ptr<RelaySocket>& connection) {
        std::string buffer;
        size_t scanned = 0;
        std::string chunk(kAppChunk, '\0');
        for (;;) {
            ssize_t n = ::recv(connection->fd, chunk.data(), chunk.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            buffer.append(chunk, 0, size_t(n));
            size_t start = 0;
            for (size_t end; (end = buffer.find('\n', scanned)) != std::string::npos;) {
                size_t length = end - start;
                if (length <= Browser::maxMessage)
                    writeFrame(text::repairedUtf8(std::string_view(buffer).substr(start, length)));
                start = scanned = end + 1;
            }
            buffer.erase(0, start);
            scanned = buffer.size();
            if (buffer.size() > maxPendingLine) break;
        }
        std::lock_guard guard(lock);
        if (socket == connection) socket.reset();
    }

    // Whether the browser side ended; otherwise waits out the pause first.
    bool pauseOrStop() {
        std::unique_lock guard(lock);
        wake.wait_for(guard, retryDelay, [&] { return stopped; });
        return stopped;
    }

    void appLoop() {
        {
            std::lock_guard guard(lock);
            if (stopped) return;
        }
        bool first = true;
        do {
            if (auto connection = connect()) {
                relayApp(connection);
                connection.reset();
                writeFrame(BrowserEvents::closed());
            } else if (first) {
                writeFrame(BrowserEvents::closed());
            }
            first = false;
        } while (!pauseOrStop());
    }
};

BrowserHostRelay::BrowserHostRelay(int input, int output, EndpointSource endpoint)
    : state_(std::make_shared<State>()) {
    state_->input = input;
    state_->output = output;
    state_->endpoint = std::move(endpoint);
}

BrowserHostRelay::~BrowserHostRelay() = default;

void BrowserHostRelay::run() {
    state_->retryDelay = retryDelay;
    state_->launch = launch;
    std::thread([state = state_] { state->appLoop(); }).detach();
    state_->readBrowser();
    {
        std::lock_guard guard(state_->lock);
        state_->stopped = true;
        if (state_->socket) ::shutdown(state_->socket->fd, SHUT_RDWR);
        state_->wake.notify_all();
    }
    // A frame the application side is writing now ends before run() does.
    std::lock_guard frameDone(state_->writing);
}

}  // namespace pontil
