#pragma once

// A real DLNA renderer (Debian's gmediarender) for tests: two network
// namespaces joined by a veth pair, programs started inside them, our side
// of SSDP, a tone to play, and polling a peer that plays in real time.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/tv/HttpClient.h"
#include "PontilKit/tv/Ssdp.h"
#include "PontilKit/tv/TvRenderer.h"
#include "tests/kit/TvAwait.h"
#include "tests/support/Spawn.h"

extern char** environ;

namespace pontil::kit_test {

using namespace std::chrono_literals;

inline constexpr const char* tvAddress = "10.213.7.1";
inline constexpr const char* ourAddress = "10.213.7.2";

// Starts a program with an argument list (no shell); its output goes to
// `logPath`, or nowhere. Gives the pid, or -1.
inline pid_t spawn(const std::vector<std::string>& args, const std::string& logPath = "/dev/null") {
    return test::spawnProgram(args,
                              {.output = logPath, .appendOutput = true, .errorsWithOutput = true});
}

inline int run(const std::vector<std::string>& args) {
    return test::runQuietly(args);
}

// Ends a child we started: asks first, then insists, never waiting long.
inline void endProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

inline bool onPath(const std::string& program) {
    return run({"sh", "-c", "command -v " + program}) == 0;
}

// Two namespaces joined by a veth pair, with a multicast route on each side.
class NamespacePair {
  public:
    NamespacePair() {
        std::random_device random;
        char tag[16];
        std::snprintf(tag, sizeof tag, "%05x%04x", static_cast<unsigned>(getpid()) & 0xfffff,
                      random() & 0xffff);
        tv = std::string("pontil-") + tag + "-tv";
        us = std::string("pontil-") + tag + "-us";
        tvLink = std::string("pt") + tag + "t";  // interface names stay under 16 bytes
        usLink = std::string("pt") + tag + "u";
        if (run({"ip", "netns", "add", tv}) != 0) {
            why = "cannot create network namespaces here (needs CAP_SYS_ADMIN)";
            return;
        }
        createdTv_ = true;
        createdUs_ = run({"ip", "netns", "add", us}) == 0;
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "link", "add", tvLink, "type", "veth", "peer", "name", usLink},
            {"ip", "link", "set", tvLink, "netns", tv},
            {"ip", "link", "set", usLink, "netns", us},
            {"ip", "-n", tv, "addr", "add", std::string(tvAddress) + "/24", "dev", tvLink},
            {"ip", "-n", us, "addr", "add", std::string(ourAddress) + "/24", "dev", usLink},
            {"ip", "-n", tv, "link", "set", "lo", "up"},
            {"ip", "-n", us, "link", "set", "lo", "up"},
            {"ip", "-n", tv, "link", "set", tvLink, "up"},
            {"ip", "-n", us, "link", "set", usLink, "up"},
            {"ip", "-n", tv, "route", "add", "224.0.0.0/4", "dev", tvLink},
            {"ip", "-n", us, "route", "add", "224.0.0.0/4", "dev", usLink},
        };
        if (!createdUs_) {
            why = "cannot create a second network namespace";
            return;
        }
        for (const auto& step : steps) {
            if (run(step) != 0) {
                why = "namespace set-up failed at: " + step[step.size() > 4 ? 4 : 1];
                return;
            }
        }
        ready = true;
    }

    ~NamespacePair() {
        // Removing a namespace removes its end of the veth pair, and the pair with it.
        if (createdTv_) run({"ip", "netns", "del", tv});
        if (createdUs_) run({"ip", "netns", "del", us});
        run({"ip", "link", "del", tvLink});  // only there when moving it failed
    }

    // Moves the calling thread into our side's namespace; threads it starts
    // afterwards (workers, servers) inherit it, and so do its new sockets.
    bool enterUs() const { return enter(us); }
    // The same for the TV's side, where in-test peers answer.
    bool enterTv() const { return enter(tv); }

    std::string tv, us, tvLink, usLink, why;
    bool ready = false;

  private:
    static bool enter(const std::string& name) {
        int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        bool entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return entered;
    }

    bool createdTv_ = false, createdUs_ = false;
};

// 30 seconds of a 440 Hz tone, 8 kHz mono 16-bit PCM.
inline std::string toneWav() {
    const uint32_t rate = 8000, seconds = 30, samples = rate * seconds, dataBytes = samples * 2;
    std::string wav;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) wav.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        wav.push_back(char(v & 0xff));
        wav.push_back(char(v >> 8));
    };
    wav += "RIFF";
    u32(36 + dataBytes);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    u32(rate * 2);  // bytes per second
    u16(2);         // block align
    u16(16);        // bits per sample
    wav += "data";
    u32(dataBytes);
    for (uint32_t i = 0; i < samples; ++i) {
        u16(static_cast<uint16_t>(
            static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate))));
    }
    return wav;
}

// Our side of SSDP: search, accept only answers whose LOCATION names their
// sender, fetch and read the description.
inline std::optional<TvRenderer> findRenderer(const std::string& wantedId,
                                              std::chrono::seconds limit,
                                              std::vector<std::string>& seen) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(Ssdp::port);
    inet_pton(AF_INET, std::string(Ssdp::address).c_str(), &group.sin_addr);
    auto message = Ssdp::searchMessage(Ssdp::renderer, std::chrono::seconds(1));
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto nextSearch = std::chrono::steady_clock::now();
    std::optional<TvRenderer> found;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        if (std::chrono::steady_clock::now() >= nextSearch) {
            sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&group),
                   sizeof group);
            nextSearch += 1s;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buffer[9000];
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender),
                             &senderLength);
        if (n <= 0) continue;
        char senderText[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &sender.sin_addr, senderText, sizeof senderText);
        auto reply = Ssdp::parse(std::string_view(buffer, static_cast<size_t>(n)));
        if (!reply || !reply->comesFrom(senderText)) continue;
        seen.push_back(reply->location);
        try {
            HttpClient::Request request;
            request.url = reply->location;
            auto response = HttpClient::perform(request);
            if (response.status == 200) {
                auto tv = TvRenderer::parse(response.body, reply->location);
                if (tv && tv->id == wantedId) found = tv;
            }
        } catch (const ProtocolError&) {
        }
    }
    close(fd);
    return found;
}

// Polls the renderer (a real peer playing in real time) until `done` holds.
template <class T, class Read, class Done>
std::optional<T> pollUntil(Read read, Done done, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<T> last;
    while (std::chrono::steady_clock::now() < deadline) {
        last = awaitRead<T>(read).value;
        if (last && done(*last)) return last;
        std::this_thread::sleep_for(200ms);
    }
    return last;
}

inline std::string fileTail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    auto text = s.str();
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

}  // namespace pontil::kit_test
