#include "Pontil/screen/ScreenDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace pontil {

namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr int kSpsType = 7;
constexpr int kPpsType = 8;

void appendUnit(std::vector<uint8_t>& out, std::span<const uint8_t> unit) {
    out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
    out.insert(out.end(), unit.begin(), unit.end());
}

// Reads the bits of a unit's payload, skipping the emulation-prevention
// bytes (00 00 03) the encoder put in.
class SpsBits {
  public:
    explicit SpsBits(std::span<const uint8_t> payload) {
        rbsp_.reserve(payload.size());
        int zeros = 0;
        for (uint8_t b : payload) {
            if (zeros >= 2 && b == 3) {
                zeros = 0;
                continue;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            rbsp_.push_back(b);
        }
    }
    bool ok() const { return ok_; }
    uint32_t bit() {
        if (pos_ >= rbsp_.size() * 8) {
            ok_ = false;
            return 0;
        }
        uint32_t b = (rbsp_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    uint32_t bits(int n) {
        uint32_t v = 0;
        while (n-- > 0) v = v << 1 | bit();
        return v;
    }
    // Exp-Golomb, unsigned; values beyond 32 bits mark the set unreadable.
    uint64_t ue() {
        int zeros = 0;
        while (ok_ && bit() == 0) {
            if (++zeros > 31) {
                ok_ = false;
                return 0;
            }
        }
        return ok_ ? ((uint64_t{1} << zeros) - 1 + bits(zeros)) : 0;
    }
    int64_t se() {
        uint64_t k = ue();
        return k & 1 ? int64_t((k + 1) / 2) : -int64_t(k / 2);
    }

  private:
    std::vector<uint8_t> rbsp_;
    size_t pos_ = 0;
    bool ok_ = true;
};

void skipScalingList(SpsBits& r, int size) {
    int64_t last = 8, next = 8;
    for (int j = 0; j < size && r.ok(); ++j) {
        if (next != 0) next = (last + r.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

}  // namespace

std::vector<std::span<const uint8_t>> ScreenDecoder::units(std::span<const uint8_t> data) {
    struct Code {
        size_t begin, body;
    };
    std::vector<Code> codes;
    size_t i = 0;
    while (i + 2 < data.size()) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            size_t begin = i > 0 && data[i - 1] == 0 ? i - 1 : i;
            codes.push_back({begin, i + 3});
            i += 3;
        } else {
            ++i;
        }
    }
    std::vector<std::span<const uint8_t>> out;
    if (codes.empty()) {
        if (!data.empty()) out.push_back(data);
        return out;
    }
    for (size_t k = 0; k < codes.size(); ++k) {
        size_t end = k + 1 < codes.size() ? codes[k + 1].begin : data.size();
        // A four-byte code right after a three-byte one can begin before
        // the previous body; such a unit is empty.
        size_t body = std::min(codes[k].body, end);
        out.push_back(data.subspan(body, end - body));
    }
    return out;
}

std::optional<PixelSize> ScreenDecoder::spsSize(std::span<const uint8_t> sps) {
    if (sps.size() < 4 || (sps[0] & 0x1F) != kSpsType) return std::nullopt;
    SpsBits r(sps.subspan(1));
    uint32_t profile = r.bits(8);
    r.bits(16);  // constraint flags, level
    r.ue();      // seq_parameter_set_id
    uint64_t chroma = 1;
    bool separatePlanes = false;
    static constexpr uint32_t kHigh[] = {100, 110, 122, 244, 44,  83, 86,
                                         118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHigh), std::end(kHigh), profile) != std::end(kHigh)) {
        chroma = r.ue();
        if (chroma > 3) return std::nullopt;
        if (chroma == 3) separatePlanes = r.bit();
        r.ue();   // bit_depth_luma_minus8
        r.ue();   // bit_depth_chroma_minus8
        r.bit();  // qpprime_y_zero_transform_bypass_flag
        if (r.bit()) {
            int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i)
                if (r.bit()) skipScalingList(r, i < 6 ? 16 : 64);
        }
    }
    r.ue();  // log2_max_frame_num_minus4
    uint64_t pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        r.bit();
        r.se();
        r.se();
        uint64_t cycle = r.ue();
        if (cycle > 255) return std::nullopt;
        for (uint64_t i = 0; i < cycle; ++i) r.se();
    } else if (pocType != 2) {
        return std::nullopt;
    }
    r.ue();   // max_num_ref_frames
    r.bit();  // gaps_in_frame_num_value_allowed_flag
    uint64_t widthMbs = r.ue() + 1;
    uint64_t heightUnits = r.ue() + 1;
    uint64_t frameMbsOnly = r.bit();
    if (!frameMbsOnly) r.bit();  // mb_adaptive_frame_field_flag
    r.bit();                     // direct_8x8_inference_flag
    uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (r.bit()) {
        cropLeft = r.ue();
        cropRight = r.ue();
        cropTop = r.ue();
        cropBottom = r.ue();
    }
    if (!r.ok()) return std::nullopt;
    uint64_t width = widthMbs * 16;
    uint64_t height = (2 - frameMbsOnly) * heightUnits * 16;
    uint64_t arrayType = separatePlanes ? 0 : chroma;
    uint64_t unitX = arrayType == 0 ? 1 : (arrayType == 3 ? 1 : 2);
    uint64_t unitY = (arrayType == 1 ? 2 : 1) * (2 - frameMbsOnly);
    uint64_t cutX = unitX * (cropLeft + cropRight);
    uint64_t cutY = unitY * (cropTop + cropBottom);
    if (cutX >= width || cutY >= height) return std::nullopt;
    return PixelSize{int64_t(width - cutX), int64_t(height - cutY)};
}

