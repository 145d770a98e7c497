// How the side-by-side benchmark programs time their work: the best of
// repeated runs, so that a run slowed by the shared machine does not count.
#ifndef QX_BENCH_BENCH_TIMING_H_
#define QX_BENCH_BENCH_TIMING_H_

#include <algorithm>
#include <chrono>
#include <functional>

namespace qx_bench {

using Clock = std::chrono::steady_clock;

// The best time in seconds of repeated runs of work: at least minRuns, and
// on until minSeconds have passed in all.
inline double BestOf(const std::function<void()>& work, int minRuns = 3, double minSeconds = 0.3) {
  double best = 1e300;
  double total = 0;
  for (int run = 0; run < minRuns || total < minSeconds; ++run) {
    const auto start = Clock::now();
    work();
    const std::chrono::duration<double> time = Clock::now() - start;
    best = std::min(best, time.count());
    total += time.count();
  }
  return best;
}

}  // namespace qx_bench

#endif  // QX_BENCH_BENCH_TIMING_H_
