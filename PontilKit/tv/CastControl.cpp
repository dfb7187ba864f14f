#include "PontilKit/tv/CastControl.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <climits>
#include <exception>

#include "PontilKit/base/EventLoopGroup.h"
#include "PontilKit/tv/GoogleCast.h"

namespace pontil {

struct CastControl::Actor {
    asio::strand<asio::io_context::executor_type> strand;
};

namespace {

using Millis = std::chrono::milliseconds;
using Builder = std::function<JSONObject(int64_t requestId)>;

ProtocolError errorOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ProtocolError& e) {
        return e;
    } catch (const std::exception& e) {
        return ProtocolError(e.what());
    }
}

// Waits in a coroutine for a channel completion, which may run on any
// thread, or at once; the coroutine resumes on its strand. A timer that never
// expires stands for the wait, woken by cancelling it.
template <class T>
struct Pending {
    explicit Pending(const asio::any_io_executor& executor) : wake(executor) {}
    asio::steady_timer wake;
    std::optional<Result<T>> outcome;
};

template <class T>
asio::awaitable<T> awaitChannel(std::function<void(std::function<void(Result<T>)>)> start) {
    auto executor = co_await asio::this_coro::executor;
    auto pending = std::make_shared<Pending<T>>(executor);
    pending->wake.expires_at(asio::steady_timer::time_point::max());
    start([pending](Result<T> outcome) {
        asio::post(pending->wake.get_executor(), [pending, outcome = std::move(outcome)] {
            pending->outcome = outcome;
            pending->wake.cancel();
        });
    });
    // Started before the completion can run: it is posted to this strand.
    asio::error_code woken;
    auto waiting = pending->wake.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    co_await std::move(waiting);
    if (!pending->outcome) throw ProtocolError("the TV closed the connection");
    if (!*pending->outcome) throw pending->outcome->error();
    co_return std::move(**pending->outcome);
}

asio::awaitable<JSONObject> request(std::shared_ptr<CastChannel> channel, std::string namespaceId,
                                    std::string destination, JSONObject payload, Millis timeout,
                                    CastChannel::Match match) {
    return awaitChannel<JSONObject>([=](CastChannel::Reply done) {
        channel->request(namespaceId, destination, payload, timeout, match, std::move(done));
    });
}

CastChannel::Match replyTo(int64_t id) {
    return [id](const JSONObject& reply) { return GoogleCast::requestId(reply) == id; };
}

// The launch ends with a status naming the media player, whatever request it
// answers, or with a refusal of this very launch.
CastChannel::Match launchReply(int64_t id) {
    return [id](const JSONObject& reply) {
        if (GoogleCast::mediaApp(reply)) return true;
        return GoogleCast::requestId(reply) == id &&
               GoogleCast::isFailure(GoogleCast::type(reply).value_or(""));
    };
}

void deliver(const TvExecutor& executor, std::function<void()> task) {
    if (executor) {
        executor(std::move(task));
    } else {
        task();
    }
}

}  // namespace

// The operations, as coroutines on the control's strand. Each takes the
// control by value, so it stays alive while the operation waits. No co_await
// holds a temporary that needs destroying: g++ 12 destroys such temporaries
// twice, so each awaited operation is made first and then awaited by name.
struct CastControlOps {
    using Self = std::shared_ptr<CastControl>;

    static asio::awaitable<JSONObject> call(Self self, std::string namespaceId,
                                            std::string destination, Millis timeout,
                                            Builder build) {
        auto channel = self->channel_;
        if (!channel || !channel->isOpen()) throw ProtocolError("not connected to the TV");
        int64_t id = channel->newRequestId();
        JSONObject body = build(id);
        std::string label = GoogleCast::type(body).value_or("a request");
        auto requesting = request(channel, std::move(namespaceId), std::move(destination),
                                  std::move(body), timeout, replyTo(id));
        auto reply = co_await std::move(requesting);
        if (GoogleCast::isFailure(GoogleCast::type(reply).value_or(""))) {
            throw ProtocolError("the TV refused " + label);
        }
        co_return reply;
    }

