// The contour engine's balanced tree: 1,000,000 inserts of random keys and as many searches
// (mode 1: the smallest entry not below the key), beside std::multiset with the same comparator
// (insert and lower_bound) on the same keys, both answering the same number of searches. Aim:
// within 2 times std::multiset.
//
// Prints both times per run (processor time of the two run in turn, at least three runs each
// and a second each in all), their ratio and the aim's verdict; then runs the Google Benchmark
// cases (one run each: a run takes seconds). About half a minute on two quiet cores.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <vector>

#include "bench_timing.h"
#include "korvm/hatch/hatch_services.h"
#include "korvm/hatch/contour_tree.h"

namespace {

constexpr int kKeys = 1000000;

int compare(const void* key, const void* payload) {
  const double a = *static_cast<const double*>(key), b = *static_cast<const double*>(payload);
  return a < b ? -1 : a > b ? 1 : 0;
}
void* same(void* key) { return key; }
struct Less {
  bool operator()(const double* a, const double* b) const { return compare(a, b) < 0; }
};

std::vector<double> randomValues(uint64_t seed, double range) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> d(-range, range);
  std::vector<double> v(kKeys);
  for (double& x : v) x = d(gen);
  return v;
}
// The keys inserted, and the probes searched (some beyond both ends).
std::vector<double>& keys() {
  static std::vector<double> k = randomValues(42, 1e6);
  return k;
}
std::vector<double>& probes() {
  static std::vector<double> p = randomValues(43, 1.1e6);
  return p;
}

// Inserts and searches; the number of searches answered, so both sides are checked alike.
int ours() {
  MvlTreeNode* root = nullptr;
  for (double& k : keys()) {
    void* found;
    mvl_tree_insert(&root, &k, compare, same, &found);
  }
  int hits = 0;
  for (double& p : probes()) hits += mvl_tree_search(root, &p, compare, 1) != nullptr;
  mvl_tree_free(&root, 0);
  return hits;
}

int theirs() {
  std::multiset<const double*, Less> set;
  for (double& k : keys()) set.insert(&k);
  int hits = 0;
  for (double& p : probes()) hits += set.lower_bound(&p) != set.end();
  return hits;
}

void BM_ContourTree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ours());
}
BENCHMARK(BM_ContourTree)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Multiset(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(theirs());
}
BENCHMARK(BM_Multiset)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  int hitsOurs = -1, hitsTheirs = -2;
  const CpuPair p = cpuPaired([&] { hitsOurs = ours(); }, [&] { hitsTheirs = theirs(); });
  if (hitsOurs != hitsTheirs) {
    std::fprintf(stderr, "searches answered %d, std::multiset %d\n", hitsOurs, hitsTheirs);
    return 1;
  }
  std::printf("contour tree: %d inserts and %d searches (%d answered)\n", kKeys, kKeys, hitsOurs);
  printCpuPair("mvl_tree", "std::multiset", p, 2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
