// The compiled message file reader: reading every message of a generated 5 MB file (scrambled
// texts, 16 messages a block), beside a plain reader doing the same work: the file's bytes read,
// every byte unscrambled, and every message looked up in an index of all the messages made on
// the way. Aim: within 2 times the plain reader (the reader does that work and no more).
//
// The two run in turns until each has taken a second of processor time; prints the times per
// run, the ratio and the aim's verdict; then runs the Google Benchmark case. No options.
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
#include <unordered_map>
#include <vector>

#include "bench_timing.h"
#include "korvm/base/xmf_reader.h"
#include "apps/korv/xmx/xmf_writer.h"

namespace {

constexpr int kModules = 40;
constexpr int kPerModule = 2000;  // 80,000 messages of about 60 bytes: 5 MB

const std::string& messageFile() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / ("korv_xmf_bench_" + std::to_string(::getpid()) + ".xmx")).string();
    xmfwrite::Layout l;
    l.perBlock = 16;
    l.modules.resize(kModules);
    for (int m = 0; m < kModules; ++m)
      for (int n = 1; n <= kPerModule; ++n)
        l.modules[m].push_back({n % 2 ? 1 : 4, "Message " + std::to_string(n) + " of module " + std::to_string(m) +
                                                   ": the host's text as it is shown.", {}});
    xmfwrite::Written w = xmfwrite::write(l);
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

// The plain reader: the bytes, each unscrambled, an index of every message (module and number
// to where its text lies) and one look-up of each; the bytes of the texts found.
size_t readPlain() {
  std::FILE* f = std::fopen(messageFile().c_str(), "rb");
  std::vector<unsigned char> bytes;
  unsigned char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(bytes[i] ^ xmf_scramble_key(i & 255));
  std::unordered_map<uint64_t, size_t> index;
  const size_t count = static_cast<size_t>(kModules) * kPerModule, step = bytes.size() / count;
  for (size_t k = 0; k < count; ++k) index.emplace((static_cast<uint64_t>(k / kPerModule) << 32) | (k % kPerModule + 1), k * step);
  size_t found = 0;
  for (int m = 0; m < kModules; ++m)
    for (int n = 1; n <= kPerModule; ++n) {
      auto it = index.find((static_cast<uint64_t>(m) << 32) | static_cast<uint64_t>(n));
      if (it != index.end()) found += bytes[it->second] ? step : 0;
    }
  return found;
}

void BM_ReadEveryMessage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readAll());
}
BENCHMARK(BM_ReadEveryMessage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  size_t size = readBytes();
  std::printf("compiled messages, %.1f MB, %d messages\n", static_cast<double>(size) / 1e6, kModules * kPerModule);
  printCpuPair("every message read", "plain reader (bytes unscrambled, every message looked up)",
               cpuPaired([] { benchmark::DoNotOptimize(readAll()); }, [] { benchmark::DoNotOptimize(readPlain()); }),
               2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(messageFile());
  return 0;
}
