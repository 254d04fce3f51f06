// Loading and saving a 100,000-entity drawing, beside ezdxf.readfile on the same file.
//
// Prints our load and save times, the peak memory of a load against the file's size, and the
// time /usr/bin/python3 needs for ezdxf.readfile of the same file, as a ratio; then runs the
// Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_database.h"

namespace {

std::string g_path;

// A drawing of 100,000 entities of the common kinds on a few layers.
bool makeDrawing(const std::string& path) {
  KvDbDatabase db;
  KvDbBlockTableRecord* ms = nullptr;
  if (kvdbOpenObject(ms, db.modelSpaceId(), KvDb::kForWrite) != Kv::eOk) return false;
  for (int i = 0; i < 100000; ++i) {
    double x = (i % 1000) * 1.25, y = (i / 1000) * 0.75;
    KvDbEntity* e = nullptr;
    switch (i % 5) {
      case 0: e = new KvDbLine({x, y, 0}, {x + 1.0 / 3.0, y + 0.7, 0}); break;
      case 1: e = new KvDbCircle({x, y, 0}, {0, 0, 1}, 0.1 + i * 1e-6); break;
      case 2: e = new KvDbArc({x, y, 0}, {0, 0, 1}, 0.3, 0.1, 2.9); break;
      case 3: {
        auto* p = new KvDbPolyline;
        for (unsigned k = 0; k < 4; ++k) p->addVertexAt(k, {x + k * 0.2, y + (k % 2) * 0.3}, k == 1 ? 0.5 : 0.0);
        e = p;
        break;
      }
      default: {
        std::string label = std::to_string(i);
        label.insert(0, 1, 'P');
        e = new KvDbText({x, y, 0}, label.c_str(), 0.25, 0.0);
        break;
      }
    }
    if (ms->appendKvDbEntity(e) != Kv::eOk) return false;
    e->close();
  }
  ms->close();
  std::string error;
  if (!kvdxfWriteFile(&db, path, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void BM_DxfLoad(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    auto db = kvdxfReadFile(g_path, error);
    if (!db) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(db.get());
  }
}
BENCHMARK(BM_DxfLoad)->Unit(benchmark::kMillisecond);

void BM_DxfSave(benchmark::State& state) {
  std::string error;
  auto db = kvdxfReadFile(g_path, error);
  if (!db) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    std::string text;
    if (!kvdxfWriteText(db.get(), text, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_DxfSave)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  g_path = "/tmp/korv_dxf_bench_" + std::to_string(::getpid()) + ".dxf";
  if (!makeDrawing(g_path)) return 1;
  std::ifstream f(g_path, std::ios::binary | std::ios::ate);
  const double fileMiB = static_cast<double>(f.tellg()) / (1024.0 * 1024.0);

  // Our load: best of three, with the peak memory of one load (the peak mark is reset first).
  std::ofstream("/proc/self/clear_refs") << "5";
  long before = peakKiB();
  double ours = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    std::string error;
    auto db = kvdxfReadFile(g_path, error);
    if (!db) {
      std::fprintf(stderr, "load failed: %s\n", error.c_str());
      return 1;
    }
    ours = std::min(ours, seconds(t0));
  }
  long peak = peakKiB();
  double peakMiB = (peak - std::min(before, peak)) / 1024.0;

  double theirs = NAN;
  std::string cmd = "/usr/bin/python3 -c \"import sys,time,ezdxf; t=time.perf_counter(); ezdxf.readfile(sys.argv[1]); "
                    "print(time.perf_counter()-t)\" " + g_path;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &theirs) != 1) theirs = NAN;
    ::pclose(p);
  }
  std::printf("file: 100000 entities, %.1f MiB\n", fileMiB);
  std::printf("load: %.1f ms; ezdxf.readfile: %.1f ms; ratio %.1fx\n", ours * 1e3, theirs * 1e3, theirs / ours);
  std::printf("peak memory of a load: %.1f MiB above the baseline = %.2fx the file size\n", peakMiB, peakMiB / fileMiB);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(g_path.c_str());
  return 0;
}
