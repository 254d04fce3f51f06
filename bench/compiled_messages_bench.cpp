// The compiled message file reader: reading every message of a generated 5 MB file (scrambled
// texts, 16 messages a block), beside reading the file's bytes once. Aim: within 3 times.
// Prints the times (best of three) and their ratio; then runs the Google Benchmark case.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "korvm/base/xmf_reader.h"
#include "tests/korvm/base/xmf_writer.h"

namespace {

constexpr int kModules = 40;
constexpr int kPerModule = 2000;  // 80,000 messages of about 60 bytes: 5 MB

const std::string& messageFile() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / ("korv_xmf_bench_" + std::to_string(::getpid()) + ".xmx")).string();
    xmftest::Layout l;
    l.perBlock = 16;
    l.modules.resize(kModules);
    for (int m = 0; m < kModules; ++m)
      for (int n = 1; n <= kPerModule; ++n)
        l.modules[m].push_back({n % 2 ? 1 : 4, "Message " + std::to_string(n) + " of module " + std::to_string(m) +
                                                   ": the host's text as it is shown.", {}});
    xmftest::Written w = xmftest::write(l);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(w.bytes.data()),
                                             static_cast<std::streamsize>(w.bytes.size()));
    return p;
  }();
  return path;
}

size_t readAll() {
  xmf_open(messageFile().c_str(), nullptr);
  size_t bytes = 0;
  for (int m = 0; m < kModules; ++m)
    for (int n = 1; n <= kPerModule; ++n) {
      int length = 0;
      xmf_get_message(m, n, &length);
      bytes += static_cast<size_t>(length);
    }
  xmf_close();
  return bytes;
}

size_t readBytes() {
  std::FILE* f = std::fopen(messageFile().c_str(), "rb");
  std::vector<char> buffer(1 << 16);
  size_t total = 0, n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) total += n;
  std::fclose(f);
  return total;
}

double bestOfThree(const std::function<void()>& run) { return bestOf(3, run); }

void BM_ReadEveryMessage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readAll());
}
BENCHMARK(BM_ReadEveryMessage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  size_t size = readBytes();
  double messages = bestOfThree([] { readAll(); });
  double bytes = bestOfThree([] { readBytes(); });
  std::printf("compiled messages, %.1f MB, %d messages: %.1f ms; the bytes read once: %.1f ms; ratio %.2f (aim 3)\n",
              static_cast<double>(size) / 1e6, kModules * kPerModule, messages * 1e3, bytes * 1e3, messages / bytes);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(messageFile());
  return 0;
}
