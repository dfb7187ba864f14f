#pragma once

#include <functional>

namespace pontil {

// Runs a task somewhere: a worker pool, or a caller's queue. The TV engine
// takes one for where its blocking work runs and one for where its
// completions run, so callers and tests choose the threads.
using TvExecutor = std::function<void(std::function<void()>)>;

}  // namespace pontil
