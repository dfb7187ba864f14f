#pragma once

// Peers for the TV searches, all on the TV's side of a NamespacePair: a Cast
// receiver's mDNS responder (multicast-dns under Node), an SSDP answerer on a
// thread of the test serving descriptions from a TestHttpServer, and real
// gmediarender renderers; and a search run from our side.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/tv/TvFinder.h"
#include "tests/kit/DlnaRendererSupport.h"
#include "tests/kit/NodePeer.h"
#include "tests/kit/TestHttpServer.h"
#include "tests/support/Needs.h"
#include "tests/support/TestFiles.h"

namespace pontil::kit_test {

// Polls `ready` until it holds or `limit` has passed.
inline bool waitUntil(const std::function<bool()>& ready, std::chrono::seconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

inline size_t countLines(const std::string& text, const std::string& start) {
    size_t count = 0;
    for (auto line : text::splitDroppingEmpty(text, '\n')) count += line.starts_with(start);
    return count;
}

// One Cast receiver as the responder announces it.
struct CastTvRecord {
    std::string instance;  // the service instance label
    std::string id;
    std::string fn;  // the name shown
    int port = 8009;
    std::string address = tvAddress;
};

// What the responder sends for one question: the named extra datagrams
// ("empty", "junk", "short"), then the answer.
struct CastAnswer {
    std::vector<std::string> before;
    std::vector<CastTvRecord> tvs;
};

// A Cast receivers' mDNS responder: multicast-dns under Node, in the TV's
// namespace, answering each question at the asker's own port.
class CastResponder {
  public:
    CastResponder(const NamespacePair& ns, const std::vector<CastAnswer>& answers)
        : log_(folder_ / "responder.log") {
        std::string config = std::string("{\"interface\":\"") + tvAddress + "\",\"answers\":[";
        for (size_t i = 0; i < answers.size(); ++i) {
            config += std::string(i ? "," : "") + "{\"before\":[";
            for (size_t j = 0; j < answers[i].before.size(); ++j)
                config += std::string(j ? "," : "") + "\"" + answers[i].before[j] + "\"";
            config += "],\"tvs\":[";
            for (size_t j = 0; j < answers[i].tvs.size(); ++j) {
                const auto& tv = answers[i].tvs[j];
                config += std::string(j ? "," : "") + "{\"instance\":\"" + tv.instance +
                          "\",\"id\":\"" + tv.id + "\",\"fn\":\"" + tv.fn +
                          "\",\"port\":" + std::to_string(tv.port) + ",\"address\":\"" +
                          tv.address + "\"}";
            }
            config += "]}";
        }
        config += "]}";
        pid_ = spawn(
            {"ip", "netns", "exec", ns.tv, "env", std::string("NODE_PATH=") + PONTIL_NODE_PEERS,
             "node", std::string(PONTIL_NODE_SCRIPTS) + "/cast_responder.js", config},
            log_.string());
    }
    ~CastResponder() { endProcess(pid_); }
    CastResponder(const CastResponder&) = delete;
    CastResponder& operator=(const CastResponder&) = delete;

    bool waitReady() {
        return pid_ > 0 && waitUntil([this] { return countLines(log(), "ready") > 0; });
    }
    size_t questions() const { return countLines(log(), "query "); }
    std::string log() const { return test::readFile(log_); }

  private:
    test::TempFolder folder_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

// An SSDP 200 answer naming `location`.
inline std::string ssdpAnswer(const std::string& location, const std::string& target,
                              const std::string& udn = "uuid:answerer") {
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: " + location +
           "\r\nSERVER: Linux/6.1 UPnP/1.0 answerer/1.0\r\nST: " + target + "\r\nUSN: " + udn +
           "::" + target + "\r\n\r\n";
}

// A renderer's device description with AVTransport at /av on its own host.
inline std::string rendererDescription(const std::string& udn, const std::string& name) {
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
           "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><UDN>" +
           udn + "</UDN><friendlyName>" + name +
           "</friendlyName><serviceList><service><serviceType>"
           "urn:schemas-upnp-org:service:AVTransport:1</serviceType><controlURL>/av</controlURL>"
           "</service></serviceList></device></root>";
}

// Answers the M-SEARCH datagrams that reach the TV's side from a thread of
// the test moved into that namespace, and serves descriptions from a
// TestHttpServer there. `answer` gives the datagrams sent back to the asker,
// in order, for the description server's base ("http://10.213.7.1:port")
// and the search target.
class SsdpAnswerer {
  public:
    using Answer =
        std::function<std::vector<std::string>(const std::string& base, const std::string& target)>;
    using Pages = std::map<std::string, TestHttpServer::Response>;

    SsdpAnswerer(const NamespacePair& ns, Pages pages, Answer answer)
        : pages_(std::move(pages)), answer_(std::move(answer)) {
        thread_ = std::thread([this, &ns] { serve(ns); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }
    ~SsdpAnswerer() {
        stopping_ = true;
        thread_.join();
    }
    SsdpAnswerer(const SsdpAnswerer&) = delete;
    SsdpAnswerer& operator=(const SsdpAnswerer&) = delete;

    // Empty when it listens; else why not.
    std::string why() const {
        std::lock_guard lock(mutex_);
        return why_;
    }
    std::string base() const {
        std::lock_guard lock(mutex_);
        return base_;
    }
    // The ST of every M-SEARCH received, in order.
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    bool waitForSearches(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return targets_.size() >= count; });
    }
    // The description paths fetched, in order.
    std::vector<std::string> fetched() const {
        std::lock_guard lock(mutex_);
        return fetched_;
    }

  private:
    void started(std::string why, std::string base = {}) {
        std::lock_guard lock(mutex_);
        why_ = std::move(why);
        base_ = std::move(base);
        started_ = true;
        changed_.notify_all();
    }

    void serve(const NamespacePair& ns) {
        if (!ns.enterTv()) return started("cannot enter the TV's namespace");
        // Made here, so its socket lives in the TV's namespace.
        TestHttpServer server(
            [this](const TestHttpServer::Request& request) {
                {
                    std::lock_guard lock(mutex_);
                    fetched_.push_back(request.path);
                }
                auto page = pages_.find(request.path);
                if (page != pages_.end()) return page->second;
                return TestHttpServer::Response{404, "Not Found", {}, "", true, false};
            },
            tvAddress);
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(Ssdp::port);
        ip_mreq group{};
        ::inet_pton(AF_INET, std::string(Ssdp::address).c_str(), &group.imr_multiaddr);
        ::inet_pton(AF_INET, tvAddress, &group.imr_interface);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
            ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
            if (fd >= 0) ::close(fd);
            return started("cannot listen for SSDP on the TV's side");
        }
        started({}, "http://" + std::string(tvAddress) + ":" + std::to_string(server.port()));
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            sockaddr_in asker{};
            socklen_t length = sizeof asker;
            ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&asker), &length);
            if (n <= 0) continue;
            std::string datagram(buffer, static_cast<size_t>(n));
            if (!datagram.starts_with("M-SEARCH")) continue;
            std::string target;
            for (auto line : text::splitDroppingEmpty(datagram, '\n')) {
                if (line.starts_with("ST: ")) target = text::trimWhitespace(line.substr(4));
            }
            for (const auto& reply : answer_(base(), target)) {
                ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&asker),
                         length);
            }
            std::lock_guard lock(mutex_);
            targets_.push_back(target);
            changed_.notify_all();
        }
        ::close(fd);
    }

    const Pages pages_;
    const Answer answer_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    std::string why_, base_;
    std::vector<std::string> targets_;
    std::vector<std::string> fetched_;
    std::thread thread_;
};

