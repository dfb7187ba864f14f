#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/MainQueue.h"
#include "PontilKit/messages/TvRemote.h"

namespace pontil {

// The TV remote's touchpad and keyboard, apart from any window system: the
// pointer capture (free or captured), the move and scroll sums sent at most
// once per 16 ms and 100 ms, the keys that become remote keys and the typed
// text that goes to the TV. The window feeds it Qt's keys and modifiers and
// grabs or lets go of the pointer when `onHold` says so.
//
// Main thread only. Made shared: its flushes hold it weakly and do nothing
// once it is gone.
class TvTouchpadView : public std::enable_shared_from_this<TvTouchpadView> {
  public:
    using Press = std::function<void(const TvRemote&)>;
    using OnHold = std::function<void(bool holding)>;

    static constexpr std::chrono::milliseconds moveEvery{16};
    static constexpr std::chrono::milliseconds scrollEvery{100};
    // The step of one line of a wheel without precise deltas.
    static constexpr double lineStep = 30;

    // Qt's values for the keys and modifiers it is given (Qt::Key,
    // Qt::KeyboardModifier), so this half needs no Qt.
    struct QtKeys {
        static constexpr int escape = 0x01000000;
        static constexpr int tab = 0x01000001;
        static constexpr int backspace = 0x01000003;
        static constexpr int returnKey = 0x01000004;
        static constexpr int enter = 0x01000005;
        static constexpr int home = 0x01000010;
        static constexpr int left = 0x01000012;
        static constexpr int up = 0x01000013;
        static constexpr int right = 0x01000014;
        static constexpr int down = 0x01000015;
        static constexpr int shift = 0x01000020;
        static constexpr int control = 0x01000021;
        static constexpr int meta = 0x01000022;
        static constexpr int alt = 0x01000023;
        static constexpr int superLeft = 0x01000053;
        static constexpr int superRight = 0x01000054;
        static constexpr int altGr = 0x01001103;
        static constexpr int f5 = 0x01000034;
        static constexpr int controlModifier = 0x04000000;
        static constexpr int metaModifier = 0x10000000;
    };

    static std::shared_ptr<TvTouchpadView> create(std::shared_ptr<MainQueue> main);

    // Sends one command; does nothing until set.
    Press press;
    // Told when a capture starts and ends.
    OnHold onHold;

    bool holding() const { return holding_; }

    // A primary click: starts a capture when free, else sends "click".
    void primaryClick();
    // Sends "back" while captured; nothing while free.
    void secondaryClick();
    // Relative pointer motion; counted only while captured.
    void moved(double dx, double dy);
    // A wheel step, captured or not: pixel deltas as they are, or lines
    // (Qt's angle delta / 120) times 30.
    void scrolled(double dx, double dy, bool precise);
    // A key press with Qt's key, modifiers and text; whether it was used.
    // Ctrl ends a capture; the remote's keys go whatever the modifiers, and
    // text only without Ctrl or Super.
    bool keyPress(int key, int modifiers, const std::string& text);
    // Ends a capture, if there is one (focus lost, the window hidden or
    // retargeted, the TV gone).
    void release();

    // The remote key a Qt key stands for.
    static std::optional<std::string_view> key(int qtKey);
    // Whether typed text goes to the TV: not empty, valid UTF-8, and no
    // control character nor one of the private range U+F700...U+F8FF.
    static bool sendsText(std::string_view text);

  private:
    struct Sum {
        double dx = 0, dy = 0;
        bool pending = false;
    };
    explicit TvTouchpadView(std::shared_ptr<MainQueue> main) : main_(std::move(main)) {}
    void add(Sum& sum, double dx, double dy, std::chrono::milliseconds after, bool isMove);
    void flush(Sum& sum, bool isMove);
    void send(const TvRemote& command);

    std::shared_ptr<MainQueue> main_;
    bool holding_ = false;
    Sum move_;
    Sum scroll_;
};

}  // namespace pontil
