#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "PontilKit/base/Clock.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/link/Plugin.h"
#include "PontilKit/messages/PhoneFiles.h"

namespace pontil {

// Asks a phone for its files: sends one "pontil.files.request", waits for
// the matching "pontil.files" answer and hands the outcome to the request's
// completion exactly once: the phone's answer, its own failure word, or
// offline when the request could not go out, its data failed or no answer
// came within `patience`. A download's data is streamed into the given file;
// an upload's file goes out as the request's data, and its patience starts
// once the data has gone.
//
// Threads: send() on any thread (the drive queue); onPacket on link threads;
// payload completions on payload threads; time-outs on the timer queue. One
// lock guards the waiting table and the id counter; nothing is sent,
// received or called back under it. Completions run on any of those threads.
class FilesPlugin : public Plugin, public std::enable_shared_from_this<FilesPlugin> {
  public:
    // The phone's own failure, or none for offline.
    struct Failure {
        std::optional<PhoneFiles::Failure> phone;

        static Failure offline() { return {}; }
        bool isOffline() const { return !phone; }
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    using Outcome = std::variant<PhoneFiles::Answer, Failure>;
    using Completion = std::function<void(Outcome)>;

    struct Options {
        // How long a sent request waits for its answer.
        std::chrono::milliseconds patience{60'000};
        // Request ids start from this reading.
        MillisClock clock = nowMillis;
    };

    // Time-outs are posted to `timers` (the main queue in the application).
    explicit FilesPlugin(std::shared_ptr<MainQueue> timers) : FilesPlugin(std::move(timers), {}) {}
    FilesPlugin(std::shared_ptr<MainQueue> timers, Options options);

    const PacketTypeSet& incoming() const override;
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override;

    // Starts one request; `completion` runs exactly once, later, on any
    // thread. `upload` is sent as the request's data; `saveTo` receives a
    // download's data.
    void send(PhoneFiles::Action action, const std::string& path,
              const std::optional<std::string>& to,
              const std::optional<std::filesystem::path>& upload,
              const std::optional<std::filesystem::path>& saveTo,
              const std::shared_ptr<Device>& device, Completion completion);

  private:
    struct Waiting {
        std::string deviceId;
        std::optional<std::filesystem::path> saveTo;
        Completion completion;
    };

    void sendUpload(int64_t id, const NetworkPacket& packet, const std::filesystem::path& file,
                    const std::shared_ptr<Device>& device);
    void expire(int64_t id);
    void finish(int64_t id, Outcome outcome);
    static void receive(const NetworkPacket& packet, const std::filesystem::path& saveTo,
                        PhoneFiles::Answer answer, const std::shared_ptr<Device>& device,
                        Completion completion);

    const std::shared_ptr<MainQueue> timers_;
    const std::chrono::milliseconds patience_;

    std::mutex lock_;
    std::map<int64_t, Waiting> waiting_;
    int64_t lastId_;
};

}  // namespace pontil
