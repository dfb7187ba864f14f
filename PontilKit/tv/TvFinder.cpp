#include "PontilKit/tv/TvFinder.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/tv/AvTransport.h"
#include "PontilKit/tv/CastFinder.h"
#include "PontilKit/tv/HttpClient.h"

namespace pontil::TvFinder {

namespace {

constexpr size_t kBufferBytes = 4096;
constexpr std::chrono::seconds kAnswerWithin{2};
// The SSDP search targets, in the order they are sent.
constexpr std::string_view kTargets[] = {Ssdp::renderer, AvTransport::service};

// The LOCATION of every answer that names its own sender, each once, in
// the order they first arrived. A LOCATION naming another host is never
// fetched, so an answer cannot point our requests elsewhere.
std::vector<std::string> collectLocations(std::chrono::duration<double> timeout,
                                          const UdpDestination& to) {
    std::vector<std::string> messages;
    for (int pass = 0; pass < 2; ++pass) {
        for (auto target : kTargets) messages.push_back(Ssdp::searchMessage(target, kAnswerWithin));
    }
    std::vector<std::string> locations;
    UdpSearch::run(
        to, messages, timeout, kBufferBytes,
        [&locations](std::string_view bytes, const std::string& sender) {
            auto reply = Ssdp::parse(text::repairedUtf8(bytes));
            if (!reply || !reply->comesFrom(sender)) return;
            if (std::find(locations.begin(), locations.end(), reply->location) == locations.end()) {
                locations.push_back(reply->location);
            }
        });
    return locations;
}

// Fetches every description at once; the first description of a device to
// arrive wins. The status is not looked at: a renderer that answers with an
// error status but a valid description is still a renderer.
std::vector<TvRenderer> describeAll(const std::vector<std::string>& locations,
                                    std::chrono::milliseconds timeout) {
    std::vector<HttpClient::Request> requests(locations.size());
    for (size_t i = 0; i < locations.size(); ++i) {
        requests[i].url = locations[i];
        requests[i].timeout = timeout;
    }
    std::vector<TvRenderer> found;
    HttpClient::performAll(requests, [&](size_t index, Result<HttpClient::Response> outcome) {
        if (!outcome) return;
        auto tv = TvRenderer::parse(text::repairedUtf8(outcome->body), locations[index]);
        if (!tv) return;
        auto sameId = [&tv](const TvRenderer& other) { return other.id == tv->id; };
        if (std::none_of(found.begin(), found.end(), sameId)) found.push_back(std::move(*tv));
    });
    TvRenderer::sortByName(found);
    return found;
}

// The two halves of one search; whichever arrives second merges and reports.
class Gathering {
  public:
    Gathering(Completion done, TvExecutor deliver)
        : done_(std::move(done)), deliver_(std::move(deliver)) {}

    void offerDlna(std::vector<TvRenderer> tvs) { offer(dlna_, std::move(tvs)); }
    void offerCast(std::vector<TvRenderer> tvs) { offer(cast_, std::move(tvs)); }

  private:
    void offer(std::optional<std::vector<TvRenderer>>& slot, std::vector<TvRenderer> tvs) {
        std::vector<TvRenderer> dlna, cast;
        {
            std::lock_guard lock(mutex_);
            slot = std::move(tvs);
            if (!dlna_ || !cast_) return;
            dlna = std::move(*dlna_);
            cast = std::move(*cast_);
        }
        auto found = merge(dlna, cast);
        if (!done_) return;
        if (deliver_) {
            deliver_(
                [done = done_, found = std::move(found)]() mutable { done(std::move(found)); });
        } else {
            done_(std::move(found));
        }
    }

    const Completion done_;
    const TvExecutor deliver_;
    std::mutex mutex_;
    std::optional<std::vector<TvRenderer>> dlna_;
    std::optional<std::vector<TvRenderer>> cast_;
};

}  // namespace

void search(std::chrono::duration<double> timeout, Completion done, TvSearchSettings settings) {
    TvExecutor worker = settings.worker;
    if (!worker)
        worker = [](std::function<void()> task) { WorkerPool::shared().submit(std::move(task)); };
    auto gathering = std::make_shared<Gathering>(std::move(done), std::move(settings.deliver));

    CastSearchSettings cast;
    cast.to = settings.mdns;
    cast.worker = worker;
    CastFinder::search(
        timeout, [gathering](auto tvs) { gathering->offerCast(std::move(tvs)); }, std::move(cast));

    worker([gathering, timeout, ssdp = settings.ssdp, describeTimeout = settings.describeTimeout] {
        gathering->offerDlna(describeAll(collectLocations(timeout, ssdp), describeTimeout));
    });
}

std::vector<TvRenderer> merge(const std::vector<TvRenderer>& dlna,
                              const std::vector<TvRenderer>& cast) {
    std::set<std::string> castHosts;
    for (const auto& tv : cast) castHosts.insert(tv.host());
    std::vector<TvRenderer> merged;
    std::set<std::string> ids;
    auto add = [&](const TvRenderer& tv) {
        if (ids.insert(tv.id).second) merged.push_back(tv);
    };
    for (const auto& tv : cast) add(tv);
    for (const auto& tv : dlna) {
        if (!castHosts.contains(tv.host())) add(tv);
    }
    TvRenderer::sortByName(merged);
    return merged;
}

}  // namespace pontil::TvFinder
