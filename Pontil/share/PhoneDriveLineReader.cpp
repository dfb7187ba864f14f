#include "Pontil/share/PhoneDriveLineReader.h"

#include "PontilKit/base/ProtocolError.h"

namespace pontil {

PhoneDriveLineReader::State PhoneDriveLineReader::add(std::string_view chunk) {
    if (state_ != State::reading) return state_;
    if (chunk.size() > kReadSize) return state_ = State::refused;
    try {
        decoder_.decode(chunk, [this](std::string_view line) {
            if (state_ == State::line) return;  // only the first line counts
            line_ = line;
            state_ = State::line;
        });
    } catch (const ProtocolError&) {
        // Too long without a line feed; a line found in this chunk still wins.
        if (state_ != State::line) state_ = State::refused;
    }
    return state_;
}

}  // namespace pontil
