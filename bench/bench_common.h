#pragma once
// Timing and reporting shared by the benchmark programs. Every figure is the median of several
// repetitions, and a figure is always measured in the same run as the baseline it is compared
// with, alternating between the two, so a busy machine slows both alike.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds taken by one call.
inline double timeMs(const std::function<void()> &work) {
  const auto start = Clock::now();
  work();
  return msSince(start);
}

// Processor time of the whole process (every thread), in milliseconds. On a shared machine it
// shows how much of the elapsed time was our own work rather than waiting for a core.
inline double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline double medianOf(std::vector<double> s) {
  if (s.empty()) return 0;
  std::sort(s.begin(), s.end());
  const std::size_t n = s.size();
  return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

struct Samples {
  std::vector<double> ms;
  std::vector<double> cpu; // processor time of the same runs, when taken
  void add(double v) { ms.push_back(v); }
  // Times one call, elapsed and processor time.
  void time(const std::function<void()> &work) {
    const double c = cpuMs();
    const auto start = Clock::now();
    work();
    ms.push_back(msSince(start));
    cpu.push_back(cpuMs() - c);
  }
  double cpuMedian() const { return medianOf(cpu); }
  double median() const { return medianOf(ms); }
  double min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
  double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// One line of the result table: a measurement, optionally against a baseline and a target.
struct Row {
  std::string name;
  Samples ours;
  std::string baselineName;
  const Samples *baseline = nullptr;
  double targetRatio = 0;   // ours / baseline at most this; 0: no ratio target
  double targetMs = 0;      // ours median under this; 0: no time target
  bool higherIsBetter = false; // for "at least N × faster": baseline / ours at least targetRatio
};

inline bool met(const Row &r) {
  bool ok = true;
  if (r.targetMs > 0) ok = ok && r.ours.median() < r.targetMs;
  if (r.targetRatio > 0 && r.baseline) {
    const double ratio = r.ours.median() / r.baseline->median();
    ok = ok && (r.higherIsBetter ? 1 / ratio >= r.targetRatio : ratio <= r.targetRatio);
  }
  return ok;
}

// A Markdown table, so the output can go into the write-up as it is.
inline void printTable(const std::vector<Row> &rows, int repetitions) {
  std::printf("\nMedians of %d repetitions (min–max in brackets), milliseconds of elapsed time; CPU: median\n"
              "processor time of the same runs, where taken.\n\n", repetitions);
  std::printf("| Measurement | Ours (ms) | Ours CPU (ms) | Baseline | Baseline (ms) | Baseline CPU (ms) | Ratio | Target | Met |\n");
  std::printf("|---|---:|---:|---|---:|---:|---:|---|---|\n");
  for (const auto &r : rows) {
    char ours[64], base[64] = "", ratio[32] = "", target[64] = "", oursCpu[32] = "", baseCpu[32] = "";
    if (!r.ours.cpu.empty()) std::snprintf(oursCpu, sizeof oursCpu, "%.2f", r.ours.cpuMedian());
    if (r.baseline && !r.baseline->cpu.empty()) std::snprintf(baseCpu, sizeof baseCpu, "%.2f", r.baseline->cpuMedian());
    std::snprintf(ours, sizeof ours, "%.2f (%.2f–%.2f)", r.ours.median(), r.ours.min(), r.ours.max());
    if (r.baseline) {
      std::snprintf(base, sizeof base, "%.2f (%.2f–%.2f)", r.baseline->median(), r.baseline->min(),
                    r.baseline->max());
      const double q = r.ours.median() / r.baseline->median();
      if (r.higherIsBetter) std::snprintf(ratio, sizeof ratio, "%.2f× faster", 1 / q);
      else std::snprintf(ratio, sizeof ratio, "%.2f", q);
    }
    if (r.targetRatio > 0)
      std::snprintf(target, sizeof target, r.higherIsBetter ? "≥ %.1f× faster" : "≤ %.2f ×", r.targetRatio);
    else if (r.targetMs > 0)
      std::snprintf(target, sizeof target, "< %.0f ms", r.targetMs);
    const bool hasTarget = r.targetRatio > 0 || r.targetMs > 0;
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", r.name.c_str(), ours, oursCpu,
                r.baselineName.c_str(), base, baseCpu, ratio, target, hasTarget ? (met(r) ? "yes" : "**no**") : "");
  }
  std::printf("\n");
}

inline int repetitionsFromEnv(int fallback) {
  if (const char *v = std::getenv("BENCH_REPEAT")) {
    const int n = std::atoi(v);
    if (n > 0) return n;
  }
  return fallback;
}

} // namespace bench
