// Commands on a large block reference: a tree of references DEPTH deep, four references to a
// block side by side (twice as far apart a level up), each leaf a circle inside a square, 4^DEPTH
// leaves. Three commands, each run in a process of its own as often as takes 0.2 s of processor
// time, at most MOST times (one run before them not counted):
//   - ERASE of a reference to the tree given by name (no pick point: the selection takes a point
//     on it), at most 2000 runs on as many references;
//   - EXPLODE of such a reference, the same way;
//   - BHATCH (a solid fill) with its point inside the first leaf's circle, the hatch made erased
//     again, at most 100 runs; it must be the leaf's circle.
// For depths 5 and 7, each command's processor time per run, the median of --rounds processes
// (5) run in turn with those of the program given by --before (the same source built against the
// host as it was, so that the machine's load falls on both alike; a program whose processes have
// taken 20 s in a case runs no more rounds of it), and its instructions per run (callgrind,
// counting one run alone; left out, "-", where a run takes more than a second). Aim: at depth 7
// within 2x of depth 5 (what a command costs does not follow the size of the tree), by processor
// time and by instructions. A run that did not do what it must is marked "(wrong)", and ends the
// program with status 1 when it is ours.
//
//   reference_pick_bench [--before PATH] [--rounds N] [--no-callgrind]
//   reference_pick_bench --child COMMAND DEPTH MOST     (one process: seconds per run, and 1 when
//                                                        every run did what it must)
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_lines.h"
#include "bench_process.h"
#include "bench_timing.h"
#include "bench_trees.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"

