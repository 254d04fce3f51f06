// The box of a selection set of 20,000 entities through mvl_ssbbox (--entities N for another
// number): lines, arcs, rotated ellipses, bulged lightweight polylines and references to blocks
// nested three levels deep (a hundredth of the entities; no texts), beside ezdxf's bbox.extents
// on the same drawing written as a DXF file (/usr/bin/python3 with python3-ezdxf, one call timed
// around the call alone: it takes seconds). Ours is the best of five runs. Aim: at least 100
// times faster than ezdxf (compiled code beside a pure-Python walk of the same entities; today
// about 300 times), with equal boxes within 1e-6 of the drawing's size.
//
// Prints both times, the ratio, whether the boxes agree and the aim's verdict; then runs the
// Google Benchmark case. About 10 s on two quiet cores, most of it ezdxf's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvm/geometry/geometry_services.h"
#include "korvm/geometry/entity_box.h"
#include "korvm/geometry/selection_box.h"

namespace {

int g_entities = 20000;
int references() { return std::max(1, g_entities / 100); }  // of the outermost block, among the entities

bool make(resbuf* list) {
  KvRbChain held(list);
  return held && kvdbEntMake(held.get()) == RTNORM;
}

// The i-th simple entity around (x, y): a line, an arc, a rotated ellipse or a bulged polyline.
bool simple(int i, double x, double y) {
  const double p[3] = {x, y, 0}, q[3] = {x + 1.5, y + 0.7, 0};
  switch (i % 4) {
    case 0: return make(kvutBuildList(RTDXF0, "LINE", 10, p, 11, q, 0));
    case 1: return make(kvutBuildList(RTDXF0, "ARC", 10, p, 40, 0.8, 50, 0.3 + 0.001 * (i % 97), 51, 2.9, 0));
    case 2: {
      const double angle = 0.01 * (i % 157), axis[3] = {1.2 * std::cos(angle), 1.2 * std::sin(angle), 0};
      return make(kvutBuildList(RTDXF0, "ELLIPSE", 10, p, 11, axis, 40, 0.4, 41, 0.0, 42, 6.283185307179586, 0));
    }
    default: {
      const double a[3] = {x, y, 0}, b[3] = {x + 1, y, 0}, c[3] = {x + 1, y + 1, 0};
      return make(kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 3, 70, 1, 10, a, 42, 0.6, 10, b, 42, -0.4, 10, c, 42, 0.0,
                                0));
    }
  }
}

bool block(const char* name, const char* inner, int simples) {
  const double origin[3] = {0.5, 0.25, 0};
  if (!make(kvutBuildList(RTDXF0, "BLOCK", 2, name, 70, 0, 10, origin, 0))) return false;
  for (int i = 0; i < simples; ++i)
    if (!simple(i, 2.0 * (i % 3), 1.5 * (i / 3))) return false;
  for (int k = 0; inner && k < 3; ++k) {
    const double at[3] = {8.0 * k, -5.0, 0};
    const double s = 0.5 + 0.25 * k;
    if (!make(kvutBuildList(RTDXF0, "INSERT", 2, inner, 10, at, 41, s, 42, s, 43, s, 50, 0.4 * k, 0))) return false;
  }
  return make(kvutBuildList(RTDXF0, "ENDBLK", 0));
}

// The drawing: three block levels, then the model space.
bool drawing() {
  if (!block("LEVEL1", nullptr, 8) || !block("LEVEL2", "LEVEL1", 4) || !block("LEVEL3", "LEVEL2", 4)) return false;
  for (int i = 0; i < g_entities - references(); ++i)
    if (!simple(i, 3.0 * (i % 300), 2.0 * (i / 300))) return false;
  for (int i = 0; i < references(); ++i) {
    const double at[3] = {40.0 * (i % 25) - 30, 30.0 * (i / 25) - 50, 0};
    const double s = 0.7 + 0.01 * (i % 30);
    if (!make(kvutBuildList(RTDXF0, "INSERT", 2, "LEVEL3", 10, at, 41, s, 42, s, 43, s, 50, 0.05 * (i % 60), 0)))
      return false;
  }
  return true;
}

