#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "PontilKit/base/JSONValue.h"
#include "PontilKit/base/Result.h"
#include "PontilKit/tv/CastEndpoint.h"
#include "PontilKit/tv/CastMessage.h"

namespace pontil {

class EventLoopGroup;

struct CastChannelTimeouts {
    // Until TLS is up; past it the start fails with "the TV didn't answer".
    std::chrono::milliseconds connect{5000};
    // Between two PINGs of ours.
    std::chrono::milliseconds heartbeat{5000};
};

// The sender side of one Google Cast connection: TLS to a receiver carrying
// length-prefixed Cast messages. It reads frames and answers the receiver's
// heartbeat, sends messages, and pairs requests with the replies their
// predicate picks, or fails them on time-out or close. It knows nothing of
// media; which message follows which is CastControl's business.
//
// Threads: made only by connect(), and run on one strand of the Cast loops;
// reads, the heartbeat, request time-outs and connect() completions run on
// it. isOpen, newRequestId, send, request and close may be called from any
// thread. One mutex guards the waiters, the request counter and the open
// flag; it is never held while writing, closing or completing, but it is held
// while a request's predicate runs, so a predicate must not call back into
// the channel. Each request completes exactly once: whoever completes it (its
// reply, its time-out, close) first takes it out under the mutex.
//
// Ownership: the channel's own callbacks hold it weakly, so a channel that
// nothing else holds ends its connection and timers, failing what waits.
class CastChannel : public std::enable_shared_from_this<CastChannel> {
  public:
    using Timeouts = CastChannelTimeouts;
    using Connected = std::function<void(Result<std::shared_ptr<CastChannel>> channel)>;
    using Reply = std::function<void(Result<JSONObject> reply)>;
    using Match = std::function<bool(const JSONObject& reply)>;

    // The longest frame body read; a longer one closes the channel.
    static constexpr uint32_t kMaxFrameBytes = 1 << 20;

    // Connects over TLS and starts reading and the heartbeat; `done` gets
    // the running channel or "bad Cast port", "the TV didn't answer" (not
    // up within the time-out), "the connection to the TV closed" or the
    // system's connection error. Sends no Cast message itself.
    static void connect(const CastEndpoint& endpoint, Connected done, Timeouts timeouts = {});

    // The loops every Cast connection and control runs on, kept for the rest
    // of the process.
    static EventLoopGroup& loops();

    ~CastChannel();
    CastChannel(const CastChannel&) = delete;
    CastChannel& operator=(const CastChannel&) = delete;

    bool isOpen() const;
    // 1, 2, 3, ... on each channel; every request of every user takes its
    // id here.
    int64_t newRequestId();

    // One message from "sender-0"; fire and forget, lost once closed.
    void send(std::string_view channel, std::string_view destination, const JSONObject& payload);

    // Sends `payload` and completes with the first received object that
    // `match` accepts, or with "not connected to the TV" (closed: nothing is
    // sent), "the TV didn't answer " and the payload's type (or "a request")
    // past `timeout`, or "the TV closed the connection". When several
    // requests accept one reply, the earliest made gets it.
    void request(std::string_view channel, std::string_view destination, const JSONObject& payload,
                 std::chrono::milliseconds timeout, Match match, Reply done);

    // Ends the connection and the heartbeat and fails every pending request
    // with "the TV closed the connection". Safe to call more than once.
    void close();

  private:
    struct Io;
    struct Start;
    struct Waiter {
        Match match;
        Reply done;
    };
    struct Passkey {};

  public:
    CastChannel(Passkey, std::shared_ptr<Io> io);

  private:
    void begin(const CastEndpoint& endpoint, std::shared_ptr<Start> start);
    void failStart(const std::shared_ptr<Start>& start, ProtocolError error);
    void ready(const std::shared_ptr<Start>& start);
    void readHeader();
    void readBody(uint32_t length);
    // False once the channel closed and reading ends.
    bool handle(const std::optional<CastMessage>& message);
    void offer(const JSONObject& object);
    void armTimeout(uint64_t key, std::chrono::milliseconds timeout, std::string label);
    void expire(uint64_t key, const std::string& label);
    void armHeartbeat();
    static void writeNext(const std::shared_ptr<Io>& io);
    // Ends the connection and every timer, on the strand.
    static void shutDown(const std::shared_ptr<Io>& io);

    // Asio's side: strand, TLS stream, timers, the write queue.
    std::shared_ptr<Io> io_;

    mutable std::mutex mutex_;
    // Keyed in the order requests were made, which is the order a reply is
    // offered to them.
    std::map<uint64_t, Waiter> waiters_;
    uint64_t nextWaiter_ = 0;
    int64_t nextId_ = 1;
    bool open_ = true;
};

}  // namespace pontil