NalPackager::Result NalPackager::convert(std::span<const uint8_t> data) {
    Result result;
    std::vector<std::span<const uint8_t>> pictures;
    for (auto unit : ScreenDecoder::units(data)) {
        if (unit.empty()) continue;
        int type = unit[0] & 0x1F;
        auto keep = [&](std::optional<std::vector<uint8_t>>& stored) {
            if (stored && std::equal(stored->begin(), stored->end(), unit.begin(), unit.end()))
                return;
            stored.emplace(unit.begin(), unit.end());
            result.formatChanged = true;
        };
        if (type == kSpsType)
            keep(sps_);
        else if (type == kPpsType)
            keep(pps_);
        else
            pictures.push_back(unit);
    }
    if (result.formatChanged) makeFormat();
    if (size_ && !pictures.empty())
        for (auto unit : pictures) appendUnit(result.sample, unit);
    return result;
}

void NalPackager::makeFormat() {
    if (!sps_ || !pps_) return;
    // A set that cannot be read, or one larger than a phone's screen, is
    // refused: its pictures are dropped until a usable pair comes, as the
    // slices after it refer to it and not to an earlier one.
    auto size = ScreenDecoder::spsSize(*sps_);
    if (size && size->width <= ScreenDecoder::kMaxSide && size->height <= ScreenDecoder::kMaxSide)
        size_ = size;
    else
        size_.reset();
}

void NalPackager::reset() {
    sps_.reset();
    pps_.reset();
    size_.reset();
}

std::vector<uint8_t> NalPackager::parameterSets() const {
    std::vector<uint8_t> out;
    if (!size_) return out;
    appendUnit(out, *sps_);
    appendUnit(out, *pps_);
    return out;
}

struct ScreenDecoder::Codec {
    AVCodecContext* context = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* scratch = av_frame_alloc();
    SwsContext* scaler = nullptr;
    // Pictures made before, reused once nobody else holds them (the view
    // let them go), so a frame neither allocates nor clears its 18 MB.
    std::vector<std::shared_ptr<Picture>> pictures;

    // A picture of the pool that only the pool holds, else a new one.
    std::shared_ptr<Picture> freePicture() {
        for (const auto& picture : pictures) {
            if (picture.use_count() != 1) continue;
            // The last other holder's release happened before this: its
            // reads of the pixels are done before they are overwritten.
            std::atomic_thread_fence(std::memory_order_acquire);
            return picture;
        }
        auto picture = std::make_shared<Picture>();
        if (pictures.size() < kPooledPictures) pictures.push_back(picture);
        return picture;
    }
    static constexpr size_t kPooledPictures = 3;

