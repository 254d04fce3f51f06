// Evaluation of NURBS curves: 1,000,000 points with their first derivatives on a rational cubic
// of 50 control points, through the host's KvGeNurbCurve3d, beside OpenCASCADE's
// Geom_BSplineCurve::D1 on the same curve, and beside ezdxf's BSpline (/usr/bin/python3 with
// python3-ezdxf) on a subsample of 20,000 points. Aim: within 1.25 times OpenCASCADE (they
// are level today; the quarter is room for the noise of a busy machine); ezdxf's figure, a
// Python library's, is for scale and has none.
//
// Ours and OpenCASCADE's run in turns until each has taken a second of processor time, after a
// check that both give the same sums; prints the times per run, the ratio and the aim's
// verdict, then ezdxf's time per point beside ours; then runs the Google Benchmark cases. No
// options.
#include <benchmark/benchmark.h>

#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench_timing.h"
#include "korvane/ge/kvge_nurb_curve3d.h"

namespace {

constexpr int kPoints = 1000000;
constexpr int kEzdxfPoints = 20000;
constexpr int kControlPoints = 50;

// The same rational cubic in both forms: random control points and weights, uneven knots.
struct Curves {
  KvGeNurbCurve3d ours;
  Handle(Geom_BSplineCurve) occ;
  std::string ezdxfArgs;  // control points, knots and weights as Python literals
};

const Curves& curves() {
  static const Curves c = [] {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> coord(-100, 100), weight(0.5, 2), step(0.5, 1.5);
    KvGeKnotVector knots;
    std::vector<double> distinct{0};
    for (int i = 0; i < kControlPoints - 3; ++i) distinct.push_back(distinct.back() + step(gen));
    for (int i = 0; i < 3; ++i) knots.append(0);
    for (double k : distinct) knots.append(k);
    for (int i = 0; i < 3; ++i) knots.append(distinct.back());
    KvGePoint3dArray points;
    KvGeDoubleArray weights;
    for (int i = 0; i < kControlPoints; ++i) {
      points.append({coord(gen), coord(gen), coord(gen)});
      weights.append(weight(gen));
    }
    Curves out;
    if (out.ours.set(3, knots, points, weights) != Kv::eOk) std::abort();
    TColgp_Array1OfPnt poles(1, kControlPoints);
    TColStd_Array1OfReal w(1, kControlPoints), k(1, static_cast<int>(distinct.size()));
    TColStd_Array1OfInteger m(1, static_cast<int>(distinct.size()));
    for (int i = 0; i < kControlPoints; ++i) {
      poles.SetValue(i + 1, gp_Pnt(points[i].x, points[i].y, points[i].z));
      w.SetValue(i + 1, weights[i]);
    }
    for (size_t i = 0; i < distinct.size(); ++i) {
      k.SetValue(static_cast<int>(i) + 1, distinct[i]);
      m.SetValue(static_cast<int>(i) + 1, i == 0 || i + 1 == distinct.size() ? 4 : 1);
    }
    out.occ = new Geom_BSplineCurve(poles, w, k, m, 3);
    char buf[96];  // three numbers of up to 24 characters each, and the punctuation
    std::string cps = "[", ks = "[", ws = "[";
    for (int i = 0; i < kControlPoints; ++i) {
      std::snprintf(buf, sizeof buf, "(%.17g,%.17g,%.17g),", points[i].x, points[i].y, points[i].z);
      cps += buf;
      std::snprintf(buf, sizeof buf, "%.17g,", weights[i]);
      ws += buf;
    }
    for (int i = 0; i < knots.length(); ++i) {
      std::snprintf(buf, sizeof buf, "%.17g,", knots[i]);
      ks += buf;
    }
    out.ezdxfArgs = cps + "]," + ks + "]," + ws + "]";
    return out;
  }();
  return c;
}

double paramAt(int i, int count) {
  const KvGeNurbCurve3d& c = curves().ours;
  return c.startParam() + (c.endParam() - c.startParam()) * (i + 0.5) / count;
}

// Sums of the coordinates, so that the work is not optimised away and both sides can be compared.
double ours() {
  const KvGeNurbCurve3d& c = curves().ours;
  KvGeVector3dArray d;
  double sum = 0;
  for (int i = 0; i < kPoints; ++i) {
    KvGePoint3d p = c.evalPoint(paramAt(i, kPoints), 1, d);
    sum += p.x + p.y + p.z + d[0].x + d[0].y + d[0].z;
  }
  return sum;
}

double occ() {
  const Handle(Geom_BSplineCurve)& c = curves().occ;
  double sum = 0;
  gp_Pnt p;
  gp_Vec v;
  for (int i = 0; i < kPoints; ++i) {
    c->D1(paramAt(i, kPoints), p, v);
    sum += p.X() + p.Y() + p.Z() + v.X() + v.Y() + v.Z();
  }
  return sum;
}

// ezdxf's seconds for kEzdxfPoints evaluations, timed inside Python; negative when it cannot run.
double ezdxfSeconds() {
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) return -1;
  const KvGeNurbCurve3d& c = curves().ours;
  char range[128];
  std::snprintf(range, sizeof range, "%.17g,%.17g,%d", c.startParam(), c.endParam(), kEzdxfPoints);
  std::string script =
      "import time\nfrom ezdxf.math import BSpline\ncps,knots,ws=" + curves().ezdxfArgs +
      "\ns=BSpline(cps,order=4,knots=knots,weights=ws)\na,b,n=" + range +
      "\nts=[a+(b-a)*(i+0.5)/n for i in range(n)]\nbest=1e9\nfor r in range(3):\n t0=time.perf_counter()\n"
      " for t in ts: s.derivative(t,1)\n best=min(best,time.perf_counter()-t0)\nprint(best)\n";
  std::string path = "/tmp/nurbs_eval_bench_" + std::to_string(::getpid()) + ".py";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return -1;
  std::fputs(script.c_str(), f);
  std::fclose(f);
  FILE* p = ::popen(("/usr/bin/python3 " + path).c_str(), "r");
  double seconds = -1;
  if (p) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    ::pclose(p);
  }
  std::remove(path.c_str());
  return seconds;
}

