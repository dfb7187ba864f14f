#include <gtest/gtest.h>

#include "Pontil/core/UrlRouter.h"
#include "PontilKit/base/ManualMainQueue.h"

namespace pontil {
namespace {

// A model stand-in that writes down what the URLs reached, in order.
class UrlRouterTest : public ::testing::Test {
  protected:
    UrlRouter make() {
        UrlRouter::Actions a;
        a.togglePanel = [this] { done.push_back("toggle"); };
        a.primaryId = [this] { return primary; };
        a.ring = [this](const std::string& id) { done.push_back("ring " + id); };
        a.mirror = [this](const std::string& id) { done.push_back("mirror " + id); };
        a.shareHandOver = [this](const std::string& url) { done.push_back("share " + url); };
        a.dial = [this](const std::string& number) { done.push_back("dial " + number); };
        return UrlRouter(queue, std::move(a));
    }

    std::vector<std::string> route(std::vector<std::string> urls) {
        make().open(std::move(urls));
        queue->runPending();
        return done;
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::optional<std::string> primary;
    std::vector<std::string> done;
};

struct RouteCase {
    const char* url;
    std::optional<std::string> primary;
    std::vector<std::string> expected;
};

TEST_F(UrlRouterTest, EachUrlReachesItsAction) {
    const RouteCase cases[] = {
        // Scheme and host without regard to case.
        {"PONTIL://Open", std::nullopt, {"toggle"}},
        {"pontil://open/", "p1", {"toggle"}},
        {"pontil://ring", "p1", {"ring p1"}},
        {"Pontil://RING", "p1", {"ring p1"}},
        {"pontil://mirror", "p2", {"mirror p2"}},
        // No primary device: nothing at all.
        {"pontil://ring", std::nullopt, {}},
        {"pontil://mirror", std::nullopt, {}},
        // No host, or another host: the share hand-over, unchanged.
        {"pontil:open", "p1", {"share pontil:open"}},
        {"pontil:///open", "p1", {"share pontil:///open"}},
        {"pontil://share/0C9B3F0E-6C4B-4C1E-9D3A-1A2B3C4D5E6F",
         "p1",
         {"share pontil://share/0C9B3F0E-6C4B-4C1E-9D3A-1A2B3C4D5E6F"}},
        {"pontil://elsewhere?x=1", "p1", {"share pontil://elsewhere?x=1"}},
        // Other schemes and no scheme are skipped.
        {"https://example.com/", "p1", {}},
        {"mailto:someone@example.com", "p1", {}},
        {"no scheme here", "p1", {}},
        {":open", "p1", {}},
        {"", "p1", {}},
    };
    for (const auto& c : cases) {
        done.clear();
        primary = c.primary;
        EXPECT_EQ(route({c.url}), c.expected) << c.url;
    }
}

TEST_F(UrlRouterTest, TelDialsTheDecodedDigitsPlusStarAndHash) {
    const std::pair<const char*, const char*> cases[] = {
        // Spaces, brackets and dashes go; the leading plus stays.
        {"tel:%2B44%20(20)%207946-0958", "+442079460958"},
        {"tel:+1-555-0100", "+15550100"},
        {"TEL:*31%23555", "*31#555"},
        // A bare "tel:" dials the empty number.
        {"tel:", ""},
        // Undecodable: a broken escape or bytes that are no UTF-8.
        {"tel:12%3", ""},
        {"tel:12%zz34", ""},
        {"tel:12%FF34", ""},
        // Numeric characters of any script count.
        {"tel:%D9%A1%D9%A2%D9%A3", "\u0661\u0662\u0663"},
        {"tel:1%C2%BD", "1\u00bd"},
        {"tel:call%20me%3F", ""},
    };
    for (const auto& [url, number] : cases) {
        done.clear();
        EXPECT_EQ(route({url}), std::vector<std::string>{std::string("dial ") + number}) << url;
    }
}

TEST_F(UrlRouterTest, ABatchRunsInOrderInOneLaterTask) {
    primary = "p1";
    auto router = make();
    router.open({"pontil://open", "tel:123", "https://x.test/", "pontil://ring"});
    // Nothing happens inside the call: the batch waits for the main queue.
    EXPECT_TRUE(done.empty());
    queue->runPending();
    EXPECT_EQ(done, (std::vector<std::string>{"toggle", "dial 123", "ring p1"}));
}

TEST_F(UrlRouterTest, APostedBatchOutlivesTheRouter) {
    make().open({"pontil://open"});
    queue->runPending();
    EXPECT_EQ(done, std::vector<std::string>{"toggle"});
}

}  // namespace
}  // namespace pontil
