#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "PontilKit/base/Clock.h"
#include "PontilKit/base/GuestAccess.h"
#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/link/DeviceCertificate.h"
#include "PontilKit/link/DeviceLink.h"
#include "PontilKit/link/PairingStateMachine.h"
#include "PontilKit/link/PayloadStream.h"
#include "PontilKit/link/PayloadTypes.h"
#include "PontilKit/link/PhoneFeatures.h"
#include "PontilKit/link/TrustStore.h"

namespace pontil {

class Device;
class PayloadTransfer;

// The owner of a device, held weakly. Every hook defaults to nothing so an
// owner implements only what it needs. Received packets come on the link's
// thread. Pairing reports come in the order of the pairing steps, on the
// thread of the step that caused them, or, while another thread is carrying
// out earlier steps' effects, on that thread (a step never waits for another).
class DeviceDelegate {
  public:
    virtual ~DeviceDelegate() = default;

    // The peer asked to pair; `code` is the eight-character code to compare.
    virtual void devicePairRequested(const std::shared_ptr<Device>& /*device*/,
                                     const std::string& /*code*/) {}
    // After every pairing step that did something, with the state after it.
    virtual void devicePairStateChanged(const std::shared_ptr<Device>& /*device*/,
                                        PairState /*state*/) {}
    // A received packet that passed the gates.
    virtual void deviceReceived(const std::shared_ptr<Device>& /*device*/,
                                const NetworkPacket& /*packet*/) {}
    // Once, when the link has closed.
    virtual void deviceDisconnected(const std::shared_ptr<Device>& /*device*/) {}
};

// One connected peer: its one link plus everything that decides what may
// travel on it (pairing, both sides' features, guest admission), heartbeats,
// and reports to the owner. Lives exactly as long as its link; a new
// connection makes a new device.
//
// One lock guards the pairing machine, the peer's features and the time of
// the last packet; it is never held while calling out (delegate, guest
// access, trust store, own features, link), so every callee may call back
// into the device. Only `clock` runs under it and must not call back.
//
// The effects of pairing steps (pair packets, trust writes, reports) are
// queued under the lock in the machine's order and carried out outside it by
// one thread at a time, the one that found nobody doing so; the others
// return at once. So the trust store and the reports always end in the
// machine's last state, and a step made from inside a report (accept() from
// devicePairRequested) is carried out right after that report returns.
class Device : public std::enable_shared_from_this<Device> {
  public:
    static constexpr std::chrono::seconds heartbeatTimeout{30};
    static constexpr std::chrono::seconds pairingTimeout{30};
    static constexpr std::chrono::seconds maxClockSkew{1800};

    using FeaturesSource = std::function<PhoneFeatures()>;

    // A trusted peer starts paired when it may pair; a peer that may not pair
    // has its trust entry removed. The store is read once an earlier device of
    // the same peer and store (a link being replaced) has carried out the
    // pairing effects it had queued, so this may wait for them briefly (never
    // for those its own thread is carrying out). `guests` may be null (no guest traffic).
    // `clock` gives the wall clock in whole seconds; `ownFeatures` is asked
    // anew at every use (the default reports nothing, so every type passes and
    // no features packet is sent).
    static std::shared_ptr<Device> create(std::shared_ptr<DeviceLink> link,
                                          std::shared_ptr<const DeviceCertificate> ownCertificate,
                                          std::shared_ptr<TrustStore> trustStore,
                                          std::shared_ptr<GuestAccess> guests, bool canPair,
                                          SecondsClock clock = nowSeconds,
                                          FeaturesSource ownFeatures = PhoneFeatures::all);

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Installs the link's callbacks, each holding the device weakly. Call
    // once, right after creation, on the link's thread.
    void start();

    const std::shared_ptr<DeviceLink>& link() const { return link_; }
    bool canPair() const { return canPair_; }
    void setDelegate(std::weak_ptr<DeviceDelegate> delegate);

    const std::string& id() const { return link_->identity().deviceId; }
    const std::string& name() const { return link_->identity().deviceName; }
    PairState pairState() const;
    bool isPaired() const { return pairState() == PairState::paired; }
    // The peer's reported features.
    PhoneFeatures features() const;
    // The code both sides show for the current request.
    std::string verificationCode() const;

    // Writes the packet when the gates let it go: both sides' features allow
    // it, the peer is paired or admitted as a guest, and, for remote
    // commands only, the peer announced "pontil.remote" among the types it
    // takes. False when a gate refuses.
    bool send(const NetworkPacket& packet);

