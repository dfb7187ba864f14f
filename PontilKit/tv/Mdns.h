#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "PontilKit/tv/DnsRecord.h"
#include "PontilKit/tv/TvRenderer.h"

namespace pontil {

// The pure half of the search for Cast receivers over multicast DNS: the
// question, a reader of answer packets, and the step that turns one packet's
// records into receivers. Nothing throws; pure functions, any thread.
namespace Mdns {

inline constexpr std::string_view address = "224.0.0.251";
inline constexpr uint16_t port = 5353;
inline constexpr int a = 1;
inline constexpr int ptr = 12;
inline constexpr int txt = 16;
inline constexpr int srv = 33;

// A PTR question for `service` asking for a unicast answer (class 0x8001).
// Nothing for a name with a label over 63 bytes, which DNS cannot carry.
std::optional<std::vector<uint8_t>> query(std::string_view service);

// A response's A, PTR, TXT and SRV records in packet order; other types are
// passed over. Empty for a query, or when anything in the packet is
// truncated, points outside it or chains more than 16 compression pointers.
std::vector<DnsRecord> parse(std::span<const uint8_t> packet);

// One receiver per PTR record of the Cast service, in their order. An A
// record may only name a unicast host: loopback, 0.0.0.0/8, multicast and
// reserved addresses (broadcast among them) are not taken, so an answer
// cannot send the Cast channel, and the media address with its token, to
// this machine's own services or to the whole network; the receiver's host
// is then the sender, as when there is no A record.
std::vector<TvRenderer> castTvs(const std::vector<DnsRecord>& records, std::string_view sender);

}  // namespace Mdns
}  // namespace pontil
