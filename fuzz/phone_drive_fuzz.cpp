// Feeds the drive bridge's admission path arbitrary bytes in arbitrary
// parts: the line reader, the request decoder and the token check. Checks
// the reader's bound, that the line is what precedes the first line feed,
// and that a decoded request encodes and decodes to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Pontil/share/PhoneDriveLineReader.h"
#include "Pontil/share/PhoneDriveToken.h"
#include "PontilKit/messages/PhoneDriveMessage.h"

using namespace pontil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the part sizes; the rest is the stream.
    unsigned seed = data[0];
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    PhoneDriveLineReader reader;
    size_t at = 0;
    while (at < stream.size() && reader.state() == PhoneDriveLineReader::State::reading) {
        seed = seed * 1103515245u + 12345u;
        size_t part = 1 + (seed >> 16) % PhoneDriveLineReader::kReadSize;
        if (part > stream.size() - at) part = stream.size() - at;
        reader.add(stream.substr(at, part));
        at += part;
        if (reader.buffered() > PhoneDriveLineReader::kMaxLine + PhoneDriveLineReader::kReadSize)
            std::abort();
    }
    if (reader.state() != PhoneDriveLineReader::State::line) return 0;
    size_t lf = stream.find('\n');
    if (lf == std::string_view::npos || reader.line() != stream.substr(0, lf)) std::abort();

    auto request = PhoneDriveMessage::decodeRequest(reader.line());
    if (!request) return 0;
    auto line = PhoneDriveMessage::line(*request);
    if (line.find('\n') != line.size() - 1) std::abort();
    if (PhoneDriveMessage::decodeRequest(std::string_view(line).substr(0, line.size() - 1)) !=
        request)
        std::abort();
    const std::string token = "0123456789abcdef0123456789abcdef";
    if (PhoneDriveToken::matches(token, request->token) != (request->token == token)) std::abort();
    return 0;
}