    ~Codec() {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&scratch);
        sws_freeContext(scaler);
    }
};

ScreenDecoder::ScreenDecoder(int threads) : threads_(std::max(1, threads)) {
    // A broken frame is flushed and forgotten; libavcodec need not say so on stderr.
    av_log_set_level(AV_LOG_FATAL);
}

ScreenDecoder::~ScreenDecoder() = default;

void ScreenDecoder::openCodec() {
    codec_.reset();
    auto sets = packager_.parameterSets();
    if (sets.empty()) return;
    const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!h264) return;
    auto codec = std::make_unique<Codec>();
    codec->context = avcodec_alloc_context3(h264);
    if (!codec->context || !codec->packet || !codec->frame || !codec->scratch) return;
    auto* extra = static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!extra) return;
    std::memcpy(extra, sets.data(), sets.size());
    codec->context->extradata = extra;
    codec->context->extradata_size = int(sets.size());
    codec->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    codec->context->thread_count = threads_;
    codec->context->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(codec->context, h264, nullptr) < 0) return;
    codec_ = std::move(codec);
}

std::shared_ptr<const Picture> ScreenDecoder::decodeSample(const std::vector<uint8_t>& sample) {
    Codec& c = *codec_;
    if (av_new_packet(c.packet, int(sample.size())) < 0) return nullptr;
    std::memcpy(c.packet->data, sample.data(), sample.size());
    int sent = avcodec_send_packet(c.context, c.packet);
    av_packet_unref(c.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
        // A broken frame: the references after it would be wrong too.
        avcodec_flush_buffers(c.context);
        return nullptr;
    }
    bool got = false;
    for (;;) {
        // A failed receive clears its frame, so the newest is kept apart.
        int received = avcodec_receive_frame(c.context, c.scratch);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) {
            avcodec_flush_buffers(c.context);
            return nullptr;
        }
        av_frame_unref(c.frame);
        av_frame_move_ref(c.frame, c.scratch);
        got = true;
    }
    if (!got) return nullptr;
    AVFrame* f = c.frame;
    if (f->width <= 0 || f->height <= 0 || f->width > kMaxSide || f->height > kMaxSide) {
        av_frame_unref(f);
        return nullptr;
    }
    c.scaler =
        sws_getCachedContext(c.scaler, f->width, f->height, AVPixelFormat(f->format), f->width,
                             f->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!c.scaler) {
        av_frame_unref(f);
        return nullptr;
    }
    auto picture = c.freePicture();
    picture->width = f->width;
    picture->height = f->height;
    // libswscale writes whole vectors: rows aligned, and room past the last.
    picture->stride = (f->width * 4 + 63) & ~63;
    // A reused picture keeps its bytes: the scaler overwrites every row.
    const size_t bytes = size_t(picture->stride) * size_t(f->height) + 64;
    if (picture->bgra.size() != bytes) picture->bgra.resize(bytes);
    uint8_t* planes[4] = {picture->bgra.data(), nullptr, nullptr, nullptr};
    int strides[4] = {picture->stride, 0, 0, 0};
    sws_scale(c.scaler, f->data, f->linesize, 0, f->height, planes, strides);
    av_frame_unref(f);
    return picture;
}

void ScreenDecoder::decode(const ScreenFrame& frame) {
    std::shared_ptr<const Picture> made;
    {
        std::lock_guard guard(lock_);
        auto result = packager_.convert(frame.data);
        if (result.formatChanged) {
            openCodec();
            if (auto size = packager_.size(); size && onSize) onSize(*size);
        }
        if (codec_ && !result.sample.empty()) made = decodeSample(result.sample);
    }
    if (!made) return;
    {
        std::lock_guard guard(pictureLock_);
        picture_ = std::move(made);
    }
    if (onPicture) onPicture();
}

void ScreenDecoder::reset() {
    {
        std::lock_guard guard(lock_);
        packager_.reset();
        codec_.reset();
    }
    {
        std::lock_guard guard(pictureLock_);
        picture_.reset();
    }
    if (onPicture) onPicture();
}

std::shared_ptr<const Picture> ScreenDecoder::picture() const {
    std::lock_guard guard(pictureLock_);
    return picture_;
}

}  // namespace pontil
