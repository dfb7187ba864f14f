#pragma once

#include <string>

namespace pontil {

// A pending pairing request or PontDrop ask, shown one at a time by the
// request window. A value; any thread.
struct Request {
    enum class Kind { pairing, pontDrop };
    Kind kind = Kind::pairing;
    // The asking device's id for a pairing; the offer's id for a PontDrop.
    std::string id;

    static Request pairing(std::string deviceId) { return {Kind::pairing, std::move(deviceId)}; }
    static Request pontDrop(std::string askId) { return {Kind::pontDrop, std::move(askId)}; }
    friend bool operator==(const Request&, const Request&) = default;
};

}  // namespace pontil
