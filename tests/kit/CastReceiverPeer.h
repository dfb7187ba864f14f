#pragma once

// A Cast receiver for the sender tests: tests/node/cast_receiver.js on
// castv2's Server, on 127.0.0.1 at a port the kernel picks (or where a
// "listen=HOST:PORT" mode says), with a self-signed certificate made here
// with openssl. Its log lines (what it received, its connections, its media
// fetches) are collected as they come.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PontilKit/base/JSONValue.h"
#include "PontilKit/tv/CastEndpoint.h"
#include "PontilKit/tv/GoogleCast.h"
#include "tests/kit/NodePeer.h"
#include "tests/support/Spawn.h"
#include "tests/support/TestFiles.h"

extern char** environ;

namespace pontil::kit_test {

class CastReceiver {
  public:
    using Events = std::vector<JSONObject>;

    // `launcher` goes before the node command, to run it elsewhere
    // ("ip netns exec NAME" runs it in a namespace, as the same process).
    explicit CastReceiver(std::vector<std::string> modes = {},
                          std::vector<std::string> launcher = {}) {
        std::string key = (folder_ / "key.pem").string();
        std::string cert = (folder_ / "cert.pem").string();
        std::string make =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
            "-nodes -days 2 -subj /CN=receiver -keyout '" +
            key + "' -out '" + cert + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        std::vector<std::string> args = std::move(launcher);
        args.insert(args.end(),
                    {"node", std::string(PONTIL_NODE_SCRIPTS) + "/cast_receiver.js", key, cert});
        args.insert(args.end(), modes.begin(), modes.end());
        std::vector<std::string> env{std::string("NODE_PATH=") + PONTIL_NODE_PEERS};
        for (char** e = environ; *e; ++e) {
            if (std::string_view(*e).starts_with("NODE_PATH=")) continue;
            env.emplace_back(*e);
        }
        pid_ = test::spawnProgram(
            args, {.outputFd = pipeFds[1], .errors = (folder_ / "stderr.log").string()}, &env);
        ::close(pipeFds[1]);
        if (pid_ < 0) {
            ::close(pipeFds[0]);
            return;
        }
        reader_ = std::thread([this, fd = pipeFds[0]] { readLines(fd); });
        waitFor([this](const Events& events) { return !events.empty() || exited_; });
        std::lock_guard lock(mutex_);
        if (!events_.empty() && type(events_.front(), "event") == "listening") {
            port_ = static_cast<uint16_t>(events_.front().at("port").intValue().value_or(0));
        }
    }

    ~CastReceiver() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (reader_.joinable()) reader_.join();
    }

    CastReceiver(const CastReceiver&) = delete;
    CastReceiver& operator=(const CastReceiver&) = delete;

    // Zero when the receiver did not come up.
    uint16_t port() const { return port_; }
    // Whatever plays ends, as at the end of the media (IDLE); a "finished"
    // event follows.
    void finish() const {
        if (pid_ > 0) ::kill(pid_, SIGUSR1);
    }
    CastEndpoint endpoint() const { return CastEndpoint{"127.0.0.1", port_}; }

    Events events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Waits, bounded, until `done` holds for the events so far.
    bool waitFor(const std::function<bool(const Events&)>& done,
                 std::chrono::seconds limit = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(events_); });
    }

    // The received messages on `channel` (any when empty), as
    // {source, destination, namespace, data} objects.
    static Events messages(const Events& events, std::string_view channel = {}) {
        Events out;
        for (const auto& e : events) {
            if (type(e, "event") != "message") continue;
            if (!channel.empty() && type(e, "namespace") != channel) continue;
            out.push_back(e);
        }
        return out;
    }
    static Events messages(const Events& events, std::string_view channel, std::string_view type) {
        Events out;
        for (const auto& m : messages(events, channel)) {
            if (typeOf(m) == type) out.push_back(m);
        }
        return out;
    }
    static size_t count(const Events& events, std::string_view event) {
        size_t n = 0;
        for (const auto& e : events) n += type(e, "event") == event;
        return n;
    }

    // A string member, or empty.
    static std::string type(const JSONObject& object, std::string_view key) {
        auto it = object.find(key);
        auto* text = it == object.end() ? nullptr : it->second.asString();
        return text ? *text : std::string();
    }
    // The "type" of a message event's data.
    static std::string typeOf(const JSONObject& message) { return type(data(message), "type"); }
    static JSONObject data(const JSONObject& message) {
        auto it = message.find("data");
        return it == message.end() ? JSONObject{} : it->second.objectValue().value_or(JSONObject{});
    }

  private:
    void readLines(int fd) {
        std::string pending;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            pending.append(chunk, size_t(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                auto line = GoogleCast::parse(pending.substr(0, end));
                pending.erase(0, end + 1);
                if (!line) continue;
                std::lock_guard lock(mutex_);
                events_.push_back(std::move(*line));
                changed_.notify_all();
            }
        }
        ::close(fd);
        std::lock_guard lock(mutex_);
        exited_ = true;
        changed_.notify_all();
    }

    test::TempFolder folder_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Events events_;
    bool exited_ = false;
};

}  // namespace pontil::kit_test
