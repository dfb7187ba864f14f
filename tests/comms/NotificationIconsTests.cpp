// Notification icons fetched over a real payload connection from a kit
// peer playing the phone, into a cache folder shared by all phones.
#include <gtest/gtest.h>

#include "Pontil/comms/NotificationPlugin.h"
#include "Pontil/platform/fake/RecordingNotifications.h"
#include "tests/kit/InstanceTestSupport.h"
#include "tests/kit/PayloadTestSupport.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
namespace pt = pontil::kit_test;

std::string readAllOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool eventually(const std::function<bool()>& condition) {
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Every file in the folder, by name.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A paired computer (A) and phone (B) with payloads; the plugin takes the
// phone's notification packets as A's device delivers them.
class NotificationIconsTest : public test::InstancePair {
  protected:
    struct Link {
        std::shared_ptr<test::Instance> computer, phone;
        std::shared_ptr<Device> onComputer, onPhone;
    };

    void SetUp() override {
        first = link("a.json", "b.json");
        plugin = std::make_shared<NotificationPlugin>(std::make_shared<DeviceRegistry>(), center,
                                                      cache.path());
    }

    Link link(const char* computerFile, const char* phoneFile) {
        auto setUp = [](test::Instance& instance) {
            instance.payloadPorts = pt::someRange();
            // An offer nobody takes ends soon, which shows that nothing
            // was fetched.
            instance.payloadTimeouts = pt::offerEndsSoon();
        };
        Link l;
        l.computer = launch(test::kDeviceAId, test::certificateA(), computerFile, setUp);
        l.phone = launch(test::kDeviceBId, test::certificateB(), phoneFile, setUp);
        std::tie(l.onComputer, l.onPhone) = pair(*l.computer, *l.phone);
        EXPECT_TRUE(l.onComputer && l.onPhone);
        return l;
    }

    // The phone posts a notification whose icon is `announced` bytes of
    // `bytes` under `hash`; returns the packet as the computer got it and
    // the phone's offer outcome.
    NetworkPacket post(Link& l, const std::string& id, const std::string& hash,
                       const std::string& bytes, int64_t announced, pt::Outcome& offer) {
        auto source = folder / ("icon-" + id);
        std::ofstream(source, std::ios::binary) << bytes;
        PhoneNotification note;
        note.id = id;
        note.appName = "Chat";
        note.title = "Anna";
        note.text = "Hi";
        note.iconHash = hash;
        size_t before = l.computer->received.items().size();
        EXPECT_TRUE(l.onPhone->sendWithPayload(note.toPacket(), announced, pt::openRead(source),
                                               nullptr, offer.completion()));
        EXPECT_TRUE(l.computer->received.waitForCount(before + 1));
        return l.computer->received.items()[before];
    }

    // Presents as the plugin's router would and waits until it is shown.
    std::optional<NotificationContent> show(Link& l, const NetworkPacket& packet) {
        plugin->onPacket(packet, l.onComputer);
        std::string key = l.onComputer->id() + "/" + *packet.body.at("id").asString();
        EXPECT_TRUE(eventually([&] { return center->shown(key).has_value(); })) << key;
        return center->shown(key);
    }

    test::TempFolder cache;
    std::shared_ptr<RecordingNotifications> center = std::make_shared<RecordingNotifications>();
    std::shared_ptr<NotificationPlugin> plugin;
    Link first;
};

const std::string kIcon = "\x89PNG\r\n\x1a\n tiny icon bytes";

TEST_F(NotificationIconsTest, FetchesAnIconOnceAndAttachesTheCachedFile) {
    auto hash = PhoneNotification::iconHashOf(kIcon);
    pt::Outcome offer;
    auto shown = show(first, post(first, "1", hash, kIcon, int64_t(kIcon.size()), offer));
    ASSERT_TRUE(shown && shown->image);
    EXPECT_EQ(*shown->image, cache.path() / (hash + ".png"));
    EXPECT_EQ(PhoneNotification::iconHashOf(readAllOf(*shown->image)), hash);
    EXPECT_EQ(offer.get(), "");
    EXPECT_EQ(filesIn(cache.path()), std::vector<std::string>{hash + ".png"});

    // Cached: the next notification with that icon takes nothing from the
    // phone, whose offer runs out untaken.
    pt::Outcome second;
    shown = show(first, post(first, "2", hash, kIcon, int64_t(kIcon.size()), second));
    ASSERT_TRUE(shown && shown->image);
    EXPECT_EQ(*shown->image, cache.path() / (hash + ".png"));
    EXPECT_NE(second.get(), "");
}

// Hashes are file names: only 32 hex digits, in either case, are used.
TEST_F(NotificationIconsTest, UsesOnlyWellFormedHashes) {
    auto hash = PhoneNotification::iconHashOf(kIcon);
    std::string upper = hash;
    for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* id;
        std::string hash;
        bool attached;
    } cases[] = {
        {"short", hash.substr(1), false},
        {"g", "g" + hash.substr(1), false},
        {"path", "../../../../tmp/x" + hash.substr(17), false},
        {"upper", upper, true},
    };
    for (const auto& c : cases) {
        pt::Outcome offer;
        auto shown = show(first, post(first, c.id, c.hash, kIcon, int64_t(kIcon.size()), offer));
        ASSERT_TRUE(shown) << c.id;
        EXPECT_EQ(shown->image.has_value(), c.attached) << c.id;
        if (c.attached) {
            EXPECT_EQ(*shown->image, cache.path() / (hash + ".png"));
        }
        EXPECT_EQ(offer.get().empty(), c.attached) << c.id << ": fetched only when used";
    }
    EXPECT_EQ(filesIn(cache.path()), std::vector<std::string>{hash + ".png"});
}

