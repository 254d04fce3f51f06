// Real roots of polynomials: 1,000,000 cubics and as many quartics built from known real roots
// (a fifth of them with a double root, a fifth with a cluster of roots 1e-3 apart) through the
// main module's mvl_polyroots, beside OpenCASCADE's math_DirectPolynomialRoots on the same
// polynomials, in the same run.
//
// Prints the time per polynomial, the ratio, and each side's largest root error: the distance
// from a known root to the nearest root found, over the polynomials with simple roots, with a
// double root and with a cluster apart (a polynomial answered with no root counts apart); then
// runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <math_DirectPolynomialRoots.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "korvm/geometry/geometry_services.h"
#include "korvm/geometry/polynomial_roots.h"

namespace {

constexpr int kPolynomials = 1000000;

struct Poly {
  unsigned degree;
  double c[5];      // ascending powers
  double roots[4];  // known, with repeats
};

std::vector<Poly> makePolys(unsigned degree) {
  std::mt19937 gen(7 + degree);
  std::uniform_real_distribution<double> root(-10, 10), scale(0.5, 4);
  std::vector<Poly> polys(kPolynomials);
  for (int i = 0; i < kPolynomials; ++i) {
    Poly& p = polys[i];
    p.degree = degree;
    for (unsigned k = 0; k < degree; ++k) p.roots[k] = root(gen);
    if (i % 5 == 1) p.roots[1] = p.roots[0];  // a double root
    if (i % 5 == 2)
      for (unsigned k = 1; k < degree; ++k) p.roots[k] = p.roots[0] + 1e-3 * k;  // a cluster
    // Multiply out s (x - r0)(x - r1)...
    double c[5] = {scale(gen), 0, 0, 0, 0};
    unsigned n = 0;
    for (unsigned k = 0; k < degree; ++k, ++n) {
      for (unsigned j = n + 1; j > 0; --j) c[j] = c[j - 1] - p.roots[k] * c[j];
      c[0] = -p.roots[k] * c[0];
    }
    std::copy(c, c + 5, p.c);
  }
  return polys;
}

int ours(const Poly& p, double* out) { return mvl_polyroots(p.degree, p.c, out); }

int occ(const Poly& p, double* out) {
  const double* c = p.c;
  math_DirectPolynomialRoots r = p.degree == 4 ? math_DirectPolynomialRoots(c[4], c[3], c[2], c[1], c[0])
                                               : math_DirectPolynomialRoots(c[3], c[2], c[1], c[0]);
  if (!r.IsDone() || r.InfiniteRoots()) return -1;
  const int n = std::min(r.NbSolutions(), 4);
  for (int i = 0; i < n; ++i) out[i] = r.Value(i + 1);
  return n;
}

// The largest root error of each kind of polynomial: simple roots, a double root, a cluster.
struct Accuracy {
  double largest[3] = {0, 0, 0};
  int noRoot = 0;
};
int group(int i) { return i % 5 == 1 ? 1 : (i % 5 == 2 ? 2 : 0); }

template <class Solve>
Accuracy accuracy(const std::vector<Poly>& polys, Solve solve) {
  Accuracy a;
  for (int i = 0; i < kPolynomials; ++i) {
    const Poly& p = polys[i];
    double found[4];
    const int n = solve(p, found);
    if (n <= 0) {
      ++a.noRoot;
      continue;
    }
    for (unsigned k = 0; k < p.degree; ++k) {
      double best = 1e300;
      for (int j = 0; j < n; ++j) best = std::min(best, std::fabs(found[j] - p.roots[k]));
      a.largest[group(i)] = std::max(a.largest[group(i)], best);
    }
  }
  return a;
}

template <class Solve>
double timed(const std::vector<Poly>& polys, Solve solve) {
  return bestOf(5, [&] {
    int n = 0;
    double out[4];
    for (const Poly& p : polys) n += solve(p, out);
    benchmark::DoNotOptimize(n);
  });
}

// One solver over the polynomials of the degree given, a polynomial an iteration.
template <int (*Solve)(const Poly&, double*)>
void BM_Solve(benchmark::State& state) {
  const std::vector<Poly> polys = makePolys(static_cast<unsigned>(state.range(0)));
  size_t i = 0;
  double out[4];
  for (auto _ : state) {
    benchmark::DoNotOptimize(Solve(polys[i], out));
    i = (i + 1) % polys.size();
  }
}
BENCHMARK_TEMPLATE(BM_Solve, ours)->Name("mvl_polyroots")->Arg(3)->Arg(4);
BENCHMARK_TEMPLATE(BM_Solve, occ)->Name("math_DirectPolynomialRoots")->Arg(3)->Arg(4);

}  // namespace

int main(int argc, char** argv) {
  std::printf("polynomial_roots: %d polynomials of each degree from known real roots; ns a polynomial, best of five\n",
              kPolynomials);
  for (unsigned degree : {3u, 4u}) {
    const std::vector<Poly> polys = makePolys(degree);
    const double tOurs = timed(polys, ours), tOcc = timed(polys, occ);
    const Accuracy aOurs = accuracy(polys, ours), aOcc = accuracy(polys, occ);
    std::printf("degree %u: mvl_polyroots %.1f ns, math_DirectPolynomialRoots %.1f ns, ratio %.2f (aim 2: %s)\n", degree,
                tOurs / kPolynomials * 1e9, tOcc / kPolynomials * 1e9, tOurs / tOcc, tOurs / tOcc <= 2 ? "met" : "not met");
    std::printf("          largest root error, simple roots / a double root / a cluster 1e-3 wide: ours %.2g / %.2g / %.2g "
                "(%d without a root), OpenCASCADE %.2g / %.2g / %.2g (%d without a root)\n",
                aOurs.largest[0], aOurs.largest[1], aOurs.largest[2], aOurs.noRoot, aOcc.largest[0], aOcc.largest[1],
                aOcc.largest[2], aOcc.noRoot);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
