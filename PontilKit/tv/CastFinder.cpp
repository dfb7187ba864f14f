#include "PontilKit/tv/CastFinder.h"

#include <map>
#include <memory>
#include <span>
#include <utility>

#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/tv/GoogleCast.h"

namespace pontil::CastFinder {

namespace {

constexpr size_t kBufferBytes = 9000;

}  // namespace

std::vector<TvRenderer> collect(std::chrono::duration<double> timeout,
                                const CastSearchSettings& settings) {
    auto question = Mdns::query(GoogleCast::service);
    if (!question) return {};
    const std::string datagram(question->begin(), question->end());
    std::map<std::string, TvRenderer> byId;
    UdpSearch::run(settings.to, {datagram, datagram}, timeout, kBufferBytes,
                   [&byId](std::string_view bytes, const std::string& sender) {
                       std::span<const uint8_t> packet(
                           reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                       for (auto& tv : Mdns::castTvs(Mdns::parse(packet), sender)) {
                           byId.insert_or_assign(tv.id, std::move(tv));
                       }
                   });
    std::vector<TvRenderer> found;
    found.reserve(byId.size());
    for (auto& [id, tv] : byId) found.push_back(std::move(tv));
    TvRenderer::sortByName(found);
    return found;
}

void search(std::chrono::duration<double> timeout, Completion done, CastSearchSettings settings) {
    auto worker = settings.worker;
    auto task = [timeout, done = std::move(done), settings = std::move(settings)] {
        auto found = collect(timeout, settings);
        if (!done) return;
        if (settings.deliver) {
            settings.deliver(
                [done, found = std::move(found)]() mutable { done(std::move(found)); });
        } else {
            done(std::move(found));
        }
    };
    if (worker) {
        worker(std::move(task));
    } else {
        WorkerPool::shared().submit(std::move(task));
    }
}

}  // namespace pontil::CastFinder
