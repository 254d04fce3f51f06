// The user's configuration file of an application with many keys of the user's own (a section
// of commands, as the framework's "mvl.cfg" keeps them): read over the registered table when the
// application starts (mvl_cfgapp_init) and written back when it ends (mvl_cfgapp_term), with
// 20,000 and 100,000 keys (1 and 4.6 MB), the same files with every key written twice (a
// hand-edited file; the later line wins), and with every key written again in its section
// opened once more after another section. A reader that looks each key up among the keys read
// so far, or takes a repeated key out of the middle of its section (or clears a section of its
// repeated keys at every opening), grows with the square of the keys (100,000 keys took 32 s at
// the start, 50,000 keys twice 14 s). Beside it, a plain reader of the same file (the floor):
// each key's name and value text into a hash map, the later line winning, and written out again.
// Printed: processor time of each step (the best of three rounds, the memory freed kept by the
// process: the first round of a large file pays the kernel for fresh pages), and the growth from
// 20,000 to 100,000 keys of ours and of the floor; aim: ours within 2 times the floor's (linear:
// the larger size's memory slows both alike; a reader of quadratic cost grows 5 times faster)
// and 100,000 keys read and written in under a second, "met" or "not met". Then the Google
// Benchmark case of the larger file.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "bench_timing.h"
#include "mavren/cfg/mvl_cfg.h"

namespace {

const char* const kTable[] = {"[Commands]= cfg=1 edit=1 del=1", "[]", "[]", nullptr};

std::string g_dir;

// How a file repeats its keys.
enum class Repeats { kNone, kTwice, kReopened };

// The file of keys keys.
std::string fileOf(int keys, Repeats repeats = Repeats::kNone) {
  std::string text = "; configuration of \"bench\"\n[Commands]= flags=19\n";
  char line[96];
  const auto key = [&](int i, int value) {
    std::snprintf(line, sizeof line, "  CMD%06d [MvlCfgString]= \"-%d\" flags=19\n", i, value);
    text += line;
  };
  for (int i = 0; i < keys; ++i) key(i, 37);
  if (repeats == Repeats::kTwice)
    for (int i = 0; i < keys; ++i) key(i, 38);
  text += "[]\n";
  if (repeats == Repeats::kReopened)
    for (int i = 0; i < keys; ++i) {
      text += "[Other]= flags=19\n[]\n[Commands]= flags=19\n";
      key(i, 38);
      text += "[]\n";
    }
  return text + "[]\n";
}

void writeFile(const std::string& text) {
  std::ofstream(g_dir + "/bench.cfg", std::ios::binary) << text;
}

// The application registered and started over the file: the keys it then holds.
int start() {
  if (mvl_cfgapp_reg("bench", kTable) != 1 || mvl_cfgapp_init("bench") == 0) std::abort();
  int n = 0;
  const KvRbChain keys(mvl_cfgget_keys(mvl_cfggetat(nullptr, "bench@Commands"), 1));
  for (const resbuf* r = keys.get(); r; r = r->next) ++n;
  return n;
}

void end() {
  if (mvl_cfgapp_term("bench") != 1) std::abort();
}

// The floor: the keys' names (in lower case) and value texts into a hash map, the later line
// winning, then written out; answers the length written.
size_t plainReader(const std::string& text) {
  std::unordered_map<std::string, std::string> keys;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t nl = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(std::min(nl + 1, rest.size()));
    const size_t name = line.find_first_not_of(' '), type = line.find(" ["), value = line.find("]= ");
    if (name == std::string_view::npos || line[name] == '[' || type == std::string_view::npos ||
        value == std::string_view::npos)
      continue;
    std::string key(line.substr(name, type - name));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    keys[std::move(key)] = line.substr(value + 3);
  }
  std::string out;
  for (const auto& [key, value] : keys) out += "  " + key + " " + value + "\n";
  return out.size();
}

struct Times {
  double start, end, floor;
};

// The least of three rounds of each step.
Times measure(int keys, Repeats repeats) {
  const std::string text = fileOf(keys, repeats);
  Times best{1e9, 1e9, 1e9};
  for (int round = 0; round < 3; ++round) {
    writeFile(text);
    double t0 = processSeconds();
    if (start() != keys) std::abort();
    best.start = std::min(best.start, processSeconds() - t0);
    // A key changed, so that the end writes the file again.
    const char* value = "-39";
    mvl_cfgset(nullptr, "bench@Commands@CMD000000", value);
    t0 = processSeconds();
    end();
    best.end = std::min(best.end, processSeconds() - t0);
    t0 = processSeconds();
    benchmark::DoNotOptimize(plainReader(text));
    best.floor = std::min(best.floor, processSeconds() - t0);
  }
  return best;
}

void BM_Start(benchmark::State& state) {
  writeFile(fileOf(100000));
  for (auto _ : state) {
    benchmark::DoNotOptimize(start());
    state.PauseTiming();
    mvl_cfgapp_term("bench");
    writeFile(fileOf(100000));
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the process for the next round.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  char dir[] = "/tmp/korv-cfg-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  g_dir = dir;
  mvl_cfg_set_dir(dir);
  std::printf("configuration_file: a user's file of many keys read at the start and written at the end, beside "
              "a plain reader into a hash map\n");
  std::printf("%-24s %10s %10s %10s\n", "keys", "start s", "end s", "floor s");
  bool met = true;
  const std::pair<Repeats, const char*> shapes[] = {
      {Repeats::kNone, ""}, {Repeats::kTwice, ", each twice"}, {Repeats::kReopened, ", again reopened"}};
  for (const auto& [repeats, each] : shapes) {
    const Times small = measure(20000, repeats), large = measure(100000, repeats);
    std::printf("%-24s %10.3f %10.3f %10.3f\n", ("20000" + std::string(each)).c_str(), small.start, small.end,
                small.floor);
    std::printf("%-24s %10.3f %10.3f %10.3f\n", ("100000" + std::string(each)).c_str(), large.start, large.end,
                large.floor);
    const double ours = large.start + large.end, growth = ours / (small.start + small.end);
    const double floorGrowth = large.floor / small.floor;
    const bool ok = growth < 2 * floorGrowth && ours < 1;
    met = met && ok;
    std::printf("growth 20,000 -> 100,000 keys%s: %.1f, the floor's %.1f (aim: within 2 times the floor's, under "
                "1 s: %s)\n",
                each, growth, floorGrowth, ok ? "met" : "not met");
  }
  std::printf("configuration_file: %s\n", met ? "met" : "not met");
  benchmark::RegisterBenchmark("mvl_cfgapp_init/100000 keys", BM_Start)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove((g_dir + "/bench.cfg").c_str());
  rmdir(dir);
  return 0;
}