kds_name& selection() {
  static kds_name ss = {0, 0};
  return ss;
}

struct Box {
  double lo[3], hi[3];
  bool found = false;
};

Box ours() {
  MvlSsBoxRequest r{};
  r.ss[0] = selection()[0];
  r.ss[1] = selection()[1];
  r.noMargin = 1;
  mvl_box_empty(r.lowerLeft, r.upperRight);
  Box b;
  if (mvl_ssbbox(&r) == 1 && r.found) {
    std::copy(r.lowerLeft, r.lowerLeft + 3, b.lo);
    std::copy(r.upperRight, r.upperRight + 3, b.hi);
    b.found = true;
  }
  return b;
}

// ezdxf: one call of bbox.extents over the model space, then the box.
const char* const kScript = R"(
import sys, time, ezdxf
from ezdxf import bbox
doc = ezdxf.readfile(sys.argv[1])
msp = doc.modelspace()
t = time.perf_counter()
box = bbox.extents(msp)
print(time.perf_counter() - t, len(msp))
print(box.extmin.x, box.extmin.y, box.extmax.x, box.extmax.y)
)";

bool reference(const std::string& path, double& seconds, long& count, Box& box) {
  const std::string cmd = "/usr/bin/python3 -c '" + std::string(kScript) + "' " + path;
  FILE* in = ::popen(cmd.c_str(), "r");
  if (!in) return false;
  const bool ok = std::fscanf(in, "%lf %ld", &seconds, &count) == 2 &&
                  std::fscanf(in, "%lf %lf %lf %lf", &box.lo[0], &box.lo[1], &box.hi[0], &box.hi[1]) == 4;
  return ::pclose(in) == 0 && ok;
}

void BM_SsBBox(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ours());
}
BENCHMARK(BM_SsBBox)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--entities") == 0 && i + 1 < argc) g_entities = std::max(2, std::atoi(argv[++i]));
    else rest.push_back(argv[i]);
  }
  benchStartDocument();
  if (!drawing() || kvedSSGet("_X", nullptr, nullptr, nullptr, selection()) != RTNORM) {
    std::fprintf(stderr, "the drawing could not be made\n");
    return 1;
  }
  int32_t n = 0;
  kvedSSLength(selection(), &n);
  const Box mine = ours();
  const double t = bestOf(5, [] { benchmark::DoNotOptimize(ours()); });
  std::printf("selection-set box: %d entities (%d references three block levels deep)\n", n, references());
  std::printf("mvl_ssbbox: %.2f ms; box (%.6f %.6f) (%.6f %.6f)\n", t * 1e3, mine.lo[0], mine.lo[1], mine.hi[0],
              mine.hi[1]);
  char dir[] = "/tmp/entbox_benchXXXXXX";
  std::string error;
  const std::string path = std::string(::mkdtemp(dir) ? dir : "/tmp") + "/entbox.dxf";
  double theirs = 0;
  long count = 0;
  Box box;
  if (!kvdxfWriteFile(kvdbWorkingDatabase(), path, error) || !reference(path, theirs, count, box)) {
    std::printf("ezdxf bbox.extents: not available %s\n", error.c_str());
  } else {
    const double size = std::max(mine.hi[0] - mine.lo[0], mine.hi[1] - mine.lo[1]);
    double worst = 0;
    for (int k = 0; k < 2; ++k)
      worst = std::max({worst, std::fabs(mine.lo[k] - box.lo[k]), std::fabs(mine.hi[k] - box.hi[k])});
    std::printf("ezdxf bbox.extents: %.2f ms over %ld entities; box (%.6f %.6f) (%.6f %.6f)\n", theirs * 1e3, count,
                box.lo[0], box.lo[1], box.hi[0], box.hi[1]);
    const bool equal = worst <= 1e-6 * size;
    std::printf("ezdxf/ours %.1fx; boxes %s (largest difference %.2e of the size); aim at least 100x with equal "
                "boxes: %s\n",
                theirs / t, equal ? "equal" : "DIFFER", worst / size, verdict(equal && theirs / t >= 100));
  }
  std::remove(path.c_str());
  ::rmdir(dir);
  int args = static_cast<int>(rest.size());
  benchmark::Initialize(&args, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
