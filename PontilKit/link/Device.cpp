#include "PontilKit/link/Device.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/link/VerificationKey.h"

namespace pontil {

namespace {

// The devices carrying out pairing effects, by trust store and peer id. A
// device made for a new link of a peer reads the store only once a replaced
// device of that peer has carried out the effects it had queued: its trust
// write (the user's answer, say) would otherwise land after the read and
// leave the two disagreeing.
class PairEffectsUnderWay {
  public:
    static PairEffectsUnderWay& instance() {
        static PairEffectsUnderWay* table = new PairEffectsUnderWay();  // never freed: used at exit
        return *table;
    }

    void begin(const TrustStore* store, const std::string& deviceId) {
        std::lock_guard guard(lock_);
        drainers_[{store, deviceId}].push_back(std::this_thread::get_id());
    }
    void end(const TrustStore* store, const std::string& deviceId) {
        {
            std::lock_guard guard(lock_);
            auto found = drainers_.find({store, deviceId});
            if (found == drainers_.end()) return;
            auto& threads = found->second;
            auto self = std::find(threads.begin(), threads.end(), std::this_thread::get_id());
            threads.erase(self != threads.end() ? self : threads.begin());
            if (threads.empty()) drainers_.erase(found);
        }
        ended_.notify_all();
    }
    // A thread carrying out effects itself cannot wait for them.
    void awaitNone(const TrustStore* store, const std::string& deviceId) {
        std::unique_lock guard(lock_);
        ended_.wait(guard, [&] {
            auto found = drainers_.find({store, deviceId});
            return found == drainers_.end() ||
                   std::find(found->second.begin(), found->second.end(),
                             std::this_thread::get_id()) != found->second.end();
        });
    }

  private:
    std::mutex lock_;
    std::condition_variable ended_;
    std::map<std::pair<const TrustStore*, std::string>, std::vector<std::thread::id>> drainers_;
};

PairState startingState(const TrustStore& trustStore, const DeviceLink& link, bool canPair) {
    PairEffectsUnderWay::instance().awaitNone(&trustStore, link.identity().deviceId);
    bool trusted = trustStore.isTrusted(link.identity().deviceId);
    return canPair && trusted ? PairState::paired : PairState::notPaired;
}

}  // namespace

std::shared_ptr<Device> Device::create(std::shared_ptr<DeviceLink> link,
                                       std::shared_ptr<const DeviceCertificate> ownCertificate,
                                       std::shared_ptr<TrustStore> trustStore,
                                       std::shared_ptr<GuestAccess> guests, bool canPair,
                                       SecondsClock clock, FeaturesSource ownFeatures) {
    return std::make_shared<Device>(Passkey{}, std::move(link), std::move(ownCertificate),
                                    std::move(trustStore), std::move(guests), canPair,
                                    std::move(clock), std::move(ownFeatures));
}

Device::Device(Passkey, std::shared_ptr<DeviceLink> link,
               std::shared_ptr<const DeviceCertificate> ownCertificate,
               std::shared_ptr<TrustStore> trustStore, std::shared_ptr<GuestAccess> guests,
               bool canPair, SecondsClock clock, FeaturesSource ownFeatures)
    : link_(std::move(link)),
      canPair_(canPair),
      ownCertificate_(std::move(ownCertificate)),
      trustStore_(std::move(trustStore)),
      clock_(std::move(clock)),
      guests_(std::move(guests)),
      ownFeatures_(std::move(ownFeatures)),
      pairing_(startingState(*trustStore_, *link_, canPair_), pairingTimeout, maxClockSkew,
               canPair_),
      peerFeatures_(link_->identity().features),
      lastReceived_(clock_()) {
    // A device that may not pair leaves no trust behind.
    if (!canPair_) trustStore_->forget(id());
}

void Device::start() {
    std::weak_ptr<Device> weak = weak_from_this();
    link_->onPacket = [weak](const NetworkPacket& packet) {
        if (auto self = weak.lock()) self->handle(packet);
    };
    link_->onClosed = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->currentDelegate()) delegate->deviceDisconnected(self);
    };
}

