// The module's heap sort (mvl_heapsort) on 100,000 records of 16 bytes with random keys, beside
// the C library's qsort with the same comparator on the same records. Aim: within 1.5 times
// qsort (a heap sort does a comparable number of comparisons and swaps; a sort of worse order
// would be many times slower). The default size (1.6 MB) stays within the processor's caches, so
// that the figure is of the sorts: at 1,000,000 records (--records) the heap sort's jumps across
// 16 MB wait on memory, and its ratio moves between 1.4 and 1.9 with what else the machine runs.
// Processor time per sort, the two run in turn on fresh copies of the records until each has
// sorted for 2 s in all, every result checked sorted; then the Google Benchmark cases.
//
//   sort_bench [--records N] [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "korvm/base/sort.h"

namespace {

int s_records = 100000;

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
    std::vector<Record> r(static_cast<size_t>(s_records));
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> key(-1e6, 1e6);
    for (int i = 0; i < s_records; ++i) r[static_cast<size_t>(i)] = {key(gen), i};
    return r;
  }();
  return records;
}

using SortFn = void (*)(std::vector<Record>&);
void heapSort(std::vector<Record>& r) { mvl_heapsort(r.data(), static_cast<int>(r.size()), sizeof(Record), compareRecords); }
void librarySort(std::vector<Record>& r) { std::qsort(r.data(), r.size(), sizeof(Record), compareRecords); }

// Processor time of one sort of a fresh copy of the records, the copy and the check untimed.
double timedSort(SortFn sort) {
  std::vector<Record> r = input();
  const double t0 = processSeconds();
  sort(r);
  const double spent = processSeconds() - t0;
  if (!std::is_sorted(r.begin(), r.end(), [](const Record& a, const Record& b) { return a.key < b.key; })) {
    std::fprintf(stderr, "not sorted\n");
    std::exit(1);
  }
  return spent;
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
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) s_records = std::max(1, std::atoi(argv[++i]));
    else rest.push_back(argv[i]);
  }
  const CpuPair p =
      cpuPairedSelfTimed([] { return timedSort(heapSort); }, [] { return timedSort(librarySort); }, 2.0);
  std::printf("sort: %d records of 16 bytes, random keys\n", s_records);
  std::printf("mvl_heapsort: %.1f ms; qsort: %.1f ms; ratio %.2f (aim: within 1.5 times qsort: %s), processor time "
              "over %d sorts each\n",
              p.ours * 1e3, p.ref * 1e3, p.ratio(), verdict(p.ratio() <= 1.5), p.runs);

  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
