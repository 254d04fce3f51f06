// Loose curves chained into loops (MvMath::createLoops, the framework's chaining that part
// descriptions' regions and hatches' boundaries go through): chains of 10,000 and 100,000
// segments, closed and open, their pieces in order, every other one reversed, and shuffled. An
// open chain is tried from each of its pieces in turn, so a search that walks each try again
// grows with the cube of the pieces (1,000 pieces took 0.7 s, 10,000 more than two minutes).
// Beside each, a plain pass over the same ends (a hash of the exact end points, one look-up a
// piece: the floor, linear). Printed: both times and their growth from 10,000 to 100,000 pieces;
// aim: our growth within 2 times the floor's (linear: the memory of the larger size slows both
// alike; a search that walked each try again grew 100 to 1,000 times), and 100,000 pieces in
// under 2 s, each "met" or "not met".
//
// Then the Google Benchmark cases of the larger size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench_timing.h"
#include "mavren/mv_math.h"

namespace {

const MvTol kTol(1e-6, 1e-6);

struct Curves {
  MvArray<MvDbCurve*> items;
  Curves() = default;
  Curves(const Curves&) = delete;
  ~Curves() {
    for (MvDbCurve* c : items) delete c;
  }
};

enum class Shape { OpenInOrder, OpenTurning, OpenShuffled, Closed };

// A chain of n unit segments along x; closed: back along y = 1.
void make(Curves& c, int n, Shape shape) {
  for (int i = 0; i < n; ++i) {
    const MvPoint a(i, 0), b(i + 1, 0);
    c.items.append(shape == Shape::OpenTurning && i % 2 ? new MvDbLine(b, a) : new MvDbLine(a, b));
  }
  if (shape == Shape::Closed) {
    c.items.append(new MvDbLine({double(n), 0}, {double(n), 1}));
    c.items.append(new MvDbLine({double(n), 1}, {0, 1}));
    c.items.append(new MvDbLine({0, 1}, {0, 0}));
  }
  if (shape == Shape::OpenShuffled) std::shuffle(c.items.begin(), c.items.end(), std::mt19937(1));
}

// Ours: the loops found (1 for the closed chain, 0 for an open one, every piece reported open).
int ours(const Curves& c) {
  MvArray<MvDbLoop*> loops;
  MvArray<int> open;
  if (MvMath::createLoops(c.items, MvPlane(), loops, MvMath::kOpenCurvesAllowed, nullptr, kTol, &open, nullptr) != 0)
    std::abort();
  const int found = loops.count();
  for (MvDbLoop* l : loops) delete l;
  return found * 1000000 + open.count();
}

// The floor: each piece's ends hashed as they stand and looked up once.
int hashedPass(const Curves& c) {
  struct Hash {
    size_t operator()(const MvPoint& p) const { return std::hash<double>()(p.x) * 31 + std::hash<double>()(p.y); }
  };
  struct Eq {
    bool operator()(const MvPoint& a, const MvPoint& b) const { return a.x == b.x && a.y == b.y && a.z == b.z; }
  };
  std::unordered_multimap<MvPoint, int, Hash, Eq> ends;
  for (int i = 0; i < c.items.count(); ++i) {
    MvPoint s, e;
    c.items[i]->getStartPoint(s);
    c.items[i]->getEndPoint(e);
    ends.emplace(s, i);
    ends.emplace(e, i);
  }
  int met = 0;
  for (const MvDbCurve* k : c.items) {
    MvPoint e;
    k->getEndPoint(e);
    met += static_cast<int>(ends.count(e));
  }
  return met;
}

struct Case {
  const char* name;
  Shape shape;
};
constexpr Case kCases[] = {{"open, in order", Shape::OpenInOrder},
                           {"open, every other piece reversed", Shape::OpenTurning},
                           {"open, shuffled", Shape::OpenShuffled},
                           {"closed", Shape::Closed}};

void BM_Chain(benchmark::State& state, Shape shape) {
  Curves c;
  make(c, 100000, shape);
  for (auto _ : state) benchmark::DoNotOptimize(ours(c));
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("loop_chains: chains of segments through MvMath::createLoops, beside one hashed pass over their ends\n");
  std::printf("%-34s %8s %10s %10s %8s %8s\n", "chain", "pieces", "ours ms", "floor ms", "growth", "floor's");
  bool met = true;
  for (const Case& k : kCases) {
    double small = 0, smallFloor = 0;
    for (const int n : {10000, 100000}) {
      Curves c;
      make(c, n, k.shape);
      const int expected = k.shape == Shape::Closed ? 1000000 : n;
      const double t = 1000 * bestOfFiveCounted([&] { return ours(c); }, expected, "loops and open pieces");
      const double f = 1000 * bestOf(5, [&] { benchmark::DoNotOptimize(hashedPass(c)); });
      if (n == 10000) {
        small = t;
        smallFloor = f;
        std::printf("%-34s %8d %10.2f %10.2f\n", k.name, n, t, f);
      } else {
        const double growth = t / small, floorGrowth = f / smallFloor;
        const bool ok = growth < 2 * floorGrowth && t < 2000;
        met = met && ok;
        std::printf("%-34s %8d %10.2f %10.2f %8.1f %8.1f  (aim: growth within 2 times the floor's, under 2 s: %s)\n",
                    k.name, n, t, f, growth, floorGrowth, ok ? "met" : "not met");
      }
    }
  }
  std::printf("loop_chains: %s\n", met ? "met" : "not met");
  benchmark::RegisterBenchmark("createLoops/open 100000", BM_Chain, Shape::OpenInOrder)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("createLoops/closed 100000", BM_Chain, Shape::Closed)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