// A gmediarender in the TV's namespace; ready once its description answers.
class Renderer {
  public:
    Renderer(const NamespacePair& ns, const std::string& name, const std::string& uuid, int port)
        : log_(folder_ / "gmediarender.log"), port_(port) {
        pid_ = spawn({"ip", "netns", "exec", ns.tv, "gmediarender", "-I", ns.tvLink, "-f", name,
                      "-u", uuid, "-p", std::to_string(port), "--logfile=stdout",
                      "--gstout-audiopipe=audioconvert ! fakesink sync=true"},
                     log_.string());
    }
    ~Renderer() { endProcess(pid_); }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // From our side of the pair (the caller's thread must be there).
    bool waitReady() const {
        return pid_ > 0 && waitUntil([this] {
                   try {
                       HttpClient::Request request;
                       request.url = "http://" + std::string(tvAddress) + ":" +
                                     std::to_string(port_) + "/description.xml";
                       request.timeout = 1s;
                       return HttpClient::perform(request).status == 200;
                   } catch (const ProtocolError&) {
                       return false;
                   }
               });
    }
    std::string log() const { return fileTail(log_.string()); }

  private:
    test::TempFolder folder_;
    std::filesystem::path log_;
    int port_;
    pid_t pid_ = -1;
};

// One search's list and how long it took.
struct SearchOutcome {
    std::optional<std::vector<TvRenderer>> tvs;  // none when no completion came
    std::chrono::milliseconds took{0};
};

// Runs one search on a thread in our namespace with workers of its own,
// and waits, bounded, for its completion.
template <class Search>
SearchOutcome searchFromUs(const NamespacePair& ns, Search search) {
    SearchOutcome outcome;
    std::thread caller([&] {
        if (!ns.enterUs()) return;
        WorkerPool pool(2);
        auto found = std::make_shared<std::promise<std::vector<TvRenderer>>>();
        auto future = found->get_future();
        auto start = std::chrono::steady_clock::now();
        search([&pool](std::function<void()> task) { pool.submit(std::move(task)); },
               [found](std::vector<TvRenderer> tvs) { found->set_value(std::move(tvs)); });
        if (future.wait_for(30s) != std::future_status::ready) return;
        outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        outcome.tvs = future.get();
    });
    caller.join();
    return outcome;
}

// TvFinder::search from our side.
inline SearchOutcome findTvs(const NamespacePair& ns, double timeout = 3.0) {
    return searchFromUs(ns, [timeout](TvExecutor worker, TvFinder::Completion done) {
        TvSearchSettings settings;
        settings.worker = std::move(worker);
        TvFinder::search(std::chrono::duration<double>(timeout), std::move(done), settings);
    });
}

}  // namespace pontil::kit_test

// Namespaces need root; the peers need their programs.
#define PONTIL_NEED_NAMESPACES(ns)                                                                \
    do {                                                                                          \
        if (geteuid() != 0) PONTIL_SKIP() << "network namespaces need root; not running as root"; \
        if (!::pontil::kit_test::onPath("ip")) PONTIL_SKIP() << "iproute2 (ip) is not installed"; \
        if (!(ns).ready) PONTIL_SKIP() << (ns).why;                                               \
    } while (0)
