// The Cast receiver search against a real mDNS responder (multicast-dns under
// Node) in a network namespace the test makes; the search runs from the other
// side of a veth pair. Nothing multicast leaves the two namespaces.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "PontilKit/tv/CastFinder.h"
#include "tests/kit/TvPrinters.h"
#include "tests/kit/TvSearchPeers.h"

namespace pontil {
namespace {

using namespace kit_test;

SearchOutcome findCastTvs(const NamespacePair& ns, double timeout) {
    return searchFromUs(ns, [timeout](TvExecutor worker, CastFinder::Completion done) {
        CastSearchSettings settings;
        settings.worker = std::move(worker);
        CastFinder::search(std::chrono::duration<double>(timeout), std::move(done), settings);
    });
}

TvRenderer castTv(const std::string& id, const std::string& name, uint16_t port = 8009) {
    return TvRenderer{"cast:" + id, name, "", std::nullopt, CastEndpoint{tvAddress, port}};
}

struct AnswerCase {
    const char* name;
    // What the responder sends for the first question, the second, ...
    std::vector<CastAnswer> answers;
    std::vector<TvRenderer> expected;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class CastFinderAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CastFinderAnswers, ListsWhatTheResponderAnswers) {
    NamespacePair ns;
    PONTIL_NEED_NAMESPACES(ns);
    PONTIL_NEED_NODE_PEERS();
    CastResponder responder(ns, GetParam().answers);
    ASSERT_TRUE(responder.waitReady()) << responder.log();

    auto outcome = findCastTvs(ns, 3.0);
    ASSERT_TRUE(outcome.tvs) << "no completion";
    EXPECT_EQ(*outcome.tvs, GetParam().expected) << responder.log();
    EXPECT_EQ(responder.questions(), 2u) << responder.log();
}

const CastTvRecord kitchen{"Kitchen-1", "k1", "Kitchen", 8009};
const CastTvRecord den{"Den-2", "d2", "Den", 8010};

INSTANTIATE_TEST_SUITE_P(
    CastFinder, CastFinderAnswers,
    ::testing::Values(
        AnswerCase{"one receiver with its TXT name, SRV port and id",
                   {{{}, {den}}},
                   {castTv("d2", "Den", 8010)}},
        AnswerCase{"a repeated answer is kept once with the later data",
                   {{{}, {{"Den-2", "d2", "Old Den", 8011}}}, {{}, {den}}},
                   {castTv("d2", "Den", 8010)}},
        AnswerCase{
            "names sort ignoring case",
            {{{},
              {{"g", "g", "gamma", 8009}, {"a", "a", "alpha", 8009}, {"b", "b", "Beta", 8009}}}},
            {castTv("a", "alpha"), castTv("b", "Beta"), castTv("g", "gamma")}},
        AnswerCase{"datagrams that are not DNS answers are passed over",
                   {{{"junk", "short"}, {kitchen}}},
                   {castTv("k1", "Kitchen")}},
        AnswerCase{"an empty datagram before the answers hides nothing",
                   {{{"empty"}, {kitchen}}, {{"empty"}, {kitchen, den}}},
                   {castTv("d2", "Den", 8010), castTv("k1", "Kitchen")}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(CastFinder, ListensTheWholeTimeOutAndFindsNothingWhenNoneAnswers) {
    NamespacePair ns;
    PONTIL_NEED_NAMESPACES(ns);
    auto outcome = findCastTvs(ns, 3.0);
    ASSERT_TRUE(outcome.tvs) << "no completion";
    EXPECT_TRUE(outcome.tvs->empty());
    EXPECT_GE(outcome.took, std::chrono::milliseconds(3000));
}

TEST(CastFinder, TimeOutOfZeroAsksTwiceAndReadsNothing) {
    NamespacePair ns;
    PONTIL_NEED_NAMESPACES(ns);
    PONTIL_NEED_NODE_PEERS();
    CastResponder responder(ns, {{{}, {kitchen}}});
    ASSERT_TRUE(responder.waitReady()) << responder.log();

    auto outcome = findCastTvs(ns, 0.0);
    ASSERT_TRUE(outcome.tvs) << "no completion";
    EXPECT_TRUE(outcome.tvs->empty());
    EXPECT_TRUE(waitUntil([&] { return responder.questions() >= 2; })) << responder.log();
    EXPECT_EQ(responder.questions(), 2u) << responder.log();
}

}  // namespace
}  // namespace pontil
