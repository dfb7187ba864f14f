#include "Pontil/media/TvTouchpadView.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace pontil {

std::shared_ptr<TvTouchpadView> TvTouchpadView::create(std::shared_ptr<MainQueue> main) {
    return std::shared_ptr<TvTouchpadView>(new TvTouchpadView(std::move(main)));
}

void TvTouchpadView::send(const TvRemote& command) {
    if (press) press(command);
}

void TvTouchpadView::primaryClick() {
    if (holding_) {
        send(TvRemote::click());
        return;
    }
    holding_ = true;
    if (onHold) onHold(true);
}

void TvTouchpadView::secondaryClick() {
    if (holding_) send(TvRemote::key(std::string(TvRemote::back)));
}

void TvTouchpadView::release() {
    if (!holding_) return;
    holding_ = false;
    if (onHold) onHold(false);
}

void TvTouchpadView::moved(double dx, double dy) {
    if (holding_) add(move_, dx, dy, moveEvery, true);
}

void TvTouchpadView::scrolled(double dx, double dy, bool precise) {
    const double factor = precise ? 1 : lineStep;
    add(scroll_, factor * dx, factor * dy, scrollEvery, false);
}

void TvTouchpadView::add(Sum& sum, double dx, double dy, std::chrono::milliseconds after,
                         bool isMove) {
    sum.dx += dx;
    sum.dy += dy;
    if (sum.pending) return;
    sum.pending = true;
    main_->postAfter(after, [weak = weak_from_this(), isMove] {
        if (auto self = weak.lock()) self->flush(isMove ? self->move_ : self->scroll_, isMove);
    });
}

void TvTouchpadView::flush(Sum& sum, bool isMove) {
    sum.pending = false;
    const double dx = std::clamp(sum.dx, -TvRemote::maxStep, TvRemote::maxStep);
    const double dy = std::clamp(sum.dy, -TvRemote::maxStep, TvRemote::maxStep);
    sum.dx = sum.dy = 0;
    if (dx == 0 && dy == 0) return;
    send(isMove ? TvRemote::move(dx, dy) : TvRemote::scroll(dx, dy));
}

bool TvTouchpadView::keyPress(int key, int modifiers, const std::string& text) {
    switch (key) {
        case QtKeys::control:
            release();
            return true;
        case QtKeys::shift:
        case QtKeys::meta:
        case QtKeys::alt:
        case QtKeys::superLeft:
        case QtKeys::superRight:
        case QtKeys::altGr:
            return true;
    }
    if (auto name = TvTouchpadView::key(key)) {
        send(TvRemote::key(std::string(*name)));
        return true;
    }
    if (modifiers & (QtKeys::controlModifier | QtKeys::metaModifier)) return false;
    if (!sendsText(text)) return false;
    send(TvRemote::text(text));
    return true;
}

std::optional<std::string_view> TvTouchpadView::key(int qtKey) {
    switch (qtKey) {
        case QtKeys::returnKey:
        case QtKeys::enter:
            return TvRemote::select;
        case QtKeys::backspace:
            return TvRemote::delete_;
        case QtKeys::escape:
            return TvRemote::back;
        case QtKeys::left:
            return TvRemote::left;
        case QtKeys::right:
            return TvRemote::right;
        case QtKeys::down:
            return TvRemote::down;
        case QtKeys::up:
            return TvRemote::up;
    }
    return std::nullopt;
}

bool TvTouchpadView::sendsText(std::string_view text) {
    if (text.empty()) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) return false;
        const auto type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return false;
        if (c >= 0xF700 && c <= 0xF8FF) return false;
    }
    return true;
}

}  // namespace pontil
