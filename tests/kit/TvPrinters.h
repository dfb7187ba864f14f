#pragma once

// Readable gtest output for the TV engine's value records.

#include <ostream>

#include "PontilKit/tv/ByteRange.h"
#include "PontilKit/tv/CastPosition.h"
#include "PontilKit/tv/Ssdp.h"
#include "PontilKit/tv/TvRenderer.h"

namespace pontil {

inline void PrintTo(const ByteRange& r, std::ostream* os) {
    *os << r.start << "..." << r.end;
}
inline void PrintTo(const CastPosition& p, std::ostream* os) {
    *os << "{position " << p.position << ", duration " << p.duration << "}";
}
inline void PrintTo(const SsdpReply& r, std::ostream* os) {
    *os << "{location " << r.location << ", usn " << r.usn << ", target " << r.target << "}";
}
inline void PrintTo(const TvRenderer& tv, std::ostream* os) {
    *os << "{id " << tv.id << ", name " << tv.name << ", av " << tv.avTransportUrl << ", rc "
        << tv.renderingControlUrl.value_or("(none)");
    if (tv.cast) *os << ", cast " << tv.cast->host << ":" << tv.cast->port;
    *os << "}";
}

}  // namespace pontil
