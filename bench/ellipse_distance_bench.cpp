// Distance extrema of two ellipses: mvl_elldist with both normal directions on 10,000 random
// pairs of whole ellipses that do not cross (a fifth built touching from outside, the rest
// apart or one inside the other; --pairs N for another number), beside OpenCASCADE's
// curve/curve extrema (Geom2dAPI_ExtremaCurveCurve on the same ellipses, curves built
// beforehand), in the same run, one run over all the pairs each (the kernel's takes over a
// millisecond a pair, so most of the quarter minute the defaults take).
//
// Aim: at least 10 times faster than the kernel's general search (ratio at most 0.1), as a
// solver made for two ellipses should be; a solver falling back to a search like the kernel's
// breaks it.
//
// Prints the time per pair, the ratio and the aim's verdict, then how many least distances
// differ by more than 1e-7 from the kernel's (pairs for which the kernel finds no extremum left
// out), and runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <Geom2dAPI_ExtremaCurveCurve.hxx>
#include <Geom2d_Ellipse.hxx>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "korvm/geometry/geometry_services.h"
#include "korvm/geometry/ellipse_distance.h"
#include "mavren/mvl_heap.h"
#include "tests/support/ellipse_pairs.h"

namespace {

using namespace ellipse_pairs;

int g_pairs = 10000;

const std::vector<Pair>& pairs() {
  static const std::vector<Pair> all = [] {
    Generator gen(11);
    std::vector<Pair> v(static_cast<size_t>(g_pairs));
    for (Pair& p : v) p = gen.apartOrTouching();
    return v;
  }();
  return all;
}

struct Curves {
  Handle(Geom2d_Curve) a, b;
};

const std::vector<Curves>& curves() {
  static const std::vector<Curves> all = [] {
    std::vector<Curves> v;
    for (const Pair& p : pairs()) v.push_back({new Geom2d_Ellipse(toOcc(p.a)), new Geom2d_Ellipse(toOcc(p.b))});
    return v;
  }();
  return all;
}

// The least distance, -1 without a pair.
double ours(const Pair& p) {
  double (*on1)[3] = nullptr, (*on2)[3] = nullptr;
  int n = 0;
  double d = -1;
  if (mvl_elldist(&p.a, &p.b, &on1, &on2, &n, MVL_ELLDIST_BOTH, 1e-9) && n > 0)
    d = std::hypot(on2[0][0] - on1[0][0], on2[0][1] - on1[0][1]);
  mvl_free(on1);
  mvl_free(on2);
  return d;
}

// The kernel's least distance, -1 when it finds no extremum.
double kernel(const Curves& c) {
  Geom2dAPI_ExtremaCurveCurve ext(c.a, c.b, 0, kTwoPi, 0, kTwoPi);
  return ext.NbExtrema() > 0 ? ext.LowerDistance() : -1;
}

void BM_Elldist(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ours(pairs()[i]));
    i = (i + 1) % pairs().size();
  }
}
void BM_Extrema(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel(curves()[i]));
    i = (i + 1) % curves().size();
  }
}
BENCHMARK(BM_Elldist)->Name("mvl_elldist");
BENCHMARK(BM_Extrema)->Name("Geom2dAPI_ExtremaCurveCurve");

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc) g_pairs = std::max(1, std::atoi(argv[++i]));
    else rest.push_back(argv[i]);
  }
  std::printf("ellipse_distance: %d random pairs (a fifth touching); us a pair, one run each\n", g_pairs);
  std::fflush(stdout);
  curves();
  // One run each: the kernel's global search takes long enough that its least distances are
  // kept from the timed run for the comparison below.
  std::vector<double> got(pairs().size()), want(pairs().size());
  const double tOurs = bestOf(1, [&got] {
    for (size_t i = 0; i < pairs().size(); ++i) got[i] = ours(pairs()[i]);
  });
  const double tKernel = bestOf(1, [&want] {
    for (size_t i = 0; i < curves().size(); ++i) want[i] = kernel(curves()[i]);
  });
  const double us = 1e6 / g_pairs;
  std::printf("mvl_elldist (mode 2)          %9.2f us, ratio to Geom2dAPI_ExtremaCurveCurve %.3f (aim 0.1: %s)\n",
              tOurs * us, tOurs / tKernel, verdict(tOurs <= 0.1 * tKernel));
  std::printf("Geom2dAPI_ExtremaCurveCurve   %9.2f us\n", tKernel * us);
  int compared = 0, differ = 0, noKernel = 0;
  for (size_t i = 0; i < pairs().size(); ++i) {
    if (want[i] < 0) {
      ++noKernel;
      continue;
    }
    ++compared;
    if (got[i] < 0 || std::fabs(got[i] - want[i]) > 1e-7) ++differ;
  }
  std::printf("least distances compared %d (kernel without extremum %d): differ by more than 1e-7: %d\n", compared,
              noKernel, differ);
  std::fflush(stdout);
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
