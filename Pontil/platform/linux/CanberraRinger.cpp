#include "Pontil/platform/linux/CanberraRinger.h"

#include <canberra.h>

#include <chrono>

namespace pontil {

namespace {

constexpr uint32_t kRingId = 1;
constexpr std::chrono::seconds kRetryPause{1};
constexpr std::chrono::milliseconds kLookAgain{250};

// Runs on the sound server's thread: only counts the end and wakes the
// ring's thread, which plays again (the library may not be called from its
// own callback).
void ringEnded(ca_context*, uint32_t, int error, void* userdata) {
    auto* ring = static_cast<CanberraRinger::Ring*>(userdata);
    std::lock_guard guard(ring->lock);
    ++ring->ended;
    // A play the server broke off is not retried in a tight loop.
    if (error != CA_SUCCESS) ring->failed = true;
    ring->wake.notify_all();
}

int playOnce(ca_context* context, const std::string& sound, CanberraRinger::Ring* ring) {
    ca_proplist* properties = nullptr;
    if (ca_proplist_create(&properties) != CA_SUCCESS) return CA_ERROR_OOM;
    ca_proplist_sets(properties, CA_PROP_EVENT_ID, sound.c_str());
    ca_proplist_sets(properties, CA_PROP_EVENT_DESCRIPTION, "A phone is looking for this computer");
    ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "alarm");
    // 0 dB: the stream at full volume.
    ca_proplist_sets(properties, CA_PROP_CANBERRA_VOLUME, "0.0");
    // Played as a stream each time, not kept in the server's sample cache.
    ca_proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
    int result = ca_context_play_full(context, kRingId, properties, ringEnded, ring);
    ca_proplist_destroy(properties);
    return result;
}

void runRing(std::shared_ptr<CanberraRinger::Ring> ring, std::vector<std::string> sounds) {
    ca_context* context = nullptr;
    if (ca_context_create(&context) != CA_SUCCESS) return;
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Pontil", CA_PROP_APPLICATION_ID,
                            "com.varnholt.pontil", nullptr);
    // The first sound the theme has; none: silent. A server that does not
    // answer yet (a busy one) is asked again until the ring is answered.
    std::string chosen;
    for (size_t i = 0; i < sounds.size();) {
        int result = playOnce(context, sounds[i], ring.get());
        if (result == CA_SUCCESS) {
            chosen = sounds[i];
            break;
        }
        if (result == CA_ERROR_NOTFOUND || result == CA_ERROR_NOTSUPPORTED) {
            ++i;
            continue;
        }
        std::unique_lock lock(ring->lock);
        if (ring->wake.wait_for(lock, kRetryPause, [&] { return ring->stopping; })) break;
    }
    if (!chosen.empty()) {
        std::unique_lock lock(ring->lock);
        for (;;) {
            ring->wake.wait_for(lock, kLookAgain,
                                [&] { return ring->stopping || ring->ended > 0; });
            if (ring->stopping) break;
            // The end of a play is not always reported (a busy server), and
            // a late report may belong to a play already replaced: the
            // library's own state says whether the sound still plays.
            int sounding = 1;
            lock.unlock();
            bool asked = ca_context_playing(context, kRingId, &sounding) == CA_SUCCESS;
            lock.lock();
            if (ring->stopping) break;
            if (!asked || sounding) {
                ring->ended = 0;
                continue;
            }
            // A play the server broke off is tried again after a pause, not
            // in a tight loop, and the ring goes on until it is answered.
            if (ring->failed &&
                ring->wake.wait_for(lock, kRetryPause, [&] { return ring->stopping; }))
                break;
            ring->ended = 0;
            ring->failed = false;
            lock.unlock();
            bool playing = playOnce(context, chosen, ring.get()) == CA_SUCCESS;
            lock.lock();
            if (!playing) {
                ring->ended = 1;
                ring->failed = true;
            }
        }
    }
    ca_context_cancel(context, kRingId);
    // Ends the library's thread: no callback comes after this.
    ca_context_destroy(context);
}

}  // namespace

CanberraRinger::~CanberraRinger() {
    stop();
}

void CanberraRinger::start(const std::vector<std::string>& sounds) {
    stop();
    ring_ = std::make_shared<Ring>();
    thread_ = std::thread(runRing, ring_, sounds);
}

void CanberraRinger::stop() {
    if (!ring_) return;
    {
        std::lock_guard guard(ring_->lock);
        ring_->stopping = true;
        ring_->wake.notify_all();
    }
    // Joining waits at most for one play call and the server's goodbye.
    if (thread_.joinable()) thread_.join();
    ring_.reset();
}

}  // namespace pontil
