// The module's heap sort on 1,000,000 records of 16 bytes, beside the C library's qsort with the
// same comparator on the same records.
//
// Prints both times (best of three) and their ratio; then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "korvm/base/sort.h"

namespace {

constexpr int kRecords = 1000000;

// A key and a payload: 16 bytes, as the module's point-sort records are.
struct Record {
  double key;
  int64_t payload;
};
static_assert(sizeof(Record) == 16);

int compareRecords(const void* a, const void* b) {
  double x = static_cast<const Record*>(a)->key, y = static_cast<const Record*>(b)->key;
  return x > y ? 1 : (x < y ? -1 : 0);
}

const std::vector<Record>& input() {
  static const std::vector<Record> records = [] {
    std::vector<Record> r(kRecords);
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> key(-1e6, 1e6);
    for (int i = 0; i < kRecords; ++i) r[i] = {key(gen), i};
    return r;
  }();
  return records;
}

using SortFn = void (*)(std::vector<Record>&);
void heapSort(std::vector<Record>& r) { mvl_heapsort(r.data(), static_cast<int>(r.size()), sizeof(Record), compareRecords); }
void librarySort(std::vector<Record>& r) { std::qsort(r.data(), r.size(), sizeof(Record), compareRecords); }

double bestOfThree(SortFn sort) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    std::vector<Record> r = input();
    auto t0 = std::chrono::steady_clock::now();
    sort(r);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!std::is_sorted(r.begin(), r.end(), [](const Record& a, const Record& b) { return a.key < b.key; })) {
      std::fprintf(stderr, "not sorted\n");
      std::exit(1);
    }
  }
  return best;
}

void BM_HeapSort(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Record> r = input();
    state.ResumeTiming();
    heapSort(r);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_HeapSort)->Unit(benchmark::kMillisecond);

void BM_Qsort(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Record> r = input();
    state.ResumeTiming();
    librarySort(r);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_Qsort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  double heap = bestOfThree(heapSort);
  double library = bestOfThree(librarySort);
  std::printf("sort: %d records of 16 bytes\n", kRecords);
  std::printf("mvl_heapsort: %.1f ms; qsort: %.1f ms; ratio %.2fx\n", heap * 1e3, library * 1e3, heap / library);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
