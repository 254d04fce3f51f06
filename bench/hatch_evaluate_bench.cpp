// Evaluating a hatch: a 10 x 10 square with 1,000 small circular islands (a 40 x 25 grid of
// circles of radius 0.08), a user-defined pattern at 30 degrees with lines 0.005 apart, clipped
// to some 35,000 hatch lines. Beside it ezdxf's hatch-line generator (ezdxf.render.hatching.
// hatch_entity, /usr/bin/python3 with python3-ezdxf) on the same hatch read from the drawing we
// write, timed around the call alone. ezdxf follows the circles as cubic Bezier curves, so the
// total lengths agree to the curves' closeness, the counts exactly. Aim: at least 10 times
// faster, the same count.
//
// Prints both times, the ratio and the counts; then runs the Google Benchmark case.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bench_timing.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_hatches.h"

namespace {

KvDbHatch* makeHatch() {
  auto* h = new KvDbHatch;
  KvGePoint2dArray square;
  for (const KvGePoint2d& p : {KvGePoint2d(0, 0), KvGePoint2d(10, 0), KvGePoint2d(10, 10), KvGePoint2d(0, 10)}) square.append(p);
  h->appendLoop(KvDbHatch::kExternal, square, KvGeDoubleArray());
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 25; ++j) {
      const KvGePoint2d c(0.125 + 0.25 * i, 0.2 + 0.4 * j);
      KvGePoint2dArray v;
      KvGeDoubleArray bulges;
      v.append(c + KvGeVector2d(0.08, 0));
      v.append(c - KvGeVector2d(0.08, 0));
      bulges.append(1);
      bulges.append(1);
      h->appendLoop(KvDbHatch::kDefault, v, bulges);
    }
  h->setPattern(KvDbHatch::kUserDefined, nullptr);
  h->setPatternAngle(std::acos(-1.0) / 6);
  h->setPatternSpace(0.005);
  return h;
}

KvDbHatch& hatch() {
  static KvDbHatch* h = makeHatch();
  return *h;
}

int ours() { return hatch().evaluateHatch() == Kv::eOk ? hatch().numHatchLines() : -1; }

double ourLength() {
  double total = 0;
  for (int i = 0; i < hatch().numHatchLines(); ++i) {
    KvGePoint2d a, b;
    hatch().getHatchLineDataAt(i, a, b);
    total += a.distanceTo(b);
  }
  return total;
}

const char* const kScript = R"(
import sys, time, ezdxf
from ezdxf.render import hatching
doc = ezdxf.readfile(sys.argv[1])
h = [e for e in doc.modelspace() if e.dxftype() == "HATCH"][0]
best = 1e9
for _ in range(3):
    t = time.perf_counter()
    lines = list(hatching.hatch_entity(h))
    best = min(best, time.perf_counter() - t)
print(best, len(lines), sum((b - a).magnitude for a, b in lines))
)";

bool reference(const std::string& file, double& seconds, long& count, double& length) {
  const std::string cmd = "/usr/bin/python3 -c '" + std::string(kScript) + "' '" + file + "'";
  FILE* in = ::popen(cmd.c_str(), "r");
  if (!in) return false;
  const bool ok = std::fscanf(in, "%lf %ld %lf", &seconds, &count, &length) == 3;
  return ::pclose(in) == 0 && ok;
}

std::string writeDrawing() {
  const std::string path = "/tmp/korv-hatch-bench-" + std::to_string(::getpid()) + ".dxf";
  KvDbDatabase db;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> ms(db.modelSpaceId(), KvDb::kForWrite);
    KvDbHatch* h = makeHatch();
    if (!ms || ms->appendKvDbEntity(h) != Kv::eOk) {
      delete h;
      return "";
    }
    h->close();
  }  // the model space closed before the file is written
  std::string error;
  return kvdxfWriteFile(&db, path, error) ? path : "";
}

void BM_EvaluateHatch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ours());
}
BENCHMARK(BM_EvaluateHatch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int count = ours();
  const double t = bestOfFiveCounted(ours, count, "hatch lines");
  const double length = ourLength();
  std::printf("hatch evaluation: 10 x 10 square, 1000 circular islands, lines 0.005 apart at 30 degrees\n");
  std::printf("evaluateHatch: %.2f ms, %d hatch lines, total length %.6f\n", t * 1e3, count, length);
  const std::string file = writeDrawing();
  double theirs = 0, theirLength = 0;
  long theirCount = 0;
  if (file.empty() || !reference(file, theirs, theirCount, theirLength)) {
    std::printf("ezdxf hatch_entity: not available\n");
  } else {
    std::printf("ezdxf hatch_entity: %.2f ms, %ld lines, total length %.6f; ezdxf/ours %.1fx (aim: at least 10x: %s); "
                "counts %s, lengths within %.1e relative\n",
                theirs * 1e3, theirCount, theirLength, theirs / t, verdict(theirs >= 10 * t),
                theirCount == count ? "the same" : "DIFFER", std::fabs(theirLength - length) / length);
  }
  if (!file.empty()) std::remove(file.c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
