// Feeds one stream to two readers, whole and cut into chunks chosen by the
// input, and requires the same frames (or the same refusal) from both.
#include <cstdlib>
#include <optional>
#include <string>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/messages/ScreenFrameReader.h"

using namespace pontil;

namespace {

struct Outcome {
    std::vector<ScreenFrame> frames;
    std::optional<std::string> error;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte seeds the chunk sizes; the rest is the stream.
    uint32_t seed = data[0];
    std::span<const uint8_t> stream(data + 1, size - 1);

    Outcome whole;
    ScreenFrameReader a;
    try {
        whole.frames = a.feed(stream);
    } catch (const ProtocolError& e) {
        whole.error = e.description();
    }

    Outcome chunked;
    ScreenFrameReader b;
    size_t at = 0;
    try {
        while (at < stream.size()) {
            seed = seed * 1103515245u + 12345u;
            size_t len = std::min<size_t>(stream.size() - at, (seed >> 16) % 17);
            for (auto& f : b.feed(stream.subspan(at, len))) chunked.frames.push_back(std::move(f));
            at += len;
        }
    } catch (const ProtocolError& e) {
        chunked.error = e.description();
    }

    if (whole.error != chunked.error) abort();
    // The chunked reader may have handed out the frames before the refused
    // header in earlier calls; the whole-stream reader had only the one.
    if (whole.error) return 0;
    if (whole.frames != chunked.frames) abort();
    if (a.pendingSize() != b.pendingSize()) abort();
    for (const auto& f : whole.frames) {
        if (f.data.size() > ScreenFrame::maxSize) abort();
        auto h = f.header();
        (void)h;
    }
    return 0;
}
