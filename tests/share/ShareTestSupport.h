#pragma once
// Running instances with a share plugin each: every instance has its own
// Downloads folder and transfer store, and its devices hand share packets
// and pairings to the plugin as the application's router does.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "Pontil/platform/fake/FakePasteboard.h"
#include "Pontil/platform/fake/FakeWorkspace.h"
#include "Pontil/share/SharePlugin.h"
#include "PontilKit/messages/Share.h"
#include "tests/kit/InstanceTestSupport.h"
#include "tests/kit/PayloadTestSupport.h"

namespace pontil::test {

// A partial record as the receiver keeps one: with the identity of the
// file now at its path (as it was, when nothing is there).
inline TransferStore::Partial identified(TransferStore::Partial record) {
    struct statx info {};
    if (::statx(AT_FDCWD, record.path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                &info) != 0)
        return record;
    auto nanos = [](const struct statx_timestamp& t) {
        return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    record.device = int64_t(makedev(info.stx_dev_major, info.stx_dev_minor));
    record.inode = int64_t(info.stx_ino);
    if (info.stx_mask & STATX_BTIME) record.birthNanos = nanos(info.stx_btime);
    record.size = int64_t(info.stx_size);
    record.modifiedNanos = nanos(info.stx_mtime);
    return record;
}

// Timers on the real monotonic clock, run one at a time on a thread of the
// queue's own; what has not run when it goes is dropped.
class RealTimeQueue final : public MainQueue {
  public:
    RealTimeQueue() : thread_([this] { loop(); }) {}
    ~RealTimeQueue() override {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void post(Job job) override { schedule(std::chrono::milliseconds(0), std::move(job)); }

  protected:
    void schedule(std::chrono::milliseconds delay, Job job) override {
        {
            std::lock_guard guard(lock_);
            jobs_.emplace(Key{std::chrono::steady_clock::now() + delay, ++sequence_},
                          std::move(job));
        }
        wake_.notify_all();
    }

  private:
    using Key = std::pair<std::chrono::steady_clock::time_point, uint64_t>;
    void loop() {
        std::unique_lock guard(lock_);
        while (!stop_) {
            if (jobs_.empty()) {
                wake_.wait(guard);
                continue;
            }
            auto first = jobs_.begin();
            if (first->first.first > std::chrono::steady_clock::now()) {
                wake_.wait_until(guard, first->first.first);
                continue;
            }
            Job job = std::move(first->second);
            jobs_.erase(first);
            guard.unlock();
            job();
            guard.lock();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::map<Key, Job> jobs_;
    uint64_t sequence_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

class ShareInstance : public Instance {
  public:
    ShareInstance(std::string id, std::shared_ptr<const DeviceCertificate> certificate,
                  const std::filesystem::path& home)
        : Instance(std::move(id), std::move(certificate), home / "defaults.json"),
          home(home),
          downloads(home / "Downloads") {
        std::filesystem::create_directories(downloads);
        makePlugin();
    }

    // A new plugin over a new store read from the same file, as after a restart.
    void makePlugin() {
        store = std::make_shared<TransferStore>(home / "Pontil" / "transfers.json");
        auto made = std::make_shared<SharePlugin>(downloads, store);
        made->surroundings.workspace = workspace;
        made->surroundings.pasteboard = pasteboard;
        made->surroundings.timers = timers;
        made->onActivity = [reports = reports, hook = hook](const Activity& a) {
            {
                std::lock_guard guard(hook->lock);
                if (hook->run) hook->run(a);
            }
            reports->put(a);
        };
        made->onFileReceived = [files = files](const std::filesystem::path& f,
                                               const std::shared_ptr<Device>&) { files->put(f); };
        made->onNotSaved = [notes = notes](const std::string& name,
                                           const std::shared_ptr<Device>& from,
                                           const std::string& why) {
            notes->put(name + " | " + from->name() + " | " + why);
        };
        std::atomic_store(&plugin_, made);
    }
    std::shared_ptr<SharePlugin> plugin() { return std::atomic_load(&plugin_); }

    void deviceReceived(const std::shared_ptr<Device>& device,
                        const NetworkPacket& packet) override {
        if (takesShares)
            if (auto p = plugin(); p->incoming().contains(packet.type)) p->onPacket(packet, device);
        Instance::deviceReceived(device, packet);
    }
    void devicePairStateChanged(const std::shared_ptr<Device>& device, PairState state) override {
        if (state == PairState::paired && takesShares) plugin()->onPaired(device);
        Instance::devicePairStateChanged(device, state);
    }

    // The latest report of the entry `id`, once `accept` holds for it.
    std::optional<Activity> waitForEntry(const std::function<bool(const Activity&)>& accept) {
        std::optional<Activity> found;
        reports->waitUntil([&](const std::vector<Activity>& all) {
            for (auto it = all.rbegin(); it != all.rend(); ++it)
                if (accept(*it)) return found = *it, true;
            return false;
        });
        return found;
    }
    std::optional<Activity> waitForKind(Activity::Kind kind) {
        return waitForEntry([kind](const Activity& a) { return a.kind == kind; });
    }
    std::optional<TransferStore::Partial> partial(const std::string& id) {
        auto table = store->partial();
        auto found = table.find(id);
        return found == table.end() ? std::nullopt : std::optional(found->second);
    }
    bool hasEntry(const std::string& key) {
        auto p = plugin();
        std::lock_guard guard(p->lock);
        return p->activities.contains(key);
    }

    const std::filesystem::path home;
    const std::filesystem::path downloads;
    std::shared_ptr<TransferStore> store;
    // False: packets reach the test only, as with a peer without the feature.
    std::atomic<bool> takesShares{true};
    const std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    const std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    const std::shared_ptr<RealTimeQueue> timers = std::make_shared<RealTimeQueue>();
    const std::shared_ptr<Mailbox<Activity>> reports = std::make_shared<Mailbox<Activity>>();
    // Run with each report before it is posted, on the reporting thread:
    // the test acts at a set point of a transfer.
    struct Hook {
        std::mutex lock;
        std::function<void(const Activity&)> run;
    };
    const std::shared_ptr<Hook> hook = std::make_shared<Hook>();
    void onReport(std::function<void(const Activity&)> run) {
        std::lock_guard guard(hook->lock);
        hook->run = std::move(run);
    }
    // The alerts of files not saved: "name | sender | why".
    const std::shared_ptr<Mailbox<std::string>> notes = std::make_shared<Mailbox<std::string>>();
    const std::shared_ptr<Mailbox<std::filesystem::path>> files =
        std::make_shared<Mailbox<std::filesystem::path>>();

  private:
    std::shared_ptr<SharePlugin> plugin_;
};

// Two paired instances: A (here the sender) and B (the receiver).
class SharePair : public InstancePair {
  protected:
    void SetUp() override { start(kit_test::patient()); }
    void start(PayloadTimeouts timeouts) {
        a = make(kDeviceAId, certificateA(), "a", timeouts);
        b = make(kDeviceBId, certificateB(), "b", timeouts);
        std::tie(onA, onB) = pair(*a, *b);
        ASSERT_TRUE(onA && onB);
    }
    std::shared_ptr<ShareInstance> make(const char* id, std::shared_ptr<const DeviceCertificate> c,
                                        const char* name, PayloadTimeouts timeouts) {
        auto instance = std::make_shared<ShareInstance>(id, std::move(c), folder / name);
        instance->payloadPorts = kit_test::someRange();
        instance->payloadTimeouts = timeouts;
        beforeStart(*instance);
        instance->start();
        return instance;
    }
    // Sets an instance up before its link starts (its plugin's surroundings).
    virtual void beforeStart(ShareInstance&) {}

    // A offers `size` bytes of `source` under a share packet of its own
    // making; B's plugin fetches them. Fewer bytes in the file than
    // announced cut the transfer where the file ends.
    void offerFromA(const std::filesystem::path& source, const std::string& name, int64_t size,
                    std::optional<std::string> transferId = std::nullopt, int64_t offset = 0,
                    int64_t skip = 0) {
        int fd = kit_test::openRead(source);
        ::lseek(fd, skip, SEEK_SET);
        // The whole file's size, saturated for the packets that overflow it.
        int64_t whole = offset > std::numeric_limits<int64_t>::max() - size
                            ? std::numeric_limits<int64_t>::max()
                            : offset + size;
        auto packet = Share::filePacket(name, whole, std::nullopt, transferId, offset);
        ASSERT_TRUE(onA->sendWithPayload(packet, size, fd, nullptr, [](Result<void>) {}));
    }

    static int64_t sizeOf(const std::filesystem::path& file) {
        std::error_code ec;
        auto size = std::filesystem::file_size(file, ec);
        return ec ? -1 : int64_t(size);
    }
    static bool executable(const std::filesystem::path& file) {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 && (info.st_mode & 0111);
    }

    // Whatever B sent before this has reached A once the marker has.
    bool bSentAllBefore() {
        const std::string marker = "marker " + std::to_string(++markers);
        return onB->send(NetworkPacket(PacketType::ping, {{"message", marker}})) &&
               a->received.waitUntil([&](const auto& all) {
                   return std::any_of(all.begin(), all.end(), [&](const NetworkPacket& p) {
                       return p.type == PacketType::ping &&
                              p.body.at("message") == JSONValue(marker);
                   });
               });
    }
    int markers = 0;

    std::shared_ptr<ShareInstance> a, b;
    std::shared_ptr<Device> onA, onB;
};

}  // namespace pontil::test