// A phone may send anything: a short transfer, bytes that are not what the
// hash says (another phone's icon under that name), or a size meant to fill
// the disk. None of it enters the cache, and no part file stays.
TEST_F(NotificationIconsTest, KeepsNothingOfABadTransfer) {
    auto hash = PhoneNotification::iconHashOf(kIcon);
    std::string large(NotificationIcons::kMaxBytes + 1, 'x');
    struct Case {
        const char* id;
        std::string bytes;
        int64_t announced;
        bool fetched;
    } cases[] = {
        // The phone stops after a third of what it announced.
        {"cut", kIcon.substr(0, kIcon.size() / 3), int64_t(kIcon.size()), true},
        {"wrong", "\x89PNG other icon", 15, true},
        {"large", large, int64_t(large.size()), false},
    };
    for (const auto& c : cases) {
        pt::Outcome offer;
        auto shown = show(first, post(first, c.id, hash, c.bytes, c.announced, offer));
        ASSERT_TRUE(shown) << c.id;
        EXPECT_FALSE(shown->image) << c.id;
        auto outcome = offer.get();
        if (!c.fetched) {
            EXPECT_NE(outcome, "") << c.id << ": nothing was fetched";
        }
        EXPECT_TRUE(filesIn(cache.path()).empty()) << c.id;
    }
}

// Two phones announcing one icon at once: each fetches into a part file of
// its own and one whole file ends up in the cache.
TEST_F(NotificationIconsTest, TwoPhonesFetchingOneIconLeaveOneWholeFile) {
    auto second = link("c.json", "d.json");
    std::string icon(200'000, '\0');
    for (size_t i = 0; i < icon.size(); ++i) icon[i] = char(i * 7919 % 251);
    auto hash = PhoneNotification::iconHashOf(icon);
    pt::Outcome offerOne, offerTwo;
    auto one = post(first, "1", hash, icon, int64_t(icon.size()), offerOne);
    auto two = post(second, "2", hash, icon, int64_t(icon.size()), offerTwo);
    std::thread other([&] { plugin->onPacket(two, second.onComputer); });
    plugin->onPacket(one, first.onComputer);
    other.join();
    ASSERT_TRUE(eventually([&] { return center->added().size() == 2; }));
    for (const auto& added : center->added()) {
        ASSERT_TRUE(added.content.image) << added.request;
        EXPECT_EQ(*added.content.image, cache.path() / (hash + ".png"));
    }
    EXPECT_EQ(filesIn(cache.path()), std::vector<std::string>{hash + ".png"});
    EXPECT_EQ(readAllOf(cache.path() / (hash + ".png")), icon);
}

}  // namespace
}  // namespace pontil