    static asio::awaitable<void> play(Self self, std::string url, std::string title,
                                      std::string mime) {
        if (self->channel_) self->channel_->close();
        auto endpoint = self->endpoint_;
        auto timeouts = self->settings_.channel;
        auto connecting = awaitChannel<std::shared_ptr<CastChannel>>(
            [endpoint, timeouts](CastChannel::Connected done) {
                CastChannel::connect(endpoint, std::move(done), timeouts);
            });
        auto channel = co_await std::move(connecting);
        self->channel_ = channel;
        channel->send(GoogleCast::connection, GoogleCast::receiver, GoogleCast::connect());
        int64_t id = channel->newRequestId();
        auto launching = request(channel, std::string(GoogleCast::receiverNamespace),
                                 std::string(GoogleCast::receiver), GoogleCast::launch(id),
                                 self->settings_.load, launchReply(id));
        auto reply = co_await std::move(launching);
        auto app = GoogleCast::mediaApp(reply);
        if (!app) throw ProtocolError("the TV couldn't open its media player");
        self->app_ = app;
        self->duration_ = 0;
        channel->send(GoogleCast::connection, app->transportId, GoogleCast::connect());
        auto loading = call(self, std::string(GoogleCast::mediaNamespace), app->transportId,
                            self->settings_.load, [url, title, mime](int64_t requestId) {
                                return GoogleCast::load(requestId, url, title, mime);
                            });
        auto loaded = co_await std::move(loading);
        auto media = GoogleCast::media(loaded);
        self->mediaSessionId_ = media ? media->mediaSessionId : std::nullopt;
    }

    // Resume, pause and seek: a media request for the current session.
    static asio::awaitable<void> control(
        Self self, std::function<JSONObject(int64_t requestId, int64_t session)> build) {
        if (!self->mediaSessionId_) throw ProtocolError("nothing is playing on the TV");
        if (!self->app_) throw ProtocolError("the TV's media player isn't open");
        auto session = *self->mediaSessionId_;
        auto sending = call(self, std::string(GoogleCast::mediaNamespace), self->app_->transportId,
                            self->settings_.request, [build, session](int64_t requestId) {
                                return build(requestId, session);
                            });
        co_await std::move(sending);
    }

    static asio::awaitable<void> stop(Self self) {
        auto kept = self->channel_;
        if (!kept) co_return;
        if (self->mediaSessionId_ && self->app_) {
            auto session = *self->mediaSessionId_;
            try {
                auto stopping =
                    call(self, std::string(GoogleCast::mediaNamespace), self->app_->transportId,
                         self->settings_.request,
                         [session](int64_t id) { return GoogleCast::stop(id, session); });
                co_await std::move(stopping);
            } catch (const ProtocolError&) {
                // Stopping goes on: the receiver may still close its player.
            }
        }
        // Read again: another operation may have run while the first waited.
        if (self->app_) {
            auto sessionId = self->app_->sessionId;
            try {
                auto stopping =
                    call(self, std::string(GoogleCast::receiverNamespace),
                         std::string(GoogleCast::receiver), self->settings_.request,
                         [sessionId](int64_t id) { return GoogleCast::stopApp(id, sessionId); });
                co_await std::move(stopping);
            } catch (const ProtocolError&) {
                // The channel is closed below either way.
            }
        }
        kept->close();
        self->channel_.reset();
        self->app_.reset();
    }

    static asio::awaitable<std::optional<CastMedia>> status(Self self) {
        if (!self->channel_ || !self->channel_->isOpen()) co_return std::nullopt;
        if (!self->app_) throw ProtocolError("the TV's media player isn't open");
        auto asking = call(self, std::string(GoogleCast::mediaNamespace), self->app_->transportId,
                           self->settings_.request,
                           [](int64_t id) { return GoogleCast::mediaStatus(id, std::nullopt); });
        auto reply = co_await std::move(asking);
        auto media = GoogleCast::media(reply);
        if (media && media->mediaSessionId) self->mediaSessionId_ = media->mediaSessionId;
        co_return media;
    }

    static asio::awaitable<std::optional<CastPosition>> position(Self self) {
        auto asking = status(self);
        auto media = co_await std::move(asking);
        if (!media || !media->position) co_return std::nullopt;
        auto reported = *media->position;
        if (reported.duration < 1) {
            reported.duration = self->duration_;
        } else {
            self->duration_ = reported.duration;
        }
        co_return reported;
    }

    static asio::awaitable<std::optional<CastState>> state(Self self) {
        if (!self->channel_ || !self->channel_->isOpen()) co_return CastState::stopped;
        auto asking = status(self);
        auto media = co_await std::move(asking);
        co_return media ? media->state : std::nullopt;
    }