void BM_KvGeNurbCurve3d(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ours());
}
BENCHMARK(BM_KvGeNurbCurve3d)->Unit(benchmark::kMillisecond);

void BM_GeomBSplineCurveD1(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(occ());
}
BENCHMARK(BM_GeomBSplineCurveD1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  double a = ours(), b = occ();
  if (std::fabs(a - b) > 1e-6 * std::fabs(b)) {
    std::fprintf(stderr, "the two evaluations differ: %.17g and %.17g\n", a, b);
    return 1;
  }
  const CpuPair p = cpuPaired([] { benchmark::DoNotOptimize(ours()); }, [] { benchmark::DoNotOptimize(occ()); });
  const double tOurs = p.ours;
  std::printf("nurbs_eval: %d points and first derivatives, rational cubic of %d control points\n", kPoints,
              kControlPoints);
  std::printf("KvGeNurbCurve3d: %.1f ms (%.0f ns a point); OpenCASCADE D1: %.1f ms (%.0f ns); ratio %.2f (aim: within "
              "1.25x: %s), processor time over %d runs each\n",
              tOurs * 1e3, tOurs / kPoints * 1e9, p.ref * 1e3, p.ref / kPoints * 1e9, p.ratio(), verdict(p.ratio() <= 1.25),
              p.runs);
  double tEzdxf = ezdxfSeconds();
  if (tEzdxf > 0) {
    double perEzdxf = tEzdxf / kEzdxfPoints, perOurs = tOurs / kPoints;
    std::printf("ezdxf BSpline.derivative on %d points: %.1f ms (%.0f ns a point); ours %.0fx faster (for scale)\n",
                kEzdxfPoints, tEzdxf * 1e3, perEzdxf * 1e9, perEzdxf / perOurs);
  } else {
    std::printf("ezdxf: not available (python3-ezdxf under /usr/bin/python3)\n");
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
