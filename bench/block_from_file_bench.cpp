// Loading a product block from its drawing file (mvl_blk_load_file) of 20,000 lines, beside
// reading the same file into a side database (kvdbReadDwgFile), which the load does first. Aim:
// within 2 times the read (the rest of the load is a copy of what was read into the block).
//
// The two run in turns until each has taken two seconds of processor time, each load into a new
// drawing that lacks the block, as a load does (the new drawing made outside the times); prints
// the times per run, the ratio and the aim's verdict. Then runs the Google Benchmark cases (there
// the block is defined again at each load). No options.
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

// A new drawing of its own, the ones before closed.
void freshDocument() {
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleUnload);
  kvDocManagerPtr()->closeAll();
  benchStartDocument();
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
  std::printf("block from file: %d lines\n", kEntities);
  printCpuPair("mvl_blk_load_file", "kvdbReadDwgFile", cpuPairedAfter(freshDocument, load, readSide, 2.0), 2);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(blockFile().c_str());
  return 0;
}
