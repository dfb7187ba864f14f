#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "PontilKit/link/DefaultsTrustStore.h"
#include "PontilKit/link/InMemoryTrustStore.h"
#include "tests/kit/IdentityTestSupport.h"

namespace pontil {
namespace trust_store_tests {
namespace {

using Bytes = std::vector<uint8_t>;
const std::string kId = "0123456789abcdef0123456789abcdef";

// The contract both stores share.
template <typename Store>
class TrustStoreContract : public ::testing::Test {
  protected:
    std::unique_ptr<TrustStore> make() {
        if constexpr (std::is_same_v<Store, InMemoryTrustStore>) {
            return std::make_unique<InMemoryTrustStore>();
        } else {
            return std::make_unique<DefaultsTrustStore>(Defaults::inMemory());
        }
    }
};
using Stores = ::testing::Types<InMemoryTrustStore, DefaultsTrustStore>;
TYPED_TEST_SUITE(TrustStoreContract, Stores);

TYPED_TEST(TrustStoreContract, TrustReplaceAndForget) {
    auto store = this->make();
    EXPECT_FALSE(store->isTrusted(kId));
    EXPECT_FALSE(store->certificate(kId));
    store->trust(kId, Bytes{1, 2, 3});
    EXPECT_EQ(store->certificate(kId), (Bytes{1, 2, 3}));
    EXPECT_TRUE(store->isTrusted(kId));
    store->trust(kId, Bytes{9});
    EXPECT_EQ(store->certificate(kId), Bytes{9});
    store->trust("other", Bytes{4});
    store->forget(kId);
    EXPECT_FALSE(store->isTrusted(kId));
    EXPECT_TRUE(store->isTrusted("other"));
    store->forget("never-stored");
}

TYPED_TEST(TrustStoreContract, EmptyCertificateCountsAsTrusted) {
    auto store = this->make();
    store->trust(kId, Bytes{});
    EXPECT_TRUE(store->isTrusted(kId));
    EXPECT_EQ(store->certificate(kId), Bytes{});
}

TEST(DefaultsTrustStore, FreshStoreIsEmptyAndForgetWritesAnEmptyDictionary) {
    auto defaults = Defaults::inMemory();
    DefaultsTrustStore store(defaults);
    EXPECT_TRUE(store.trustedIds().empty());
    EXPECT_FALSE(store.isTrusted(kId));
    EXPECT_FALSE(defaults->value("trustedCertificates"));
    store.forget(kId);
    EXPECT_EQ(defaults->value("trustedCertificates"), JSONValue(JSONObject{}));
}

TEST(DefaultsTrustStore, StoresOverTheSameDefaultsSeeEachOther) {
    auto defaults = Defaults::inMemory();
    DefaultsTrustStore a(defaults), b(defaults);
    a.trust(kId, Bytes{5});
    EXPECT_EQ(b.certificate(kId), Bytes{5});
    b.forget(kId);
    EXPECT_FALSE(a.isTrusted(kId));
}

TEST(DefaultsTrustStore, EntryThatIsNotDataIsUntrustedButListed) {
    auto defaults = Defaults::inMemory();
    defaults->set(
        "trustedCertificates",
        JSONValue(JSONObject{{kId, JSONValue("MIIB")}, {"good", Defaults::dataValue(Bytes{1})}}));
    DefaultsTrustStore store(defaults);
    EXPECT_FALSE(store.certificate(kId));
    EXPECT_FALSE(store.isTrusted(kId));
    auto ids = store.trustedIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{kId, "good"}));
    store.forget(kId);
    EXPECT_EQ(store.trustedIds(), std::vector<std::string>{"good"});
}

TEST(DefaultsTrustStore, ValueThatIsNotADictionaryReadsAsEmpty) {
    auto defaults = Defaults::inMemory();
    defaults->set("trustedCertificates", JSONValue("garbage"));
    DefaultsTrustStore store(defaults);
    EXPECT_TRUE(store.trustedIds().empty());
    EXPECT_FALSE(store.isTrusted(kId));
    store.trust(kId, Bytes{7});
    EXPECT_EQ(store.certificate(kId), Bytes{7});
}

TEST(DefaultsTrustStore, EntriesSurviveReopening) {
    test::TempFolder tmp;
    auto file = tmp / "defaults.json";
    Bytes der = test::randomBytes(900, 1);
    {
        DefaultsTrustStore store(Defaults::atPath(file));
        store.trust(kId, der);
        store.trust("second", Bytes{1});
        store.forget("second");
    }
    DefaultsTrustStore reopened(Defaults::atPath(file));
    EXPECT_EQ(reopened.certificate(kId), der);
    EXPECT_EQ(reopened.trustedIds(), std::vector<std::string>{kId});
}

// Every write is an fsync'd replacement of the file: an unchanged entry, or
// forgetting an id that is not there, writes nothing.
TEST(DefaultsTrustStore, UnchangedEntriesAreNotWrittenAgain) {
    test::TempFolder tmp;
    auto file = tmp / "defaults.json";
    auto defaults = Defaults::atPath(file);
    DefaultsTrustStore store(defaults);
    store.trust(kId, Bytes{1, 2, 3});
    // Any write would replace this text with the store's own.
    const std::string untouched = "{\"untouched\":true}\n";
    test::writeFile(file, untouched);

    store.trust(kId, Bytes{1, 2, 3});
    store.forget("never-stored");
    EXPECT_EQ(test::readFile(file), untouched);

    store.trust(kId, Bytes{4});  // a real change is written
    EXPECT_NE(test::readFile(file), untouched);
    test::writeFile(file, untouched);
    store.forget(kId);
    EXPECT_NE(test::readFile(file), untouched);
    EXPECT_FALSE(store.isTrusted(kId));
}

// Two pairings finishing at once must both be kept: every update is one
// read-modify-write under the defaults' lock, whichever store object makes it.
TEST(DefaultsTrustStore, ConcurrentUpdatesLoseNoEntry) {
    test::TempFolder tmp;
    auto file = tmp / "defaults.json";
    auto defaults = Defaults::atPath(file);
    DefaultsTrustStore first(defaults), second(defaults);
    constexpr int kThreads = 8, kPerThread = 12;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            DefaultsTrustStore& store = t % 2 ? first : second;
            for (int i = 0; i < kPerThread; ++i) {
                std::string id = "device_" + std::to_string(t) + "_" + std::to_string(i);
                store.trust(id, Bytes{uint8_t(t), uint8_t(i)});
                // Some churn on a shared id while the others are written.
                store.trust("shared", Bytes{uint8_t(t)});
                if (i % 3 == 0) store.forget("shared");
            }
        });
    }
    for (auto& th : threads) th.join();

    DefaultsTrustStore reopened(Defaults::atPath(file));
    for (DefaultsTrustStore* store : {&first, &reopened}) {
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kPerThread; ++i)
                EXPECT_EQ(
                    store->certificate("device_" + std::to_string(t) + "_" + std::to_string(i)),
                    (Bytes{uint8_t(t), uint8_t(i)}));
    }
    auto ids = reopened.trustedIds();
    ids.erase(std::remove(ids.begin(), ids.end(), "shared"), ids.end());
    EXPECT_EQ(ids.size(), size_t(kThreads * kPerThread));
}

}  // namespace
}  // namespace trust_store_tests
}  // namespace pontil
