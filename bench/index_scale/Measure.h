#pragma once

// Timing of single calls for the index benchmarks: each benchmark reports the median and the 95th
// percentile of its calls ("median_ms", "p95_ms") besides Google Benchmark's mean.

#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace IndexBench {

using Clock = std::chrono::steady_clock;

inline void reportPercentiles(benchmark::State& state, std::vector<double> seconds)
{
    if (seconds.empty())
        return;
    std::sort(seconds.begin(), seconds.end());
    const auto at = [&](double quantile) {
        return seconds[std::min(seconds.size() - 1, size_t(quantile * double(seconds.size())))] * 1000.0;
    };
    state.counters["median_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["samples"] = double(seconds.size());
}

// Times `operation(input)` once per iteration; `prepare` makes its input and `undo` takes its
// writes back, both outside the measured time.
template <typename Prepare, typename Operation, typename Undo>
void measure(benchmark::State& state, Prepare prepare, Operation operation, Undo undo)
{
    std::vector<double> samples;
    for (auto _ : state) {
        auto input = prepare();
        const Clock::time_point start = Clock::now();
        operation(input);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        samples.push_back(elapsed);
        undo(input);
    }
    reportPercentiles(state, std::move(samples));
}

template <typename Operation>
void measure(benchmark::State& state, Operation operation)
{
    measure(
        state, [] { return 0; }, [&](int) { benchmark::DoNotOptimize(operation()); }, [](int) {});
}

using Body = std::function<void(benchmark::State&)>;

inline void add(const QString& name, Body body, int iterations = 0)
{
    benchmark::internal::Benchmark* registered =
        benchmark::RegisterBenchmark(name.toStdString().c_str(), [body](benchmark::State& state) { body(state); });
    registered->UseManualTime()->Unit(benchmark::kMillisecond);
    if (iterations > 0)
        registered->Iterations(iterations);
    else
        registered->MinTime(1.0);
}

} // namespace IndexBench
