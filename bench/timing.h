#pragma once

#include <chrono>

// Timing of whole passes, by hand (benchmarks with UseManualTime).
namespace korbal::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace korbal::bench
