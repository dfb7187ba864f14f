// The phone's H.264 frames as the decoder first sees them: the Annex-B
// splitter, the sequence set's size reader and the packaging of a frame
// against the parameter sets kept from earlier frames. Requires every unit
// to lie inside the frame, every size read to be positive, and no packed
// sample without a format within the size limit.
#include <cstdlib>

#include "Pontil/screen/ScreenDecoder.h"

using namespace pontil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    size_t total = 0;
    for (auto unit : ScreenDecoder::units(input)) {
        if (unit.data() < data || unit.data() + unit.size() > data + size) abort();
        total += unit.size();
    }
    if (total > size) abort();

    if (auto read = ScreenDecoder::spsSize(input))
        if (read->width <= 0 || read->height <= 0) abort();

    // The input split in two frames, the first byte saying where.
    NalPackager packager;
    size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    for (auto frame : {input.subspan(0, cut), input.subspan(cut)}) {
        auto result = packager.convert(frame);
        auto kept = packager.size();
        if (!result.sample.empty() && !kept) abort();
        if (kept &&
            (kept->width > ScreenDecoder::kMaxSide || kept->height > ScreenDecoder::kMaxSide ||
             kept->width <= 0 || kept->height <= 0))
            abort();
    }
    return 0;
}
