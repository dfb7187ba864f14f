#pragma once

#include <functional>

namespace pontil {

// Joins threads that cannot be joined where they are let go: an event-loop
// group destroyed on one of its own threads hands its threads here. The
// reaper runs each job on a thread of its own, promptly, and at the latest
// when the process exits, before the TLS library's exit clean-up (the TLS
// library is set up before the reaper, so its clean-up runs after ours).
//
// Any thread may call adopt(); jobs run one after another on the reaper's
// thread and must not wait for work that only a later job would do.
class ThreadReaper {
  public:
    // Made on first use; call it before starting threads that may need the
    // reaper, so that it outlives their owners at exit.
    static void prepare();
    // Runs `job` on the reaper's thread. False (and `job` is dropped unrun)
    // once the process is past the reaper's exit point.
    static bool adopt(std::function<void()> job);

    // Event-loop groups count themselves here from start until their threads
    // are joined. At exit the reaper waits a moment for the count to reach
    // zero before it closes: a group whose last owner is a handler on one of
    // its own threads is then still handed over and joined, instead of that
    // thread running on while the TLS library frees its state under it.
    static void groupStarted();
    static void groupEnded();
};

}  // namespace pontil
