#pragma once
// H.264 streams for the screen tests: made by ffmpeg (an encoder of its
// own, not ours) and cut into frames at their access-unit delimiters as a
// phone sends them; sequence parameter sets written bit by bit for sizes an
// encoder will not make; and waiting on a condition.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "PontilKit/messages/ScreenFrame.h"
#include "tests/support/Needs.h"
#include "tests/support/Spawn.h"
#include "tests/support/TestFiles.h"

extern char** environ;

namespace pontil::test {

inline bool onPath(const std::string& program) {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find(':', at);
        if (end == std::string::npos) end = path.size();
        if (::access((path.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

inline std::vector<uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An H.264 elementary stream of one of ffmpeg's test sources, with an
// access-unit delimiter before every picture and no B-frames, as phones send.
inline std::vector<uint8_t> testStream(const std::filesystem::path& folder,
                                       const std::string& source, int width, int height,
                                       int frames) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    auto out = folder / (source + "-" + size + ".h264");
    if (runQuietly({"ffmpeg",
                    "-nostdin",
                    "-y",
                    "-f",
                    "lavfi",
                    "-i",
                    source + "=size=" + size,
                    "-frames:v",
                    std::to_string(frames),
                    "-pix_fmt",
                    "yuv420p",
                    "-c:v",
                    "libx264",
                    "-preset",
                    "ultrafast",
                    "-tune",
                    "zerolatency",
                    "-x264-params",
                    "aud=1",
                    "-f",
                    "h264",
                    out.string()}) != 0)
        return {};
    return readBytes(out);
}

// SMPTE colour bars: every picture the same.
inline std::vector<uint8_t> colourBars(const std::filesystem::path& folder, int width, int height,
                                       int frames) {
    return testStream(folder, "smptebars", width, height, frames);
}

// Pictures that change from each to the next (testsrc2 moves).
inline std::vector<uint8_t> movingPictures(const std::filesystem::path& folder, int width,
                                           int height, int frames) {
    return testStream(folder, "testsrc2", width, height, frames);
}

// The stream cut before each access-unit delimiter (00 00 00 01 09): one
// frame per picture, the first carrying the parameter sets.
inline std::vector<ScreenFrame> cutAtDelimiters(const std::vector<uint8_t>& stream) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1 &&
            (stream[i + 4] & 0x1F) == 9)
            starts.push_back(i);
    std::vector<ScreenFrame> frames;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        ScreenFrame f;
        f.data.assign(stream.begin() + long(starts[k]), stream.begin() + long(end));
        f.flags = k == 0 ? ScreenFrame::config | ScreenFrame::key : 0;
        f.timeUs = int64_t(k) * 33'333;
        frames.push_back(std::move(f));
    }
    return frames;
}

// Writes a sequence parameter set (its unit: header byte, then the payload
// with emulation prevention), baseline or high profile.
class SpsWriter {
  public:
    void bit(uint32_t b) { bits_.push_back(b & 1); }
    void bits(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bit(v >> i);
    }
    void ue(uint64_t v) {
        uint64_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        for (int i = 0; i < len; ++i) bit(0);
        for (int i = len; i >= 0; --i) bit(uint32_t(x >> i));
    }
    std::vector<uint8_t> unit() {
        bit(1);
        while (bits_.size() % 8) bit(0);
        std::vector<uint8_t> raw;
        for (size_t i = 0; i < bits_.size(); i += 8) {
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k) b = uint8_t(b << 1 | bits_[i + k]);
            raw.push_back(b);
        }
        std::vector<uint8_t> out{0x67};
        int zeros = 0;
        for (uint8_t b : raw) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

    struct Shape {
        uint64_t widthMbs, heightMbs;
        uint64_t cropRight = 0, cropBottom = 0;
        bool high = false;
        bool frameMbsOnly = true;
    };
    static std::vector<uint8_t> make(const Shape& s) {
        SpsWriter w;
        w.bits(s.high ? 100 : 66, 8);
        w.bits(0, 8);
        w.bits(40, 8);
        w.ue(0);  // id
        if (s.high) {
            w.ue(1);   // 4:2:0
            w.ue(0);   // luma depth - 8
            w.ue(0);   // chroma depth - 8
            w.bit(0);  // bypass
            w.bit(1);  // scaling matrices present
            for (int i = 0; i < 8; ++i) {
                w.bit(i == 0);
                if (i == 0)
                    for (int j = 0; j < 16; ++j) w.ue(j == 0 ? 2 : 0);  // se 1 then 0s
            }
        }
        w.ue(0);  // log2_max_frame_num - 4
        w.ue(0);  // poc type 0
        w.ue(0);  // log2_max_poc_lsb - 4
        w.ue(1);  // refs
        w.bit(0);
        w.ue(s.widthMbs - 1);
        w.ue(s.heightMbs - 1);
        w.bit(s.frameMbsOnly);
        if (!s.frameMbsOnly) w.bit(0);
        w.bit(1);
        bool crop = s.cropRight || s.cropBottom;
        w.bit(crop);
        if (crop) {
            w.ue(0);
            w.ue(s.cropRight);
            w.ue(0);
            w.ue(s.cropBottom);
        }
        w.bit(0);  // no VUI
        return w.unit();
    }

  private:
    std::vector<uint32_t> bits_;
};

// Polls until the condition holds or the generous deadline passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A frame of the given bytes with the given flags.
inline ScreenFrame frameOf(std::vector<uint8_t> data, uint8_t flags = 0) {
    ScreenFrame f;
    f.data = std::move(data);
    f.flags = flags;
    return f;
}

}  // namespace pontil::test
