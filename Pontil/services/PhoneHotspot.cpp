#include "Pontil/services/PhoneHotspot.h"

#include <arpa/inet.h>

#include <map>
#include <sstream>

#include "Pontil/services/LoopQueue.h"
#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/TextTools.h"

namespace pontil {

namespace {

Ssid bytesOf(const std::string& text) {
    return Ssid(text.begin(), text.end());
}

}  // namespace

// The join attempts, numbered; only the newest may report.
class PhoneHotspot::Attempts : public std::enable_shared_from_this<Attempts> {
  public:
    explicit Attempts(Options options)
        : wifi(std::move(options.wifi)),
          queue(options.queue ? std::move(options.queue) : std::make_shared<LoopQueue>()),
          uptime(std::move(options.uptime)),
          routeTable(std::move(options.routeTable)),
          scanInterval(options.scanInterval),
          joinLimit(options.joinLimit),
          log("hotspot", std::move(options.log)) {}

    using Report = std::function<void(std::optional<Status>)>;

    void begin(const std::string& ssid, Report onStatus) {
        uint64_t number = ++attempt_;
        poll(ssid, number, uptime() + joinLimit, std::move(onStatus));
    }

    void cancel() { ++attempt_; }

    // One scan step.
    void poll(const std::string& ssid, uint64_t number, std::chrono::steady_clock::duration until,
              const Report& onStatus) {
        // Compared only here: a step under way finishes and reports.
        if (number != attempt_) return;
        auto interface = wifi ? wifi->interfaceName() : std::nullopt;
        if (!interface) {
            onStatus(Status{Status::Kind::failed, "This computer doesn't have Wi-Fi"});
            return;
        }
        auto target = bytesOf(ssid);
        if (wifi->currentSsid() == target) {
            onStatus(std::nullopt);
            return;
        }
        if (wifi->scan(target)) {
            onStatus(Status{Status::Kind::joining, ssid});
            auto joined = wifi->associate(*interface, target);
            if (joined) {
                onStatus(std::nullopt);
            } else {
                // The system's own words go only to the log.
                log.error("Couldn't join " + ssid + ": " + joined.error().what());
                onStatus(Status{Status::Kind::failed,
                                "Couldn't join " + ssid + ". Pick it once in the Wi-Fi menu."});
            }
            return;
        }
        // After the scan, never before it: the last wait's scan still runs.
        if (uptime() < until) {
            onStatus(Status{Status::Kind::waiting, ssid});
            queue->postAfter(scanInterval,
                             [weak = weak_from_this(), ssid, number, until, onStatus] {
                                 if (auto self = weak.lock())
                                     self->poll(ssid, number, until, onStatus);
                             });
        } else {
            onStatus(
                Status{Status::Kind::failed,
                       "Couldn't find " + ssid + ". Turn on your phone's hotspot and try again."});
        }
    }

    const std::shared_ptr<WifiControl> wifi;
    const std::shared_ptr<MainQueue> queue;
    const std::function<std::chrono::steady_clock::duration()> uptime;
    const std::filesystem::path routeTable;
    const std::chrono::milliseconds scanInterval;
    const std::chrono::milliseconds joinLimit;
    const Log log;

  private:
    // Touched only on the queue.
    uint64_t attempt_ = 0;
};

PhoneHotspot::PhoneHotspot(std::shared_ptr<Defaults> defaults)
    : PhoneHotspot(std::move(defaults), Options{}) {}

PhoneHotspot::PhoneHotspot(std::shared_ptr<Defaults> defaults, Options options)
    : defaults(std::move(defaults)), attempts_(std::make_shared<Attempts>(std::move(options))) {}

PhoneHotspot::~PhoneHotspot() = default;

std::map<std::string, std::string> PhoneHotspot::knownNetworks(const Defaults& defaults) {
    std::map<std::string, std::string> known;
    auto stored = defaults.value("phoneHotspots");
    const auto* object = stored ? stored->asObject() : nullptr;
    if (!object) return {};
    for (const auto& [id, value] : *object) {
        const auto* name = value.asString();
        if (!name) return {};
        known[id] = *name;
    }
    return known;
}

void PhoneHotspot::cancel() {
    attempts_->queue->post([weak = std::weak_ptr(attempts_)] {
        if (auto a = weak.lock()) a->cancel();
    });
}

void PhoneHotspot::join(const std::string& deviceId,
                        std::function<void(std::optional<Status>)> onStatus) {
    auto known = knownNetworks(*defaults);
    auto entry = known.find(deviceId);
    if (entry == known.end()) return;
    attempts_->queue->post(
        [weak = std::weak_ptr(attempts_), ssid = entry->second, onStatus = std::move(onStatus)] {
            if (auto a = weak.lock()) a->begin(ssid, onStatus);
        });
}

bool PhoneHotspot::learn(const std::string& deviceId, const std::string& phoneHost) {
    std::string host = phoneHost;
    if (host.starts_with("::ffff:")) host.erase(0, 7);
    auto gateway = router(attempts_->routeTable);
    if (!gateway || host != *gateway) return true;
    auto& wifi = attempts_->wifi;
    if (!wifi || !wifi->interfaceName()) return false;
    auto ssid = wifi->currentSsid();
    if (!ssid) return false;
    std::string name(ssid->begin(), ssid->end());
    // The table holds text: a name that is not UTF-8 cannot be kept (and
    // asking for a permission would not help).
    if (text::repairedUtf8(name) != name) return true;
    auto known = knownNetworks(*defaults);
    auto entry = known.find(deviceId);
    if (entry != known.end() && entry->second == name) return true;
    known[deviceId] = name;
    JSONObject table;
    for (auto& [id, value] : known) table[id] = JSONValue(value);
    defaults->set("phoneHotspots", JSONValue(std::move(table)));
    attempts_->log.info("Learned the phone's hotspot " + name);
    return true;
}

std::optional<std::string> PhoneHotspot::router(const std::filesystem::path& routeTable) {
    // A line a route: far fewer than fill this.
    std::istringstream file(BoundedFile::readText(routeTable, 4 * 1024 * 1024).value_or(""));
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;  // the heading
    std::optional<std::string> best;
    unsigned long bestMetric = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> interface >> destination >> gateway >> flags >> refs >> use >> metric >>
              mask))
            continue;
        try {
            // Up (1) and through a gateway (2), to anywhere.
            if ((std::stoul(flags, nullptr, 16) & 0x3) != 0x3) continue;
            if (std::stoul(destination, nullptr, 16) != 0 || std::stoul(mask, nullptr, 16) != 0)
                continue;
            // The kernel prints the address as the machine's integer.
            in_addr address{};
            address.s_addr = static_cast<in_addr_t>(std::stoul(gateway, nullptr, 16));
            unsigned long cost = std::stoul(metric);
            char text[INET_ADDRSTRLEN] = {};
            if (!::inet_ntop(AF_INET, &address, text, sizeof text)) continue;
            if (!best || cost < bestMetric) {
                best = text;
                bestMetric = cost;
            }
        } catch (const std::exception&) {
            continue;
        }
    }
    return best;
}

}  // namespace pontil
