#include "Pontil/platform/linux/PulseAudioConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/thread-mainloop.h>

namespace pontil {

PulseAudioConnection::PulseAudioConnection(std::optional<std::string> server)
    : server_(std::move(server)), loop_(pa_threaded_mainloop_new()) {
    if (loop_) pa_threaded_mainloop_start(loop_);
}

PulseAudioConnection::~PulseAudioConnection() {
    if (!loop_) return;
    lock();
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    unlock();
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void PulseAudioConnection::lock() {
    if (loop_) pa_threaded_mainloop_lock(loop_);
}
void PulseAudioConnection::unlock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
}
void PulseAudioConnection::signal() {
    if (loop_) pa_threaded_mainloop_signal(loop_, 0);
}
void PulseAudioConnection::wait() {
    if (loop_) pa_threaded_mainloop_wait(loop_);
}

pa_context* PulseAudioConnection::ready(std::string* failure) {
    if (!loop_) {
        if (failure) *failure = "no sound main loop";
        return nullptr;
    }
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return context_;
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Pontil");
    if (!context_) {
        if (failure) *failure = "no sound context";
        return nullptr;
    }
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* self) { static_cast<PulseAudioConnection*>(self)->signal(); }, this);
    if (pa_context_connect(context_, server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        if (failure) *failure = pa_strerror(pa_context_errno(context_));
        return nullptr;
    }
    for (;;) {
        auto state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return context_;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            if (failure) *failure = pa_strerror(pa_context_errno(context_));
            return nullptr;
        }
        wait();
    }
}

}  // namespace pontil
