#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "PontilKit/base/Clock.h"
#include "PontilKit/base/GuestAccess.h"
#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// The ask-then-send engine: keeps the offers this device received (incoming)
// and sent (outgoing), answers requests, moves offers from asking to
// accepted, builds and reads the three offer packets and the share packets of
// an accepted offer, and as GuestAccess decides what may pass to and from an
// unpaired device. It has no timer or thread: the owner calls expire() on its
// periodic tick and sends every packet returned here to the offer's other
// device. One instance per application, shared across threads.
class PontDrop final : public GuestAccess {
  public:
    static constexpr std::chrono::milliseconds askWindow{60'000};
    static constexpr std::chrono::milliseconds acceptedWindow{3'600'000};
    static constexpr std::chrono::milliseconds everyoneWindow{600'000};
    // A sent offer waits for the receiver's ask time plus a margin for the
    // round trip.
    static constexpr std::chrono::milliseconds answerWait = askWindow + std::chrono::seconds{5};
    static constexpr size_t maxAsking = 3;
    static constexpr size_t maxItems = 1000;
    // In UTF-16 code units, as the text is counted on every platform we meet.
    static constexpr size_t maxText = 65'536;
    static constexpr size_t maxIdUnits = 64;
    static constexpr std::string_view tag = "pontil.pontdrop";

    // Who, besides paired devices, may send offers here.
    class Receiving {
      public:
        enum Value : uint8_t { off, everyoneFor10Minutes, everyone };
        constexpr Receiving(Value v) : v_(v) {}
        constexpr operator Value() const { return v_; }
        static constexpr std::array<Value, 3> allCases{off, everyoneFor10Minutes, everyone};
        static std::optional<Receiving> fromRawValue(std::string_view raw);
        std::string_view rawValue() const;

      private:
        Value v_;
    };

    // Why an offer was refused.
    class Reason {
      public:
        enum Value : uint8_t { declined, unavailable, busy };
        constexpr Reason(Value v) : v_(v) {}
        constexpr operator Value() const { return v_; }
        static constexpr std::array<Value, 3> allCases{declined, unavailable, busy};
        static std::optional<Reason> fromRawValue(std::string_view raw);
        // "busy" and "unavailable" as such; anything else, absent included, is
        // a plain decline.
        static Reason fromWire(const std::optional<std::string>& wire);
        std::string_view rawValue() const;

      private:
        Value v_;
    };

    // One file of an offer.
    struct Item {
        std::string name;
        int64_t size = 0;
        // The name under which a receiver stores the file.
        std::string safeName() const;
        friend bool operator==(const Item&, const Item&) = default;
    };

    struct Offer {
        std::string id;
        // The other side: the sender of a received offer, the recipient of a sent one.
        std::string deviceId;
        std::vector<Item> items;
        std::optional<std::string> text;
        // The sum of the item sizes, held at the 64-bit limits instead of
        // overflowing (a received offer may list 1000 sizes near 2^63).
        int64_t totalSize() const;
        friend bool operator==(const Offer&, const Offer&) = default;
    };

    // What onRequest gives: an offer to show to the user (now recorded), or a
    // refusal to send back at once (nothing recorded).
    class Incoming {
      public:
        static Incoming ask(Offer offer) { return Incoming(std::move(offer)); }
        static Incoming reply(NetworkPacket packet) { return Incoming(std::move(packet)); }
        const Offer* askedOffer() const { return std::get_if<Offer>(&v_); }
        const NetworkPacket* replyPacket() const { return std::get_if<NetworkPacket>(&v_); }
        friend bool operator==(const Incoming&, const Incoming&) = default;

      private:
        explicit Incoming(std::variant<Offer, NetworkPacket> v) : v_(std::move(v)) {}
        std::variant<Offer, NetworkPacket> v_;
    };

    // What onResponse gives.
    struct Answer {
        Offer offer;
        bool accepted = false;
        std::optional<Reason> reason;  // absent when accepted
        friend bool operator==(const Answer&, const Answer&) = default;
    };

    // The engine's durations; tests may shorten them, the application keeps these.
    struct Durations {
        std::chrono::milliseconds askWindow;
        std::chrono::milliseconds acceptedWindow;
        std::chrono::milliseconds everyoneWindow;
        std::chrono::milliseconds answerWait;
    };
    static constexpr Durations defaultDurations{askWindow, acceptedWindow, everyoneWindow,
                                                answerWait};

    // `clock` gives the wall clock in milliseconds.
    explicit PontDrop(MillisClock clock = nowMillis, Durations durations = defaultDurations);
    PontDrop(const PontDrop&) = delete;
    PontDrop& operator=(const PontDrop&) = delete;

    // The effective mode: the timed mode reads as off once its window ended.
    Receiving receiving() const;
    // Always restarts the ten-minute window, whatever the mode.
    void setReceiving(Receiving mode);
    // End of the window while the timed mode is in effect.
    std::optional<SysMillis> receivingUntil() const;
    // Puts back a saved mode and window end (the epoch when absent) without
    // stamping.
    void restore(Receiving mode, std::optional<SysMillis> until);

    // Records a new outgoing offer and gives its request packet. An empty
    // text counts as none; nothing is built or recorded for an offer with
    // neither items nor text.
    std::optional<NetworkPacket> request(std::string_view to, std::vector<Item> items,
                                         std::optional<std::string> text = std::nullopt);
    static NetworkPacket requestPacket(const Offer& offer);
    // Reads the offer of a request packet; nothing when it is malformed or
    // over the limits.
    static std::optional<Offer> offer(std::string_view from, const NetworkPacket& packet);

    // Nothing means ignore the packet: malformed, or an offer id already
    // held, that of a received offer or of one of ours.
    std::optional<Incoming> onRequest(std::string_view from, const NetworkPacket& packet,
                                      bool isPaired);
    std::optional<Answer> onResponse(std::string_view from, const NetworkPacket& packet);
    std::optional<NetworkPacket> accept(std::string_view offerId);
    std::optional<NetworkPacket> decline(std::string_view offerId);
    // Either side may cancel; gives the packet for the other side.
    std::optional<NetworkPacket> cancel(std::string_view offerId);
    std::optional<Offer> onCancel(std::string_view from, const NetworkPacket& packet);
    // Forgets and gives the offers whose deadline has come, incoming first.
    std::vector<Offer> expire();
    bool isActive(std::string_view offerId) const;

    bool admitsIncoming(std::string_view deviceId, const NetworkPacket& packet) override;
    bool admitsOutgoing(std::string_view deviceId, const NetworkPacket& packet) override;

    // The share packets that carry an accepted offer. A file's payload is the
    // whole file: offers never resume.
    static NetworkPacket file(std::string_view offerId, const Item& item);
    // A link when the text is one http(s) URL, a text packet otherwise.
    static NetworkPacket text(std::string_view offerId, std::string_view text);
    static std::optional<std::string> requestId(const NetworkPacket& packet);

  private:
    enum class Stage : uint8_t { asking, accepted };
    struct Transfer {
        Offer offer;
        Stage stage = Stage::asking;
        SysMillis expires{};
        std::vector<Item> waiting;
        bool textWaiting = false;
    };
    using Table = std::map<std::string, Transfer, std::less<>>;

    Receiving currentReceiving(SysMillis now) const;
    static NetworkPacket response(std::string_view offerId, Reason reason);
    bool take(Table& table, std::string_view deviceId, const NetworkPacket& packet,
              std::optional<int64_t> size, SysMillis now);
    static bool names(const Table& table, const NetworkPacket& packet, std::string_view deviceId,
                      Stage stage);

    const MillisClock clock_;
    const Durations durations_;
    mutable std::mutex lock_;
    Table incoming_;
    Table outgoing_;
    Receiving mode_ = Receiving::off;
    SysMillis everyoneUntil_{};
};

}  // namespace pontil

template <>
struct std::hash<pontil::PontDrop::Item> {
    size_t operator()(const pontil::PontDrop::Item& item) const noexcept {
        size_t h = std::hash<std::string>()(item.name);
        return h ^ (std::hash<int64_t>()(item.size) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
