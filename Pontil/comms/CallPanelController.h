#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "Pontil/comms/CallPanel.h"
#include "PontilKit/base/MainQueue.h"

namespace pontil {

// The floating call panel's lifecycle: made at the top right of the work
// area and faded in on the first show, only kept in front by later shows (a
// panel the user dragged stays put), faded out and closed on hide. A show
// during a fade-out makes a fresh panel beside the one going. The windows
// are behind `Host`; the fade's end comes from the injected queue. Main
// thread only.
class CallPanelController : public CallPanel {
  public:
    static constexpr int kWidth = 380;
    static constexpr int kHeight = 112;
    static constexpr std::chrono::milliseconds kFade{200};

    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    struct Point {
        int x = 0, y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };

    // The panels on the desktop, each known by the number `open` gave it.
    class Host {
      public:
        virtual ~Host() = default;
        // The desktop's work area, none when no screen is known.
        virtual std::optional<Rect> workArea() const = 0;
        // Makes a panel at `at`, fully transparent, in front without taking
        // the focus, and fades it in over kFade; its number.
        virtual int open(Point at) = 0;
        // Keeps the panel in front, shown again if the user closed it,
        // without taking the focus (nor raising it: a window manager may
        // give the keyboard to a raised window the user turned to before).
        virtual void front(int panel) = 0;
        // Fades the panel out over kFade.
        virtual void fadeOut(int panel) = 0;
        // Takes the panel off the screen and forgets it.
        virtual void close(int panel) = 0;
    };

    CallPanelController(std::shared_ptr<Host> host, std::shared_ptr<MainQueue> main);
    ~CallPanelController() override;

    void show() override;
    void hide() override;

    // The panel shown or fading in, none otherwise.
    std::optional<int> shown() const { return panel_; }
    // Where a new panel goes: 16 from the work area's right, 12 below its
    // top; the origin without a screen.
    static Point placeIn(const std::optional<Rect>& workArea);

  private:
    std::shared_ptr<Host> host_;
    std::shared_ptr<MainQueue> main_;
    std::optional<int> panel_;
    // Panels fading out, each closed when its fade ends.
    std::vector<std::pair<int, TimerHandle>> leaving_;
};

}  // namespace pontil
