// Benchmarks measured side by side in one run, printed as ratios: a console
// reporter that also keeps each run's real time by its name.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  // The time of run a over that of run b, 0 when either is missing.
  double Ratio(const std::string& a, const std::string& b) const {
    const auto x = times_.find(a), y = times_.find(b);
    return x != times_.end() && y != times_.end() && y->second > 0 ? x->second / y->second : 0;
  }

 private:
  std::map<std::string, double> times_;
};
