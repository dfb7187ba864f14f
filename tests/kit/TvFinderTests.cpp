// The TV search: the merge of its two lists, then whole searches from our
// side of a veth pair against peers on the TV's side (an SSDP answerer in the
// test, real gmediarender renderers, multicast-dns under Node). Nothing
// multicast leaves the two namespaces the tests make.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/tv/AvTransport.h"
#include "PontilKit/tv/TvFinder.h"
#include "tests/kit/TvPrinters.h"
#include "tests/kit/TvSearchPeers.h"
#include "tests/support/Needs.h"

namespace pontil {
namespace tv_finder_tests {
namespace {

using namespace kit_test;

TvRenderer dlna(const std::string& id, const std::string& name, const std::string& host) {
    return TvRenderer{id, name, "http://" + host + ":49152/av"};
}
TvRenderer cast(const std::string& id, const std::string& name, const std::string& host) {
    return TvRenderer{id, name, "", std::nullopt, CastEndpoint{host, 8009}};
}

struct MergeCase {
    const char* name;
    std::vector<TvRenderer> dlna;
    std::vector<TvRenderer> cast;
    std::vector<TvRenderer> expected;
};

TEST(TvFinder, MergeListsATvOnceAndSortsByNameIgnoringCase) {
    const auto tvCast = cast("cast:tv", "Living Room", "10.0.0.5");
    const auto tvDlna = dlna("uuid:tv", "Samsung TV", "10.0.0.5");
    const auto named = TvRenderer{"uuid:named", "Named", "http://tv.local:49152/av"};
    const auto castAtNumeric = cast("cast:named", "Named Cast", "10.0.0.8");
    const MergeCase cases[] = {
        {"nothing", {}, {}, {}},
        {"a renderer at a Cast receiver's host is that receiver", {tvDlna}, {tvCast}, {tvCast}},
        {"a renderer naming its host by a name stays beside the numeric Cast entry",
         {named},
         {castAtNumeric},
         {named, castAtNumeric}},
        {"renderers at other hosts stay",
         {dlna("uuid:b", "Bedroom", "10.0.0.6"), tvDlna},
         {tvCast},
         {dlna("uuid:b", "Bedroom", "10.0.0.6"), tvCast}},
        {"the first entry of an id wins, Cast before DLNA",
         {dlna("x", "From DLNA", "10.0.0.6"), dlna("y", "First", "10.0.0.7"),
          dlna("y", "Second", "10.0.0.9")},
         {cast("x", "From Cast", "10.0.0.5")},
         {dlna("y", "First", "10.0.0.7"), cast("x", "From Cast", "10.0.0.5")}},
        {"alpha, Beta, gamma",
         {dlna("g", "gamma", "10.0.0.1"), dlna("a", "alpha", "10.0.0.2")},
         {cast("b", "Beta", "10.0.0.3")},
         {dlna("a", "alpha", "10.0.0.2"), cast("b", "Beta", "10.0.0.3"),
          dlna("g", "gamma", "10.0.0.1")}},
        {"equal names: Cast entries first, each list in its order",
         {dlna("d1", "TV", "10.0.0.1"), dlna("d2", "tv", "10.0.0.2")},
         {cast("c1", "Tv", "10.0.0.3"), cast("c2", "TV", "10.0.0.4")},
         {cast("c1", "Tv", "10.0.0.3"), cast("c2", "TV", "10.0.0.4"), dlna("d1", "TV", "10.0.0.1"),
          dlna("d2", "tv", "10.0.0.2")}},
        {"case is ignored beyond ASCII",
         {dlna("1",
               "\xC3\x89"
               "cran",
               "10.0.0.1"),
          dlna("2",
               "\xC3\xA9"
               "clair",
               "10.0.0.2"),
          dlna("3", "Zebra", "10.0.0.3")},
         {},
         {dlna("3", "Zebra", "10.0.0.3"),
          dlna("2",
               "\xC3\xA9"
               "clair",
               "10.0.0.2"),
          dlna("1",
               "\xC3\x89"
               "cran",
               "10.0.0.1")}},
    };
    for (const auto& c : cases) EXPECT_EQ(TvFinder::merge(c.dlna, c.cast), c.expected) << c.name;
}

TestHttpServer::Response page(int status, const std::string& body) {
    return {status, status == 200 ? "OK" : "Error", {{"Content-Type", "text/xml"}}, body, true,
            false};
}

// A server on our own side of the pair, which no answer may send us to; it
// would serve a valid description, so a fetch would also show in the list.
std::unique_ptr<TestHttpServer> serverOnOurSide(const NamespacePair& ns) {
    std::unique_ptr<TestHttpServer> server;
    std::thread([&] {
        if (!ns.enterUs()) return;
        server = std::make_unique<TestHttpServer>(
            [](const auto&) { return page(200, rendererDescription("uuid:ours", "Ours")); },
            ourAddress);
    }).join();
    return server;
}

struct SsdpCase {
    const char* name;
    SsdpAnswerer::Pages pages;
    // The datagrams sent back for one M-SEARCH: `base` is the TV side's
    // description server, `ours` the server on our side.
    std::function<std::vector<std::string>(const std::string& base, const std::string& ours,
                                           const std::string& target)>
        answer;
    std::vector<std::pair<std::string, std::string>> expected;  // id and name
    std::vector<std::string> fetched;                           // paths, sorted
};

void PrintTo(const SsdpCase& c, std::ostream* os) {
    *os << c.name;
}

class TvFinderSsdp : public ::testing::TestWithParam<SsdpCase> {};

TEST_P(TvFinderSsdp, ListsTheRenderersThatAnswer) {
    const SsdpCase& c = GetParam();
    NamespacePair ns;
    PONTIL_NEED_NAMESPACES(ns);
    auto ours = serverOnOurSide(ns);
    ASSERT_TRUE(ours);
    const std::string oursBase =
        "http://" + std::string(ourAddress) + ":" + std::to_string(ours->port());
    SsdpAnswerer answerer(ns, c.pages, [&](const std::string& base, const std::string& target) {
        return c.answer(base, oursBase, target);
    });
    ASSERT_EQ(answerer.why(), "");

    auto outcome = findTvs(ns);
    ASSERT_TRUE(outcome.tvs) << "no completion";
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& tv : *outcome.tvs) found.emplace_back(tv.id, tv.name);
    EXPECT_EQ(found, c.expected);
    auto fetched = answerer.fetched();
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, c.fetched);
    EXPECT_TRUE(ours->requests().empty()) << "fetched a description from another host";
    EXPECT_EQ(answerer.targets().size(), 4u);
}

const std::string kOne = rendererDescription("uuid:one", "One");

INSTANTIATE_TEST_SUITE_P(
    TvFinder, TvFinderSsdp,
    ::testing::Values(
        SsdpCase{"a renderer answering both targets in both passes is described once",
                 {{"/tv.xml", page(200, kOne)}},
                 [](auto& base, auto&, auto& target) {
                     return std::vector<std::string>{ssdpAnswer(base + "/tv.xml", target)};
                 },
                 {{"uuid:one", "One"}},
                 {"/tv.xml"}},
        SsdpCase{"an error status with a valid description is listed, one with garbage is not",
                 {{"/valid.xml", page(500, rendererDescription("uuid:err", "Erring"))},
                  {"/garbage.xml", page(404, "<html>Not here</html>")}},
                 [](auto& base, auto&, auto& target) {
                     return std::vector<std::string>{ssdpAnswer(base + "/valid.xml", target),
                                                     ssdpAnswer(base + "/garbage.xml", target)};
                 },
                 {{"uuid:err", "Erring"}},
                 {"/garbage.xml", "/valid.xml"}},
        SsdpCase{"a LOCATION naming another host is never fetched",
                 {{"/tv.xml", page(200, kOne)}},
                 [](auto& base, auto& ours, auto& target) {
                     return std::vector<std::string>{ssdpAnswer(ours + "/tv.xml", target),
                                                     ssdpAnswer(base + "/tv.xml", target)};
                 },
                 {{"uuid:one", "One"}},
                 {"/tv.xml"}},
        SsdpCase{"an empty datagram before the answers hides nothing",
                 {{"/tv.xml", page(200, kOne)}},
                 [](auto& base, auto&, auto& target) {
                     return std::vector<std::string>{"", "not SSDP at all",
                                                     ssdpAnswer(base + "/tv.xml", target)};
                 },
                 {{"uuid:one", "One"}},
                 {"/tv.xml"}},
        SsdpCase{
            "descriptions that are refused or never come are left out",
            {{"/tv.xml", page(200, kOne)}, {"/hang.xml", {200, "OK", {}, "", true, /*hang=*/true}}},
            [](auto& base, auto&, auto& target) {
                return std::vector<std::string>{
                    ssdpAnswer(base + "/hang.xml", target),
                    ssdpAnswer("http://" + std::string(tvAddress) + ":9/closed.xml", target),
                    ssdpAnswer(base + "/tv.xml", target)};
            },
            {{"uuid:one", "One"}},
            {"/hang.xml", "/tv.xml"}},
        SsdpCase{"names sort ignoring case",
                 {{"/g.xml", page(200, rendererDescription("uuid:g", "gamma"))},
                  {"/a.xml", page(200, rendererDescription("uuid:a", "alpha"))},
                  {"/b.xml", page(200, rendererDescription("uuid:b", "Beta"))}},
                 [](auto& base, auto&, auto& target) {
                     return std::vector<std::string>{ssdpAnswer(base + "/g.xml", target),
                                                     ssdpAnswer(base + "/a.xml", target),
                                                     ssdpAnswer(base + "/b.xml", target)};
                 },
                 {{"uuid:a", "alpha"}, {"uuid:b", "Beta"}, {"uuid:g", "gamma"}},
                 {"/a.xml", "/b.xml", "/g.xml"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(TvFinder, TimeOutOfZeroSendsEverySearchAndReadsNoAnswer) {
    NamespacePair ns;
    PONTIL_NEED_NAMESPACES(ns);
    PONTIL_NEED_NODE_PEERS();
    SsdpAnswerer answerer(ns, {{"/tv.xml", page(200, kOne)}},
                          [](const std::string& base, const std::string& target) {
                              return std::vector<std::string>{ssdpAnswer(base + "/tv.xml", target)};
                          });
    ASSERT_EQ(answerer.why(), "");
    CastResponder responder(ns, {{{}, {{"Den", "d", "Den", 8009}}}});
    ASSERT_TRUE(responder.waitReady()) << responder.log();

    auto outcome = findTvs(ns, 0.0);
    ASSERT_TRUE(outcome.tvs) << "no completion";
    EXPECT_TRUE(outcome.tvs->empty());
    const std::string renderer(Ssdp::renderer), transport(AvTransport::service);
    EXPECT_TRUE(answerer.waitForSearches(4));
    EXPECT_EQ(answerer.targets(),
              (std::vector<std::string>{renderer, transport, renderer, transport}));
    EXPECT_TRUE(waitUntil([&] { return responder.questions() >= 2; })) << responder.log();
    EXPECT_EQ(responder.questions(), 2u);
    EXPECT_TRUE(answerer.fetched().empty());
}

TEST(TvFinder, CallerThreadKeepsTickingAndGetsTheListOnItsQueue) {
    NamespacePair ns;
    PONTIL_NEED_NAMESPACES(ns);
    SsdpAnswerer answerer(ns, {{"/tv.xml", page(200, kOne)}},
                          [](const std::string& base, const std::string& target) {
                              return std::vector<std::string>{ssdpAnswer(base + "/tv.xml", target)};
                          });
    ASSERT_EQ(answerer.why(), "");

    std::optional<std::vector<TvRenderer>> found;
    std::thread::id caller, deliveredOn;
    int ticks = 0;
    std::thread([&] {
        ASSERT_TRUE(ns.enterUs());
        caller = std::this_thread::get_id();
        ManualMainQueue queue;
        WorkerPool pool(2);  // joins before the queue goes
        TvSearchSettings settings;
        settings.worker = [&pool](std::function<void()> task) { pool.submit(std::move(task)); };
        settings.deliver = [&queue](std::function<void()> job) { queue.post(std::move(job)); };
        TvFinder::search(
            std::chrono::duration<double>(3.0),
            [&](std::vector<TvRenderer> tvs) {
                found = std::move(tvs);
                deliveredOn = std::this_thread::get_id();
            },
            settings);
        // The main thread's loop: a tick per turn while the search runs.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!found && std::chrono::steady_clock::now() < deadline) {
            ++ticks;
            queue.waitForDue(10ms);
            queue.runPending();
        }
    }).join();

    ASSERT_TRUE(found) << "no completion";
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().name, "One");
    EXPECT_EQ(deliveredOn, caller);
    // A caller blocked for the search would turn once, when it is over.
    EXPECT_GE(ticks, 20);
}

bool inUs(const NamespacePair& ns, const std::function<bool()>& check) {
    bool result = false;
    std::thread([&] { result = ns.enterUs() && check(); }).join();
    return result;
}

#define PONTIL_NEED_GMEDIARENDER() \
    if (!onPath("gmediarender")) PONTIL_SKIP() << "gmediarender is not installed"

TEST(TvFinder, SameUdnRenderersGiveOneEntryThatMergesIntoTheCastReceiverAtTheirHost) {
    NamespacePair ns;
    PONTIL_NEED_NAMESPACES(ns);
    PONTIL_NEED_GMEDIARENDER();
    PONTIL_NEED_NODE_PEERS();
    const std::string uuid = "pontil-twin-" + ns.tvLink;
    Renderer first(ns, "Twin A", uuid, 49494);
    Renderer second(ns, "Twin B", uuid, 49495);
    ASSERT_TRUE(inUs(ns, [&] { return first.waitReady() && second.waitReady(); }))
        << first.log() << second.log();

    auto outcome = findTvs(ns);
    ASSERT_TRUE(outcome.tvs) << "no completion";
    ASSERT_EQ(outcome.tvs->size(), 1u) << first.log() << second.log();
    const TvRenderer& tv = outcome.tvs->front();
    EXPECT_EQ(tv.id, "uuid:" + uuid);
    EXPECT_EQ(tv.host(), tvAddress);
    EXPECT_TRUE(tv.name == "Twin A" || tv.name == "Twin B") << tv.name;
    EXPECT_FALSE(tv.cast);

    CastResponder responder(ns, {{{}, {{"Twin", "twin-cast", "Twin Cast", 8009}}}});
    ASSERT_TRUE(responder.waitReady()) << responder.log();
    outcome = findTvs(ns);
    ASSERT_TRUE(outcome.tvs) << "no completion";
    EXPECT_EQ(*outcome.tvs,
              (std::vector<TvRenderer>{TvRenderer{"cast:twin-cast", "Twin Cast", "", std::nullopt,
                                                  CastEndpoint{tvAddress, 8009}}}))
        << responder.log();
}

// Descriptions are fetched at once, so more renderers take about as long as
// one; the run prints the search's wall time for the record.
class TvFinderRenderers : public ::testing::TestWithParam<int> {};

TEST_P(TvFinderRenderers, FindsEveryRendererInOneSearch) {
    NamespacePair ns;
    PONTIL_NEED_NAMESPACES(ns);
    PONTIL_NEED_GMEDIARENDER();
    std::vector<std::unique_ptr<Renderer>> renderers;
    std::vector<std::string> names;
    for (int i = 0; i < GetParam(); ++i) {
        names.push_back("Renderer " + std::to_string(i + 1));
        renderers.push_back(std::make_unique<Renderer>(
            ns, names.back(), "pontil-" + std::to_string(i) + "-" + ns.tvLink, 49500 + i));
    }
    ASSERT_TRUE(inUs(ns, [&] {
        return std::all_of(renderers.begin(), renderers.end(),
                           [](const auto& r) { return r->waitReady(); });
    }));

    auto outcome = findTvs(ns);
    ASSERT_TRUE(outcome.tvs) << "no completion";
    std::vector<std::string> found;
    for (const auto& tv : *outcome.tvs) found.push_back(tv.name);
    EXPECT_EQ(found, names);
    RecordProperty("search_ms", static_cast<int>(outcome.took.count()));
    std::printf("search with %d renderer(s) took %lld ms\n", GetParam(),
                static_cast<long long>(outcome.took.count()));
}

INSTANTIATE_TEST_SUITE_P(TvFinder, TvFinderRenderers, ::testing::Values(1, 4));

}  // namespace
}  // namespace tv_finder_tests
}  // namespace pontil

#undef PONTIL_NEED_GMEDIARENDER
