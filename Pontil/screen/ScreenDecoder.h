#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "Pontil/screen/Picture.h"
#include "Pontil/screen/PixelSize.h"
#include "PontilKit/messages/ScreenFrame.h"

namespace pontil {

// Sorts the NAL units of a phone's H.264 frames: keeps the parameter sets
// (a new pair is a new format, whose size is read from the sequence set)
// and packs the other units of each frame into one sample for the decoder.
// Not locked: the decoder holds its lock around it.
class NalPackager {
  public:
    struct Result {
        // Set when this frame brought parameter sets that differ from the last.
        bool formatChanged = false;
        // The frame's units other than parameter sets, each after a four-byte
        // start code; empty when there is no format or nothing to show.
        std::vector<uint8_t> sample;
    };

    Result convert(std::span<const uint8_t> data);
    void reset();

    // The parameter sets of the format in use, each after a start code, as
    // the decoder's set-up data; empty without a format.
    std::vector<uint8_t> parameterSets() const;
    // The format's picture size; none without a format.
    std::optional<PixelSize> size() const { return size_; }

  private:
    void makeFormat();

    std::optional<std::vector<uint8_t>> sps_;
    std::optional<std::vector<uint8_t>> pps_;
    std::optional<PixelSize> size_;
};

// Turns a phone's H.264 video frames into pictures: NalPackager's samples
// go through libavcodec at low delay on the calling (stream's) thread, and
// the newest decoded picture is kept as BGRA for the view.
//
// decode() and reset() from any thread; they serialise on one lock. onSize
// runs with that lock held, on the thread that decoded; onPicture after it
// is released. Both are set before the first frame.
class ScreenDecoder {
  public:
    // The longest side accepted from a phone; a larger sequence set is
    // refused before anything is decoded.
    static constexpr int64_t kMaxSide = 4096;

    // `threads`: the decoder's slice threads (1 decodes on the caller's
    // thread alone).
    explicit ScreenDecoder(int threads = 1);
    ~ScreenDecoder();
    ScreenDecoder(const ScreenDecoder&) = delete;
    ScreenDecoder& operator=(const ScreenDecoder&) = delete;

    // A new format's size, in pixels.
    std::function<void(PixelSize)> onSize;
    // The newest picture changed (a new one, or none after reset()).
    std::function<void()> onPicture;

    void decode(const ScreenFrame& frame);
    // Forgets the parameter sets and the format, and shows black.
    void reset();
    // The newest decoded picture; none before the first and after reset().
    // It stays as it is while held: the decoder refills only pictures that
    // every holder has let go.
    std::shared_ptr<const Picture> picture() const;

    // The NAL units of an Annex-B byte stream, without their start codes.
    // Bytes before the first start code belong to no unit; data without a
    // start code is one unit, empty data none.
    static std::vector<std::span<const uint8_t>> units(std::span<const uint8_t> data);
    // The picture size a sequence parameter set (its unit, header byte
    // first) describes, after cropping; none when it cannot be read.
    static std::optional<PixelSize> spsSize(std::span<const uint8_t> sps);

  private:
    struct Codec;

    void openCodec();
    std::shared_ptr<const Picture> decodeSample(const std::vector<uint8_t>& sample);

    const int threads_;
    mutable std::mutex lock_;
    NalPackager packager_;
    std::unique_ptr<Codec> codec_;

    mutable std::mutex pictureLock_;
    std::shared_ptr<const Picture> picture_;
};

}  // namespace pontil
