// Intersections of ellipses and elliptical arcs: 100,000 random pairs (a fifth built touching
// from outside, a tenth two arcs of one ellipse, a third of the other curves circles and a
// third arcs) through the main module's record entries (mvl_ellrec_complint,
// mvl_intellaella_struct), beside OpenCASCADE's general curve intersection
// (Geom2dAPI_InterCurveCurve on trimmed curves built beforehand, with the same tolerance) and
// its analytic conic intersection (IntAna2d_AnaIntersection, its points kept on the arcs by
// their parameters) on the same pairs, in the same run.
//
// The general intersection does the work ours does: it intersects the arcs within the
// tolerance, so that curves passing within it of each other touch, and an arc's end on the
// other curve counts. The analytic one intersects the whole conics exactly: no touching within
// the tolerance, no ends; the aim compares with the former.
//
// Prints the processor time per pair and the ratios, then the pairs whose point counts differ
// from the analytic intersection's: outside the bands, and inside them (pairs touching or
// crossing at an angle below 1e-3, points within 1e-5 of an arc's end, two arcs of one ellipse,
// which the analytic intersection reports as identical conics). Then runs the Google Benchmark
// cases.
#include <benchmark/benchmark.h>

#include <Geom2dAPI_InterCurveCurve.hxx>
#include <Geom2d_Ellipse.hxx>
#include <Geom2d_TrimmedCurve.hxx>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "bench_timing.h"
#include "korvm/geometry/geometry_services.h"
#include "tests/support/ellipse_pairs.h"

namespace {

using namespace ellipse_pairs;

constexpr int kPairs = 100000;
constexpr double kTau = 1e-6;

const std::vector<Pair>& pairs() {
  static const std::vector<Pair> all = [] {
    Generator gen(7);
    std::vector<Pair> v(kPairs);
    for (Pair& p : v) p = gen.next();
    return v;
  }();
  return all;
}

int complint(const Pair& p) {
  double pts[MVL_ELLINT_ROOM][3];
  int n = 0;
  return mvl_ellrec_complint(&p.a, &p.b, pts, &n, kTau) ? n : 0;
}

int records(const Pair& p) {
  mvl_intell_resinfo* head = nullptr;
  double pts[MVL_ELLINT_ROOM][3];
  int n = 0;
  const int ok = mvl_intellaella_struct(&p.a, &p.b, kTau, &head, pts, &n);
  mvl_intell_freeResInfo(head);
  return ok ? n : 0;
}

int analytic(const Pair& p) {
  bool nearEnd;
  return static_cast<int>(occPoints(p.a, p.b, 1e-5, nearEnd).size());
}

Handle(Geom2d_Curve) curve(const mvl_ell_rec& e) {
  Handle(Geom2d_Ellipse) full = new Geom2d_Ellipse(toOcc(e));
  if (ellipse_pairs::full(e)) return full;
  return new Geom2d_TrimmedCurve(full, e.start, e.end);
}

struct Curves {
  Handle(Geom2d_Curve) a, b;
};

const std::vector<Curves>& curves() {
  static const std::vector<Curves> all = [] {
    std::vector<Curves> v;
    for (const Pair& p : pairs()) v.push_back({curve(p.a), curve(p.b)});
    return v;
  }();
  return all;
}

int general(const Curves& c) {
  Geom2dAPI_InterCurveCurve inter(c.a, c.b, kTau);
  return inter.NbPoints();
}

// Whether the pair lies in a band where the counts may differ without either being wrong.
bool inBand(const Pair& p) {
  if (p.kind != Kind::General) return true;
  bool nearEnd;
  const std::vector<Point> pts = occPoints(p.a, p.b, 1e-5, nearEnd);
  if (nearEnd) return true;
  for (const Point& q : pts)
    if (crossingSine(p.a, p.b, q) < 1e-3) return true;
  // Curves that miss each other by less than the tolerance touch for us.
  return complint(p) > 0 && pts.empty();
}

// The least processor time of three passes of run().
template <class Run>
double bestCpuOfThree(Run run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double t0 = processSeconds();
    run();
    best = std::min(best, processSeconds() - t0);
  }
  return best;
}

template <class F>
double timed(F f) {
  return bestCpuOfThree([&] {
    int n = 0;
    for (const Pair& p : pairs()) n += f(p);
    benchmark::DoNotOptimize(n);
  });
}

void BM_Complint(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(complint(pairs()[i]));
    i = (i + 1) % pairs().size();
  }
}
void BM_Analytic(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(analytic(pairs()[i]));
    i = (i + 1) % pairs().size();
  }
}
BENCHMARK(BM_Complint)->Name("mvl_ellrec_complint");
BENCHMARK(BM_Analytic)->Name("IntAna2d_AnaIntersection");

}  // namespace

int main(int argc, char** argv) {
  std::printf("ellipse_intersections: %d random pairs; us a pair, processor time, best of three\n", kPairs);
  curves();
  const double tComplint = timed(complint), tRecords = timed(records), tAnalytic = timed(analytic);
  const double tGeneral = bestCpuOfThree([] {
    int n = 0;
    for (const Curves& c : curves()) n += general(c);
    benchmark::DoNotOptimize(n);
  });
  const double us = 1e6 / kPairs;
  for (const auto& [name, t] : {std::pair{"mvl_ellrec_complint", tComplint}, {"mvl_intellaella_struct", tRecords}})
    std::printf("%-26s %7.2f us, ratio to Geom2dAPI_InterCurveCurve %.2f (aim 5: %s), to IntAna2d_AnaIntersection %.2f\n",
                name, t * us, t / tGeneral, t / tGeneral <= 5 ? "met" : "not met", t / tAnalytic);
  std::printf("Geom2dAPI_InterCurveCurve  %7.2f us\nIntAna2d_AnaIntersection   %7.2f us\n", tGeneral * us,
              tAnalytic * us);
  int differ = 0, differInBand = 0, points = 0;
  for (const Pair& p : pairs()) {
    const int ours = complint(p), ref = analytic(p);
    points += ours;
    if (ours != ref) ++(inBand(p) ? differInBand : differ);
  }
  std::printf("%d points; counts differ from IntAna2d_AnaIntersection outside the bands: %d (inside: %d)\n", points,
              differ, differInBand);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
