#include "Pontil/services/NearbyFinder.h"

#include <optional>

#include "Pontil/services/LoopQueue.h"
#include "PontilKit/base/ProtocolError.h"

namespace pontil {

// The search's state machine, touched only on the queue. The central's
// reports arrive on its own thread and hop here first.
class NearbyFinder::Search : public BleCentralDelegate,
                             public std::enable_shared_from_this<Search> {
  public:
    Search(std::string ownId, NearbyFinder::Options options)
        : ownId_(std::move(ownId)),
          central_(std::move(options.central)),
          queue_(options.queue ? std::move(options.queue) : std::make_shared<LoopQueue>()),
          timeout_(options.timeout),
          log_("nearby", std::move(options.log)) {}

    MainQueue& queue() { return *queue_; }

    void use(std::string pem) { privateKeyPEM_ = std::move(pem); }

    void search(Nearby::Want want, std::function<void(bool)> onNearby,
                std::function<void(const Nearby::Answer&)> onAnswer) {
        onNearby_ = std::move(onNearby);
        onAnswer_ = std::move(onAnswer);
        want_ = want;
        searching_ = true;
        if (started_) {
            if (powered_) scan();
        } else if (central_) {
            // Its first power report starts the scan.
            started_ = true;
            central_->start(weak_from_this());
        }
        // A time-out belongs to the session it was set in: one left over
        // from a search that already finished must not end a later one.
        queue_->postAfter(timeout_, [weak = weak_from_this(), session = session_] {
            auto self = weak.lock();
            if (!self || !self->searching_ || self->session_ != session) return;
            self->finish();
            if (self->onNearby_) self->onNearby_(false);
        });
    }

    // BleCentralDelegate: hop onto the queue.
    void centralPowered(bool on) override {
        hop([on](Search& s) { s.powered(on); });
    }
    void discovered(const std::string& peripheral) override {
        hop([peripheral](Search& s) { s.found(peripheral); });
    }
    void connected(const std::string& peripheral) override {
        hop([peripheral](Search& s) {
            if (s.held(peripheral)) s.central_->discoverServices(peripheral, std::string(kService));
        });
    }
    void connectFailed(const std::string& peripheral) override {
        hop([peripheral](Search& s) {
            if (!s.held(peripheral)) return;
            s.peripheral_.reset();
            s.scan();
        });
    }
    void disconnected(const std::string& peripheral) override {
        // No new scan: the search waits for its time-out.
        hop([peripheral](Search& s) {
            if (!s.held(peripheral)) return;
            s.peripheral_.reset();
            s.answer_.reset();
        });
    }
    void servicesFound(const std::string& peripheral,
                       const std::vector<BleAttribute>& services) override {
        hop([peripheral, services](Search& s) { s.servicesOf(peripheral, services); });
    }
    void characteristicsFound(const std::string& peripheral, const std::string& service,
                              const std::vector<BleAttribute>& characteristics) override {
        hop([peripheral, service, characteristics](Search& s) {
            s.characteristicsOf(peripheral, service, characteristics);
        });
    }
    void valueChanged(const std::string& peripheral, const BleAttribute& characteristic,
                      const std::optional<std::vector<uint8_t>>& value) override {
        hop([peripheral, characteristic, value](Search& s) {
            s.answered(peripheral, characteristic, value);
        });
    }

  private:
    static constexpr std::string_view kService = Nearby::service;

    template <class Step>
    void hop(Step step) {
        queue_->post([weak = weak_from_this(), step = std::move(step)] {
            if (auto self = weak.lock()) step(*self);
        });
    }

    bool held(const std::string& peripheral) const {
        return peripheral_ && *peripheral_ == peripheral;
    }

    void scan() {
        if (started_ && searching_ && !peripheral_) central_->scan(std::string(kService));
    }

    void powered(bool on) {
        powered_ = on;
        // Off: nothing starts; the search runs into its time-out.
        if (on) scan();
    }

    void found(const std::string& peripheral) {
        // A report already on its way when the scan stopped is not a find.
        if (peripheral_ || !searching_) return;
        central_->stopScan();
        peripheral_ = peripheral;
        central_->connect(peripheral);
        if (onNearby_) onNearby_(true);
    }

    void servicesOf(const std::string& peripheral, const std::vector<BleAttribute>& services) {
        if (!held(peripheral)) return;
        for (const auto& service : services) {
            if (service.uuid != kService) continue;
            central_->discoverCharacteristics(
                peripheral, service.id,
                {std::string(Nearby::request), std::string(Nearby::answer)});
            return;
        }
    }

    void characteristicsOf(const std::string& peripheral, const std::string&,
                           const std::vector<BleAttribute>& characteristics) {
        if (!held(peripheral)) return;
        const BleAttribute* request = nullptr;
        const BleAttribute* answer = nullptr;
        for (const auto& c : characteristics) {
            if (!request && c.uuid == Nearby::request) request = &c;
            if (!answer && c.uuid == Nearby::answer) answer = &c;
        }
        if (!request || !answer) return;
        answer_ = *answer;
        central_->notify(peripheral, answer->id);
        central_->write(peripheral, request->id, Nearby::Request{ownId_, want_}.bytes());
    }

    void answered(const std::string& peripheral, const BleAttribute& characteristic,
                  const std::optional<std::vector<uint8_t>>& value) {
        if (characteristic.uuid != Nearby::answer || !held(peripheral) || !value) return;
        // Not an answer yet: ask again until a longer value is there.
        if (value->size() <= 1) {
            central_->read(peripheral, characteristic.id);
            return;
        }
        std::optional<Nearby::Answer> opened;
        if (privateKeyPEM_) {
            try {
                opened = Nearby::open(*value, *privateKeyPEM_);
            } catch (const ProtocolError&) {
            } catch (const Nearby::OpenError&) {
            }
        }
        if (!opened) {
            // Keep the connection: a later update may still open.
            log_.info("Could not read the phone's Bluetooth answer");
            return;
        }
        finish();
        if (onAnswer_) onAnswer_(*opened);
    }

    void finish() {
        searching_ = false;
        ++session_;
        if (started_) central_->stopScan();
        if (peripheral_) central_->cancelConnection(*peripheral_);
        peripheral_.reset();
        answer_.reset();
    }

    const std::string ownId_;
    const std::shared_ptr<BleCentral> central_;
    const std::shared_ptr<MainQueue> queue_;
    const std::chrono::milliseconds timeout_;
    const Log log_;
    std::function<void(bool)> onNearby_;
    std::function<void(const Nearby::Answer&)> onAnswer_;
    std::optional<std::string> privateKeyPEM_;
    bool started_ = false;
    bool powered_ = false;
    std::optional<std::string> peripheral_;
    std::optional<BleAttribute> answer_;
    Nearby::Want want_ = Nearby::Want::connect;
    bool searching_ = false;
    // Counted up by every finish(), so each time-out knows its search.
    uint64_t session_ = 0;
};

NearbyFinder::NearbyFinder(std::string ownId) : NearbyFinder(std::move(ownId), Options{}) {}

NearbyFinder::NearbyFinder(std::string ownId, Options options)
    : ownId(ownId), search_(std::make_shared<Search>(std::move(ownId), std::move(options))) {}

NearbyFinder::~NearbyFinder() = default;

void NearbyFinder::use(const std::string& privateKeyPEM) {
    search_->queue().post([weak = std::weak_ptr(search_), pem = privateKeyPEM] {
        if (auto s = weak.lock()) s->use(pem);
    });
}

void NearbyFinder::search(Nearby::Want want) {
    search_->queue().post(
        [weak = std::weak_ptr(search_), want, onNearby = onNearby, onAnswer = onAnswer] {
            if (auto s = weak.lock()) s->search(want, onNearby, onAnswer);
        });
}

}  // namespace pontil