namespace {

const char* const kCommands[] = {"ERASE", "EXPLODE", "BHATCH"};
const int kMostRuns[] = {2000, 2000, 100};

// References to the tree at the origin, their names.
std::vector<std::array<int64_t, 2>> references(KvDbObjectId tree, int count) {
  KvDbBlockTableRecord* space = nullptr;
  if (kvdbOpenObject(space, kvdbWorkingDatabase()->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
  std::vector<std::array<int64_t, 2>> names;
  for (int i = 0; i < count; ++i) {
    auto* ref = new KvDbBlockReference(KvGePoint3d(0, 0, 0), tree);
    ref->setDatabaseDefaults(kvdbWorkingDatabase());
    KvDbObjectId id;
    if (space->appendKvDbEntity(id, ref) != Kv::eOk) std::abort();
    ref->close();
    kds_name n;
    kvdbGetKdsName(n, id);
    names.push_back({n[0], n[1]});
  }
  space->close();
  return names;
}

bool erased(const std::array<int64_t, 2>& name) {
  KvDbObjectId id;
  return kvdbGetObjectId(id, name.data()) != Kv::eOk || id.isErased();
}

// ERASE or EXPLODE of the reference given by name; whether it went.
bool byName(const char* command, const std::array<int64_t, 2>& name) {
  kds_name n = {name[0], name[1]};
  return kvedCommand(RTSTR, command, RTENAME, n, RTSTR, "", RTNONE) == RTNORM && erased(name);
}

// BHATCH in the first leaf's circle; whether it made the circle's hatch (one loop, a circle of
// radius 1 at the origin), which is erased again.
bool hatchInLeaf() {
  kds_name before{};
  kvdbEntLast(before);
  double pick[3] = {0.2, 0.3, 0};
  if (kvedCommand(RTSTR, "_.BHATCH", RTSTR, "_P", RTSTR, "_S", RT3DPOINT, pick, RTSTR, "", RTNONE) != RTNORM)
    return false;
  kds_name made{};
  if (kvdbEntLast(made) != RTNORM || (made[0] == before[0] && made[1] == before[1])) return false;
  KvDbObjectId id;
  kvdbGetObjectId(id, made);
  bool circle = false;
  {
    KvDbObjectPointer<KvDbHatch> h(id, KvDb::kForRead);
    KvArray<KvGeCurve2d*> edges;
    KvArray<int> types;
    int type = 0;
    if (h && h->numLoops() == 1 && h->getLoopAt(0, type, edges, types) == Kv::eOk) {
      circle = true;
      for (KvGeCurve2d* c : edges) {
        const KvGeInterval span = c->getInterval();
        for (int k = 0; k <= 8; ++k) {
          const KvGePoint2d p = c->evalPoint(span.lowerBound() + span.length() * k / 8);
          circle = circle && std::fabs(std::hypot(p.x, p.y) - 1) < 1e-6;
        }
        delete c;
      }
    }
  }
  kvdbEntDel(made);
  return circle;
}

// The runs measured (callgrind counts this function alone), as many as take 0.2 s of processor
// time, at most `most`: how many, and whether each did what it must.
__attribute__((noinline)) int measured(const char* command, int most, const std::vector<std::array<int64_t, 2>>& names,
                                       bool& ok) {
  const bool hatch = std::strcmp(command, "_.BHATCH") == 0;
  const double t0 = processSeconds();
  int runs = 0;
  ok = true;
  while (runs < most && (runs == 0 || processSeconds() - t0 < 0.2)) {
    ok = (hatch ? hatchInLeaf() : byName(command, names[static_cast<size_t>(runs)])) && ok;
    ++runs;
  }
  return runs;
}

int child(const char* command, int depth, int most) {
  kvedInputSetTerminal(0);
  if (!kvDocManagerPtr()->newDocument()) return 1;
  // The command alone: the running object snaps would measure every entity for the pick.
  resbuf off{};
  off.restype = RTSHORT;
  off.resval.i16 = 0;
  kvedSetVar("OSMODE", &off);
  const std::string name = std::string("_.") + command;
  const bool hatch = name == "_.BHATCH";
  const std::vector<std::array<int64_t, 2>> names = references(benchMakeTree(depth), hatch ? 1 : most + 1);
  KvHostOutputCapture quiet;  // the prompts
  // A first run, not counted (the geometry kernel comes in with the first fuse).
  if (!(hatch ? hatchInLeaf() : byName(name.c_str(), names.back()))) return 1;
  bool ok = true;
  const double t0 = processSeconds();
  const int runs = measured(name.c_str(), most, names, ok);
  const double t = processSeconds() - t0;
  std::printf("%.9f %d\n", t / runs, ok ? 1 : 0);
  return 0;
}

struct Figure {
  double seconds = NAN, instructions = NAN;
  bool ok = true;
};

std::vector<std::string> childArgs(const std::string& program, const char* command, int depth, int most) {
  return {program, "--child", command, std::to_string(depth), std::to_string(most)};
}

std::string cell(double v, double unit, const char* suffix) {
  if (std::isnan(v)) return "-";
  char b[32];
  std::snprintf(b, sizeof b, "%.3g %s", v / unit, suffix);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && !std::strcmp(argv[1], "--child")) return child(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::string before;
  int rounds = 5;
  bool callgrind = ::access("/usr/bin/valgrind", X_OK) == 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--before") && i + 1 < argc) before = argv[++i];
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--no-callgrind")) callgrind = false;
  }
  char config[] = "/tmp/reference_pick_benchXXXXXX";
  if (!::mkdtemp(config)) return 1;
  ::setenv("KORV_CONFIG_DIR", config, 1);
  const std::string ours = self();
  std::vector<std::string> programs{ours};
  if (!before.empty()) programs.push_back(before);

  // figures[program][command][depth 5 or 7]
  const int depths[] = {5, 7};
  Figure figures[2][3][2];
  for (int c = 0; c < 3; ++c)
    for (int d = 0; d < 2; ++d) {
      // Processor time: the programs in turn, the median of the rounds.
      std::vector<double> times[2];
      double spent[2] = {0, 0};
      for (int r = 0; r < rounds; ++r)
        for (size_t p = 0; p < programs.size(); ++p) {
          if (spent[p] > 20) continue;
          const Run run = runProcess(childArgs(programs[p], kCommands[c], depths[d], kMostRuns[c]));
          if (!run.ok) {
            std::fprintf(stderr, "%s %s at depth %d failed\n", programs[p].c_str(), kCommands[c], depths[d]);
            return 1;
          }
          times[p].push_back(run.step);
          spent[p] += run.cpu;
          figures[p][c][d].ok = figures[p][c][d].ok && run.count == 1;
        }
      for (size_t p = 0; p < programs.size(); ++p) {
        std::sort(times[p].begin(), times[p].end());
        figures[p][c][d].seconds = times[p][times[p].size() / 2];
        if (callgrind && figures[p][c][d].seconds < 1)
          figures[p][c][d].instructions = callgrindInstructions(childArgs(programs[p], kCommands[c], depths[d], 1),
                                                                {"--toggle-collect=*measured*"});
      }
    }

  std::printf("Commands on a reference to a tree of references (four to a block, each leaf a circle in a square),\n"
              "per run: processor time (median of up to %d processes, in turn with the other program) | instructions\n",
              rounds);
  std::printf("  %-8s %5s | %-24s | %-24s\n", "command", "depth", "now", before.empty() ? "" : "before");
  for (int c = 0; c < 3; ++c)
    for (int d = 0; d < 2; ++d) {
      std::printf("  %-8s %5d |", kCommands[c], depths[d]);
      for (size_t p = 0; p < programs.size(); ++p) {
        const Figure& f = figures[p][c][d];
        std::printf(" %9s %13s%s |", cell(f.seconds, 1e-3, "ms").c_str(), cell(f.instructions, 1e6, "M instr").c_str(),
                    f.ok ? "" : " (wrong)");
      }
      std::printf("\n");
    }
  std::printf("Depth 7 / depth 5 (aim 2):\n");
  bool wrong = false;
  for (size_t p = 0; p < programs.size(); ++p)
    for (int c = 0; c < 3; ++c) {
      const Figure& five = figures[p][c][0];
      const Figure& seven = figures[p][c][1];
      const double t = seven.seconds / five.seconds, i = seven.instructions / five.instructions;
      wrong = wrong || (p == 0 && !(five.ok && seven.ok));
      std::printf("  %-6s %-8s processor time %6.2f (%s), instructions %6.2f (%s)%s\n", p == 0 ? "now" : "before",
                  kCommands[c], t, t <= 2 ? "met" : "not met", i, std::isnan(i) ? "-" : i <= 2 ? "met" : "not met",
                  five.ok && seven.ok ? "" : "; a run did not do what it must");
    }
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  return wrong ? 1 : 0;
}
