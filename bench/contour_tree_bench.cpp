// The contour engine's balanced tree: 1,000,000 inserts of random keys and as many searches
// (mode 1: the smallest entry not below the key), beside std::multiset with the same comparator
// (insert and lower_bound) on the same keys. Aim: within 2 times.
//
// Prints both times and their ratio; then runs the Google Benchmark cases.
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
BENCHMARK(BM_ContourTree)->Unit(benchmark::kMillisecond);

void BM_Multiset(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(theirs());
}
BENCHMARK(BM_Multiset)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int hits = theirs();
  const double t = bestOfFiveCounted(ours, hits, "searches answered");
  const double r = bestOfFiveCounted(theirs, hits, "searches answered");
  std::printf("contour tree: %d inserts and %d searches (%d answered)\n", kKeys, kKeys, hits);
  std::printf("mvl_tree: %.1f ms; std::multiset: %.1f ms; ratio %.2fx (aim: within 2x: %s)\n", t * 1e3, r * 1e3, t / r,
              verdict(t <= 2 * r));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
