#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>

// Timing of whole passes, by hand (benchmarks with UseManualTime), and the
// sizes the benchmarks read from the environment.
namespace korbal::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

//! A positive count from the environment variable `name`, else `fallback`.
inline std::int32_t envCount(const char* name, std::int32_t fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    const long n = std::strtol(v, nullptr, 10);
    return n > 0 && n <= 0x7FFFFFFF ? std::int32_t(n) : fallback;
}

} // namespace korbal::bench