    // Pairing steps asked by the user.
    void requestPair();
    void accept();
    void reject();
    void unpair();

    // The owner's periodic step (every 5 seconds): ends an own pairing
    // request that went unanswered, then probes the peer or closes the link
    // when it has gone silent.
    void tick();

    // Payloads: a file or a live stream travels beside its packet on a
    // connection of its own, which must present this link's certificate.
    // Completions, progress and data callbacks run on payload threads.

    // Where payload offers listen and how long payloads wait; set before the
    // first payload operation (tests use free ports and short waits).
    void configurePayloads(PortRange ports, PayloadTimeouts timeouts);

    // Offers the rest of the open file `fd` with the packet. False when the
    // gates refuse it or no payload service exists (then `completion` is not
    // called and `fd` stays the caller's), or when no port could be bound
    // (then `completion` gets the bind error). On true the offer owns `fd`.
    // On true, `offered` (when given) gets the offer, for withdrawPayload.
    bool sendWithPayload(const NetworkPacket& packet, int64_t size, int fd,
                         PayloadProgress onProgress, PayloadCompletion completion,
                         PayloadOffer* offered = nullptr);
    // Withdraws an offer of this device that nobody has fetched yet (see
    // PayloadTransfer::withdraw); never another offer that took its port.
    void withdrawPayload(const PayloadOffer& offer, WithdrawnPort port);
    // Offers a live stream; only the pairing state is asked. On true,
    // `offered` (when given) gets the offer, for withdrawPayload.
    bool sendStream(const NetworkPacket& packet, std::shared_ptr<PayloadStream> stream,
                    PayloadOffer* offered = nullptr);
    // Fetches the file the packet announces into `fd` at its position;
    // `kept` as for PayloadTransfer::receive. Throws ProtocolError "packet
    // has no payload" or "payloads unavailable".
    void receivePayload(const NetworkPacket& packet, int fd, PayloadProgress onProgress,
                        PayloadCompletion completion, PayloadKept kept = nullptr);
    // Fetches the stream the packet announces. Throws ProtocolError "packet
    // has no stream" or "payloads unavailable".
    void receiveStream(const NetworkPacket& packet, PayloadDataSink onData,
                       PayloadCompletion completion);

  private:
    struct Passkey {};

  public:
    Device(Passkey, std::shared_ptr<DeviceLink> link,
           std::shared_ptr<const DeviceCertificate> ownCertificate,
           std::shared_ptr<TrustStore> trustStore, std::shared_ptr<GuestAccess> guests,
           bool canPair, SecondsClock clock, FeaturesSource ownFeatures);

  private:
    void handle(const NetworkPacket& packet);
    bool maySend(const NetworkPacket& packet);
    // What one pairing step asks of the world, in the machine's order.
    struct PairEffect {
        PairAction action;
        PairState state = PairState::notPaired;  // after the step
        SysSeconds requestTimestamp{};           // for the code of an askUser
    };
    // Runs one pairing-machine operation under the lock and queues its
    // effects; then carries out the queue unless another thread already is.
    void run(const std::function<PairAction(PairingStateMachine&, SysSeconds now)>& operation);
    void drainPairEffects();
    void apply(const PairEffect& effect);
    std::string codeFor(SysSeconds requestTimestamp) const;
    void heartbeat();
    void sendFeatures();
    static NetworkPacket heartbeatPacket(bool pong);
    std::shared_ptr<DeviceDelegate> currentDelegate() const;
    // The payload service, made on first use; null when making it failed.
    std::shared_ptr<PayloadTransfer> payloads();

    const std::shared_ptr<DeviceLink> link_;
    const bool canPair_;
    const std::shared_ptr<const DeviceCertificate> ownCertificate_;
    const std::shared_ptr<TrustStore> trustStore_;
    const SecondsClock clock_;
    const std::shared_ptr<GuestAccess> guests_;
    const FeaturesSource ownFeatures_;

    mutable std::mutex lock_;
    std::weak_ptr<DeviceDelegate> delegate_;
    PairingStateMachine pairing_;
    std::deque<PairEffect> pairEffects_;
    bool drainingPairEffects_ = false;  // some thread is carrying out pairEffects_
    PhoneFeatures peerFeatures_;
    SysSeconds lastReceived_;
    PortRange payloadPorts_ = payloadPortRange;
    PayloadTimeouts payloadTimeouts_;
    std::shared_ptr<PayloadTransfer> payloads_;
    bool payloadsFailed_ = false;
};

}  // namespace pontil