    static asio::awaitable<std::optional<int>> volume(Self self) {
        auto asking = call(self, std::string(GoogleCast::receiverNamespace),
                           std::string(GoogleCast::receiver), self->settings_.request,
                           [](int64_t id) { return GoogleCast::receiverStatus(id); });
        auto reply = co_await std::move(asking);
        auto level = GoogleCast::volume(reply);
        if (!level) co_return std::nullopt;
        co_return static_cast<int>(std::clamp<int64_t>(*level, INT_MIN, INT_MAX));
    }

    static asio::awaitable<void> setVolume(Self self, int level) {
        auto setting = call(self, std::string(GoogleCast::receiverNamespace),
                            std::string(GoogleCast::receiver), self->settings_.request,
                            [level](int64_t id) { return GoogleCast::setVolume(id, level); });
        co_await std::move(setting);
    }

    static void run(Self self, asio::awaitable<void> operation, TvCompletion done) {
        auto executor = self->settings_.deliver;
        asio::co_spawn(self->actor_->strand, std::move(operation),
                       [executor, done = std::move(done)](std::exception_ptr failure) {
                           Result<void> outcome;
                           if (failure) outcome = Unexpected(errorOf(failure));
                           if (!done) return;
                           deliver(executor, [done, outcome] { done(outcome); });
                       });
    }

    template <class T>
    static void read(Self self, asio::awaitable<std::optional<T>> operation,
                     TvReadCompletion<T> done) {
        auto executor = self->settings_.deliver;
        asio::co_spawn(
            self->actor_->strand, std::move(operation),
            [executor, done = std::move(done)](std::exception_ptr failure, std::optional<T> value) {
                Result<std::optional<T>> outcome = value;
                if (failure) outcome = Unexpected(errorOf(failure));
                if (!done) return;
                deliver(executor, [done, outcome] { done(outcome); });
            });
    }
};

std::shared_ptr<CastControl> CastControl::make(CastEndpoint endpoint, Settings settings) {
    return std::make_shared<CastControl>(Passkey{}, std::move(endpoint), std::move(settings));
}

CastControl::CastControl(Passkey, CastEndpoint endpoint, Settings settings)
    : endpoint_(std::move(endpoint)),
      settings_(std::move(settings)),
      actor_(std::make_unique<Actor>(Actor{asio::make_strand(CastChannel::loops().next())})) {}

CastControl::~CastControl() {
    // No operation runs any more (each holds the control), so the channel
    // can be read here.
    if (channel_) channel_->close();
}

void CastControl::play(std::string url, std::string title, std::string mime,
                       std::optional<int64_t> /*size: a Cast TV asks the server itself*/,
                       TvCompletion done) {
    auto self = shared_from_this();
    CastControlOps::run(
        self, CastControlOps::play(self, std::move(url), std::move(title), std::move(mime)),
        std::move(done));
}

void CastControl::resume(TvCompletion done) {
    auto self = shared_from_this();
    CastControlOps::run(self, CastControlOps::control(self, GoogleCast::play), std::move(done));
}

void CastControl::pause(TvCompletion done) {
    auto self = shared_from_this();
    CastControlOps::run(self, CastControlOps::control(self, GoogleCast::pause), std::move(done));
}

void CastControl::stop(TvCompletion done) {
    auto self = shared_from_this();
    CastControlOps::run(self, CastControlOps::stop(self), std::move(done));
}

void CastControl::seek(int64_t positionMillis, TvCompletion done) {
    auto self = shared_from_this();
    auto build = [positionMillis](int64_t id, int64_t session) {
        return GoogleCast::seek(id, session, positionMillis);
    };
    CastControlOps::run(self, CastControlOps::control(self, build), std::move(done));
}

void CastControl::position(TvReadCompletion<CastPosition> done) {
    auto self = shared_from_this();
    CastControlOps::read(self, CastControlOps::position(self), std::move(done));
}

void CastControl::state(TvReadCompletion<CastState> done) {
    auto self = shared_from_this();
    CastControlOps::read(self, CastControlOps::state(self), std::move(done));
}

void CastControl::volume(TvReadCompletion<int> done) {
    auto self = shared_from_this();
    CastControlOps::read(self, CastControlOps::volume(self), std::move(done));
}

void CastControl::setVolume(int level, TvCompletion done) {
    auto self = shared_from_this();
    CastControlOps::run(self, CastControlOps::setVolume(self, level), std::move(done));
}

}  // namespace pontil
