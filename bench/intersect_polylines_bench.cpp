// Two zigzag lightweight polylines of 2,000 segments each through mvl_intepl (the walk has no
// box pre-test: 4,000,000 segment pairs), beside ezdxf's intersect_polylines_2d on the same
// vertices (/usr/bin/python3 with python3-ezdxf, timed around the call alone). The crossings lie
// inside the segments, never at vertices, so both answer the same points. Aim: at least 50
// times faster.
//
// Prints both times, the ratio and whether the points agree; then runs the Google Benchmark case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "korvane/db/resbuf.h"
#include "korvm/geometry/geometry_services.h"
#include "korvm/geometry/entity_intersections.h"

namespace {

constexpr int kSegments = 2000;

// The first zigzag between y 0 and 1 at whole x; the second, steeper, between -0.5 and 1.5 at
// half x: every segment of one crosses two or three of the other.
std::vector<std::array<double, 2>> zigzag(int which) {
  std::vector<std::array<double, 2>> v;
  for (int i = 0; i <= kSegments; ++i) {
    if (which == 0) v.push_back({double(i), double(i % 2)});
    else v.push_back({i + 0.5, i % 2 ? 1.5 : -0.5});
  }
  return v;
}

resbuf* lwList(const std::vector<std::array<double, 2>>& v) {
  KvRbChain list(kvutBuildList(RTDXF0, "LWPOLYLINE", 90, static_cast<int>(v.size()), 70, 0, RTNONE));
  KvRbAppender out(list);
  for (const auto& p : v) {
    const double pt[3] = {p[0], p[1], 0};
    out.append(kvutBuildList(10, pt, 42, 0.0, RTNONE));
  }
  return list.release();
}

struct Lists {
  KvRbChain a{lwList(zigzag(0))}, b{lwList(zigzag(1))};
};
Lists& lists() {
  static Lists l;
  return l;
}

int ours() {
  MvlIntRequest r{{0, 0}, lists().a.get(), {0, 0}, lists().b.get(), 1, nullptr, 0, 0};
  return mvl_intepl(&r) == 1 ? r.count : -1;
}

std::vector<std::array<double, 2>> ourPoints() {
  MvlIntRequest r{{0, 0}, lists().a.get(), {0, 0}, lists().b.get(), 1, nullptr, 0, 0};
  std::vector<std::array<double, 2>> out;
  if (mvl_intepl(&r) == 1)
    for (int i = 0; i < r.count; ++i) out.push_back({r.points[i][0], r.points[i][1]});
  return out;
}

// ezdxf: the best of three calls, then the points, one "x y" a line.
const char* const kScript = R"(
import sys, time
from ezdxf.math import Vec2, intersect_polylines_2d
n = int(sys.argv[1])
a = [Vec2(i, i % 2) for i in range(n + 1)]
b = [Vec2(i + 0.5, 1.5 if i % 2 else -0.5) for i in range(n + 1)]
best = 1e9
for _ in range(3):
    t = time.perf_counter()
    pts = intersect_polylines_2d(a, b)
    best = min(best, time.perf_counter() - t)
print(best)
for p in pts:
    print(p.x, p.y)
)";

bool reference(double& seconds, std::vector<std::array<double, 2>>& points) {
  const std::string cmd = "/usr/bin/python3 -c '" + std::string(kScript) + "' " + std::to_string(kSegments);
  FILE* in = ::popen(cmd.c_str(), "r");
  if (!in) return false;
  bool ok = std::fscanf(in, "%lf", &seconds) == 1;
  double x, y;
  while (ok && std::fscanf(in, "%lf %lf", &x, &y) == 2) points.push_back({x, y});
  return ::pclose(in) == 0 && ok;
}

bool samePoints(std::vector<std::array<double, 2>> a, std::vector<std::array<double, 2>> b) {
  if (a.size() != b.size()) return false;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  for (size_t i = 0; i < a.size(); ++i)
    if (std::fabs(a[i][0] - b[i][0]) > 1e-9 || std::fabs(a[i][1] - b[i][1]) > 1e-9) return false;
  return true;
}

void BM_Intepl(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ours());
}
BENCHMARK(BM_Intepl)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::array<double, 2>> mine = ourPoints();
  const double t = bestOfFiveCounted(ours, static_cast<int>(mine.size()), "points");
  std::printf("polyline intersections: 2 x %d segments (%lld segment pairs), %zu points\n", kSegments,
              static_cast<long long>(kSegments) * kSegments, mine.size());
  std::printf("mvl_intepl: %.2f ms\n", t * 1e3);
  double theirs = 0;
  std::vector<std::array<double, 2>> points;
  if (!reference(theirs, points)) {
    std::printf("ezdxf intersect_polylines_2d: not available\n");
  } else {
    std::printf("ezdxf intersect_polylines_2d: %.2f ms; ezdxf/ours %.1fx (aim: at least 50x: %s); points %s\n",
                theirs * 1e3, theirs / t, verdict(theirs >= 50 * t), samePoints(mine, points) ? "the same" : "DIFFER");
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
