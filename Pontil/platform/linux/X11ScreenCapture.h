#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Pontil/platform/ScreenCapture.h"

namespace pontil {

// The main display of an X11 session as JPEG pictures: shared-memory reads
// (MIT-SHM) woken by the damage extension, by a new pointer shape and by
// the pointer moving (its place looked at once a frame), at most 30 a
// second, so a still screen sends nothing; the pointer (XFixes) drawn in;
// scaled down to the fitted size; JPEG at quality 80 with 4:2:0 colour.
//
// Each capture has its own X connection and thread ("pontil.screen-capture"),
// where pictures are made and the callbacks run. Losing the server ends the
// capture through onStop; the process carries on.
class X11ScreenCapture final : public ScreenCapture {
  public:
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const Area&, const Area&) = default;
    };
    struct Output {
        Area area;
        bool active = false;  // driven by a CRTC
    };
    // The main display: the primary output when it is active, else the
    // first active output, else the whole root window.
    static Area mainArea(const std::vector<Output>& outputs, std::optional<size_t> primary,
                         Area root);

    explicit X11ScreenCapture(std::string display);
    ~X11ScreenCapture() override;

    void start(int maxSize, std::function<void(Started)> completion) override;
    void stop() override;

    // How pictures are scaled down (libswscale's flags); the benchmark
    // compares them.
    static std::atomic<int> scaler;
    // At most 30 pictures a second; off, as fast as the screen changes (the
    // benchmark's unpaced run).
    static std::atomic<bool> paced;

  private:
    struct Session;
    static void capture(Session& session, int maxSize,
                        const std::function<void(Started)>& completion);

    const std::string display_;
    std::mutex lock_;
    std::thread thread_;
    std::shared_ptr<Session> session_;
    bool stopping_ = false;
};

// Hands out X11 captures of one display; access means an X11 display with
// MIT-SHM, DAMAGE and XFIXES.
class X11ScreenRecorder final : public ScreenRecorder {
  public:
    // The display the program runs on ($DISPLAY); never one under Wayland.
    static std::shared_ptr<ScreenRecorder> forDesktop();
    explicit X11ScreenRecorder(std::string display) : display_(std::move(display)) {}

    bool hasAccess() override;
    std::shared_ptr<ScreenCapture> make() override;

  private:
    const std::string display_;
};

}  // namespace pontil
