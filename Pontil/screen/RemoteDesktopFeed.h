#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "Pontil/screen/Picture.h"

namespace pontil {

// Decodes the JPEG pictures another computer streams, newest first: while
// one is decoded, any number of pushes leave only the last waiting, so the
// shown picture is never more than one decode behind.
//
// push() from any thread; decoding runs on the feed's own thread
// ("remote-desktop"), where onPicture is called (set it before the first
// push). The lock only swaps the waiting picture, never held while decoding.
class RemoteDesktopFeed {
  public:
    // The longest side accepted; a larger header is refused before decoding.
    static constexpr int kMaxSide = 8192;

    RemoteDesktopFeed();
    ~RemoteDesktopFeed();
    RemoteDesktopFeed(const RemoteDesktopFeed&) = delete;
    RemoteDesktopFeed& operator=(const RemoteDesktopFeed&) = delete;

    std::function<void(std::shared_ptr<const Picture>)> onPicture;

    void push(std::vector<uint8_t> jpeg);

    // One JPEG picture as BGRA; none when it is not a JPEG, is broken, or
    // is larger than kMaxSide on a side.
    static std::shared_ptr<const Picture> decode(std::span<const uint8_t> jpeg);

  private:
    void run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::optional<std::vector<uint8_t>> waiting_;
    bool busy_ = false;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace pontil
