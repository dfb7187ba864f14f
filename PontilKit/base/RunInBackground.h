#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/Result.h"
#include "PontilKit/base/WorkerPool.h"

namespace pontil {

// Runs `job` on `pool` and hands its outcome to `completion` on the main
// thread through `queue`, as completion(owner, Result<T>) where T is what
// the job returns. A ProtocolError (or any other exception) thrown by the
// job becomes the Result's error.
//
// The owner is held weakly and only the main thread locks it: when it is
// gone by the time the outcome arrives, the outcome is dropped and the
// completion never runs, so it may use the owner freely. The job itself
// always runs; it must not touch the owner. The queue outlives the job.
template <class Owner, class Job, class Completion>
void runInBackground(WorkerPool& pool, MainQueue& queue, std::weak_ptr<Owner> owner, Job job,
                     Completion completion) {
    using T = std::invoke_result_t<Job&>;
    pool.submit([&queue, owner = std::move(owner), job = std::move(job),
                 completion = std::move(completion)]() mutable {
        auto outcome = std::make_shared<Result<T>>(Unexpected(ProtocolError("not run")));
        try {
            if constexpr (std::is_void_v<T>) {
                job();
                *outcome = Result<T>();
            } else {
                *outcome = Result<T>(job());
            }
        } catch (const ProtocolError& e) {
            *outcome = Unexpected(e);
        } catch (const std::exception& e) {
            *outcome = Unexpected(ProtocolError(e.what()));
        }
        queue.post([owner = std::move(owner), completion = std::move(completion), outcome] {
            if (auto alive = owner.lock()) completion(*alive, std::move(*outcome));
        });
    });
}

}  // namespace pontil
