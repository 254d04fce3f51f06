// Loading a product block from its drawing file (mvl_blk_load_file) of 20,000 lines, beside
// reading the same file into a side database (kvdbReadDwgFile), which the load does first.
//
// Prints both times (best of five; each load defines the block again) and their ratio; then runs
// the Google Benchmark cases.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/rx/host_output.h"
#include "korvm/blocks/block_files.h"

namespace {

constexpr int kEntities = 20000;

// The block drawing, written once from a drawing of the lines; the current drawing is then a
// new one without them.
const std::string& blockFile() {
  static const std::string path = [] {
    benchStartDocument();
    benchAddLines(kEntities);
    char folder[] = "/tmp/korv_block_bench_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    std::string file = std::string(folder) + "/block20k.dwg";
    std::string error;
    if (!kvedWriteDrawing(kvdbWorkingDatabase(), file, KvDb::kNativeFormat, &error)) std::abort();
    benchStartDocument();
    return file;
  }();
  return path;
}

int readSide() {
  KvDbDatabase* side = nullptr;
  if (kvdbReadDwgFile(blockFile().c_str(), side) != Kv::eOk) std::abort();
  delete side;
  return 1;
}

int load() {
  KvHostOutputCapture quiet;
  if (mvl_blk_load_file(blockFile().c_str(), "BLOCK20K") != 1) std::abort();
  return 1;
}

void BM_ReadSideDatabase(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readSide());
}
BENCHMARK(BM_ReadSideDatabase)->Unit(benchmark::kMillisecond);

void BM_LoadBlockFromFile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(load());
}
BENCHMARK(BM_LoadBlockFromFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  blockFile();
  const double read = bestOfFiveCounted(readSide, 1, "read");
  const double loaded = bestOfFiveCounted(load, 1, "loaded");
  std::printf("block from file: %d lines\n", kEntities);
  std::printf("mvl_blk_load_file: %.2f ms; kvdbReadDwgFile: %.2f ms; ratio %.2fx\n", loaded * 1e3, read * 1e3,
              loaded / read);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(blockFile().c_str());
  return 0;
}