void Device::setDelegate(std::weak_ptr<DeviceDelegate> delegate) {
    std::lock_guard guard(lock_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<DeviceDelegate> Device::currentDelegate() const {
    std::lock_guard guard(lock_);
    return delegate_.lock();
}

PairState Device::pairState() const {
    std::lock_guard guard(lock_);
    return pairing_.state();
}

PhoneFeatures Device::features() const {
    std::lock_guard guard(lock_);
    return peerFeatures_;
}

std::string Device::verificationCode() const {
    SysSeconds timestamp;
    {
        std::lock_guard guard(lock_);
        timestamp = pairing_.requestTimestamp();
    }
    return codeFor(timestamp);
}

std::string Device::codeFor(SysSeconds requestTimestamp) const {
    return VerificationKey::compute(ownCertificate_->publicKeyDER(), link_->publicKeyDER(),
                                    requestTimestamp.time_since_epoch().count());
}

NetworkPacket Device::heartbeatPacket(bool pong) {
    return NetworkPacket(PacketType::heartbeat, JSONObject{{"pong", JSONValue(pong)}});
}

void Device::handle(const NetworkPacket& packet) {
    {
        std::lock_guard guard(lock_);
        lastReceived_ = clock_();
    }

    if (packet.type == PacketType::heartbeat) {
        // Only an explicit true is an answer; anything else is a probe.
        if (!packet.readBool("pong").value_or(false)) link_->send(heartbeatPacket(true));
        return;
    }
    if (packet.type == PacketType::pair) {
        run([&packet](PairingStateMachine& machine, SysSeconds now) {
            return machine.handle(packet, now);
        });
        return;
    }
    if (packet.type == PacketType::features && packet.member(PhoneFeatures::bodyKey)) {
        // Only a paired peer may narrow or widen what this side sends it.
        PhoneFeatures reported = PhoneFeatures::fromBody(packet);
        std::lock_guard guard(lock_);
        if (pairing_.state() == PairState::paired) peerFeatures_ = std::move(reported);
    }

    if (!ownFeatures_().accepts(packet.type)) return;
    bool admitted =
        pairState() == PairState::paired || (guests_ && guests_->admitsIncoming(id(), packet));
    if (!admitted) return;
    if (auto delegate = currentDelegate()) delegate->deviceReceived(shared_from_this(), packet);
}

bool Device::maySend(const NetworkPacket& packet) {
    // Remote commands go only to a peer that says it takes them: a TV
    // without a remote would act on nothing. Other types follow the
    // features, as peers often list fewer types than they take.
    if (packet.type == PacketType::remote &&
        !link_->identity().incomingCapabilities.contains(packet.type))
        return false;
    if (!ownFeatures_().sends(packet.type)) return false;
    bool paired;
    {
        std::lock_guard guard(lock_);
        if (!peerFeatures_.accepts(packet.type)) return false;
        paired = pairing_.state() == PairState::paired;
    }
    if (paired) return true;
    return guests_ && guests_->admitsOutgoing(id(), packet);
}

bool Device::send(const NetworkPacket& packet) {
    if (!maySend(packet)) return false;
    link_->send(packet);
    return true;
}

void Device::run(const std::function<PairAction(PairingStateMachine&, SysSeconds)>& operation) {
    {
        std::lock_guard guard(lock_);
        PairAction action = operation(pairing_, clock_());
        if (action.kind == PairAction::Kind::none) return;
        pairEffects_.push_back({std::move(action), pairing_.state(), pairing_.requestTimestamp()});
        // Whoever is carrying out the queue also carries out this step, in
        // order; waiting for it here could deadlock with a callee.
        if (drainingPairEffects_) return;
        drainingPairEffects_ = true;
        PairEffectsUnderWay::instance().begin(trustStore_.get(), id());
    }
    drainPairEffects();
}

void Device::drainPairEffects() {
    for (;;) {
        PairEffect effect;
        {
            std::lock_guard guard(lock_);
            if (pairEffects_.empty()) {
                drainingPairEffects_ = false;
                PairEffectsUnderWay::instance().end(trustStore_.get(), id());
                return;
            }
            effect = std::move(pairEffects_.front());
            pairEffects_.pop_front();
        }
        try {
            apply(effect);
        } catch (...) {
            // A throwing callee must not leave the queue without a drainer:
            // the next step picks up what is left.
            std::lock_guard guard(lock_);
            drainingPairEffects_ = false;
            PairEffectsUnderWay::instance().end(trustStore_.get(), id());
            throw;
        }
    }
}

void Device::apply(const PairEffect& effect) {
    switch (effect.action.kind) {
        case PairAction::Kind::none:
            return;
        case PairAction::Kind::askUser:
            if (auto delegate = currentDelegate())
                delegate->devicePairRequested(shared_from_this(), codeFor(effect.requestTimestamp));
            break;
        case PairAction::Kind::send:
            link_->send(*effect.action.packet);
            break;
        case PairAction::Kind::paired:
        case PairAction::Kind::unpaired:
            break;
    }

    switch (effect.state) {
        case PairState::requested:
        case PairState::requestedByPeer:
            break;
        case PairState::paired:
            trustStore_->trust(id(), link_->certificateDER());
            sendFeatures();
            break;
        case PairState::notPaired:
            trustStore_->forget(id());
            break;
    }

    if (auto delegate = currentDelegate())
        delegate->devicePairStateChanged(shared_from_this(), effect.state);
}

void Device::sendFeatures() {
    PhoneFeatures own = ownFeatures_();
    if (own.reported) link_->send(own.toPacket());
}

void Device::requestPair() {
    run([](PairingStateMachine& machine, SysSeconds now) { return machine.requestPair(now); });
}

void Device::accept() {
    run([](PairingStateMachine& machine, SysSeconds) { return machine.accept(); });
}

void Device::reject() {
    run([](PairingStateMachine& machine, SysSeconds) { return machine.reject(); });
}

void Device::unpair() {
    run([](PairingStateMachine& machine, SysSeconds) { return machine.unpair(); });
}

void Device::tick() {
    run([](PairingStateMachine& machine, SysSeconds now) { return machine.tick(now); });
    heartbeat();
}

void Device::heartbeat() {
    // A peer that does not send heartbeats is neither probed nor timed out.
    if (!link_->identity().outgoingCapabilities.count(PacketType::heartbeat)) return;
    SysSeconds lastReceived;
    {
        std::lock_guard guard(lock_);
        lastReceived = lastReceived_;
    }
    std::chrono::seconds silence = clock_() - lastReceived;
    if (silence <= heartbeatTimeout) {
        link_->send(heartbeatPacket(false));
    } else {
        link_->close("no heartbeat for " + std::to_string(heartbeatTimeout.count()) + " seconds");
    }
}

}  // namespace pontil
