// The host's running object snaps and selection sets as a drawing grows. Every point a script
// gives to command goes through the running object snaps (OSMODE as a new drawing has it, 4133),
// and a snap must cost what the entities under its aperture cost, not what the drawing holds:
//   - scripted LINE commands, N = 1,000 and 4,000, in a new drawing: per command, 4,000 within
//     2x of 1,000;
//   - the 1,000 commands in a new drawing and in one that holds 100,000 entities (lines,
//     circles, arcs, texts, polylines and block references on a grid about the commands' points,
//     none under their aperture): per command, the large drawing within 2x of the new one;
//   - adding n and 4n entities one by one to a selection set, in turns: per member, 4n within
//     2x of n.
// The commands draw a chain: each line starts where the last one ended, in rows of 100 unit
// steps, so that the first point of each snaps to the end of the line before it and the second
// point finds nothing. With --pile-up, the script of every line from 0,0 to 1,1 follows, for N
// and 4N: there each line lies under the aperture of every later point, so its work grows with
// the number of lines whatever finds them (shown, no aim).
//
// In the drawing of many entities the first snap, which measures every entity's box once, is
// timed apart and shown, then also counted into the commands' time.
//
// Each figure is processor time per command (per member), a run repeated in a new drawing until
// the runs have taken --at-least seconds (1 by default), at least once; the runs in the drawing
// of many entities take turns with runs of as many commands in a new drawing (A B A B ...), and
// each side's figure is the median of its runs. --large-commands sets the number of commands in
// the drawing of many entities (1,000; fewer for a host that walks the whole drawing at every
// snap, where 1,000 take the better part of an hour), --entities its size, --members n.
//
// Then the first LINE a user draws with the running snaps on in a drawing from elsewhere: the
// drawing of --mixed entities (100,000) of mixed kinds as ezdxf writes it (bench_ezdxf.h),
// opened by the host program with its modules, with the LINE and without it, processor time of
// whole processes in turns (the median of 5 each); the aim: the LINE adds at most 0.1 s (its
// first snap measures the drawing's boxes once, a spline of fit data fitted once and kept). With
// --instructions, callgrind's counts follow each: per command (runs of the chain and of none
// in a process of its own, their difference) and of the two processes of the first LINE.
//
//   object_snaps_bench [--at-least S] [--large-commands N] [--entities N] [--members N] [--pile-up]
//                      [--mixed N] [--instructions]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench_ezdxf.h"
#include "bench_lines.h"
#include "bench_process.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"

namespace {

double g_atLeast = 1.0;

// The piled-up lines as a script (the chain: benchLineChainScript).
std::string pileScript(int n) {
  return "(progn (repeat " + std::to_string(n) + " (command \"_.LINE\" \"0,0\" \"1,1\" \"\")) (princ))";
}

KvApDocument* openDocument() {
  KvApDocument* doc = kvDocManagerPtr()->newDocument();
  if (!doc) std::abort();
  return doc;
}

// The entities of a large drawing, one in each unit cell about its centre and within 0.3 of it,
// cells in rows of 400 from (-150, -120): lines, circles, arcs, texts, polylines and references
// of a block of a circle and a line in turn. The commands' points are cell corners, 0.4 and more
// from any of them.
void addEntities(int count) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) std::abort();
  KvDbObjectId block;
  {
    KvDbBlockTable* table = nullptr;
    if (kvdbOpenObject(table, db->blockTableId(), KvDb::kForWrite) != Kv::eOk) std::abort();
    auto* rec = new KvDbBlockTableRecord;
    rec->setName("CELL");
    if (table->add(block, rec) != Kv::eOk) std::abort();
    auto* c = new KvDbCircle(KvGePoint3d(0, 0, 0), KvGeVector3d::kZAxis, 0.15);
    auto* l = new KvDbLine(KvGePoint3d(-0.2, 0, 0), KvGePoint3d(0.2, 0, 0));
    if (rec->appendKvDbEntity(c) != Kv::eOk || rec->appendKvDbEntity(l) != Kv::eOk) std::abort();
    c->close();
    l->close();
    rec->close();
    table->close();
  }
  KvDbBlockTableRecord* space = nullptr;
  if (kvdbOpenObject(space, db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
  for (int i = 0; i < count; ++i) {
    const double x = -150 + i % 400 + 0.5, y = -120 + i / 400 + 0.5;
    KvDbEntity* e = nullptr;
    switch (i % 6) {
      case 0: e = new KvDbLine(KvGePoint3d(x - 0.2, y - 0.2, 0), KvGePoint3d(x + 0.2, y + 0.2, 0)); break;
      case 1: e = new KvDbCircle(KvGePoint3d(x, y, 0), KvGeVector3d::kZAxis, 0.2); break;
      case 2: e = new KvDbArc(KvGePoint3d(x, y, 0), 0.2, 0.5, 2.5); break;
      case 3: e = new KvDbText(KvGePoint3d(x - 0.1, y - 0.1, 0), "A", 0.2, 0); break;
      case 4: {
        auto* pl = new KvDbPolyline;
        pl->addVertexAt(0, KvGePoint2d(x - 0.2, y - 0.2));
        pl->addVertexAt(1, KvGePoint2d(x + 0.2, y - 0.2));
        pl->addVertexAt(2, KvGePoint2d(x, y + 0.2));
        pl->setClosed(true);
        e = pl;
        break;
      }
      default: e = new KvDbBlockReference(KvGePoint3d(x, y, 0), block); break;
    }
    e->setDatabaseDefaults(db);
    if (space->appendKvDbEntity(e) != Kv::eOk) std::abort();
    e->close();
  }
  space->close();
}

// One run in a new drawing that first gets `entities` entities: the processor seconds of the
// script; with firstSnap, the first snap in the drawing comes before (its time there: what the
// drawing's first snap costs once, the entities' boxes measured).
double runScript(const std::string& script, int entities, double* firstSnap = nullptr) {
  KvApDocument* doc = openDocument();
  if (entities) addEntities(entities);
  std::string printed;
  KvHostOutputCapture quiet;
  if (firstSnap) {
    const double at[3] = {0, 0, 0};
    double snapped[3];
    const double t = processSeconds();
    kvedOsnap(at, "_END", snapped);
    *firstSnap = processSeconds() - t;
  }
  const double t0 = processSeconds();
  if (!doc->lispEnv()->evaluate(script.c_str(), &printed)) {
    std::fprintf(stderr, "the script failed: %s\n", script.c_str());
    std::exit(1);
  }
  const double spent = processSeconds() - t0;
  kvDocManagerPtr()->closeDocument(doc);
  return spent;
}

// Processor seconds per command of a script of `commands` commands in a new drawing, repeated
// until the runs have taken g_atLeast seconds, at least once.
double perCommand(const std::string& script, int commands) {
  double spent = 0;
  int runs = 0;
  while (runs == 0 || spent < g_atLeast) {
    spent += runScript(script, 0);
    ++runs;
  }
  return spent / runs / commands;
}

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Beside {
  double small, large, first;  // per command, per command, the first snap
};

// The script in a new drawing and in one of `entities` entities after its first snap, in turns,
// until the runs in the large drawing have taken g_atLeast seconds (at most ten, each costing its
// making first), at least once: the medians per command, and of the first snap.
Beside perCommandBeside(const std::string& script, int commands, int entities) {
  std::vector<double> small, large, first;
  double spent = 0;
  while (large.empty() || (spent < g_atLeast && large.size() < 10)) {
    small.push_back(runScript(script, 0) / commands);
    double f = 0;
    const double t = runScript(script, entities, &f);
    large.push_back(t / commands);
    first.push_back(f);
    spent += t;
  }
  return {medianOf(small), medianOf(large), medianOf(first)};
}

// Processor seconds of adding n lines one by one to a selection set (kvedSSAdd), in a new drawing.
double memberRun(int n) {
  KvApDocument* doc = openDocument();
  const std::vector<KvDbObjectId> ids = benchAddLines(n);
  const double t0 = processSeconds();
  kds_name set = {0, 0};
  for (const KvDbObjectId& id : ids) {
    const kds_name e = {id.asOldId(), 0};
    if (kvedSSAdd(e, set[0] ? set : nullptr, set) != RTNORM) std::abort();
  }
  int32_t length = 0;
  if (kvedSSLength(set, &length) != RTNORM || length != n) {
    std::fprintf(stderr, "the set holds %d members, expected %d\n", length, n);
    std::exit(1);
  }
  kvedSSFree(set);
  const double t = processSeconds() - t0;
  kvDocManagerPtr()->closeDocument(doc);
  return t;
}

// Processor seconds per member of sets of n and of 4n members: runs of the two in turns (A B A B
// ...) until they have taken g_atLeast seconds, at least three of each, so that a busy moment
// falls on both alike; each side's figure is the median of its runs.
std::pair<double, double> perMember(int n) {
  std::vector<double> small, large;
  double spent = 0;
  while (small.size() < 3 || spent < g_atLeast) {
    const double a = memberRun(n), b = memberRun(4 * n);
    small.push_back(a / n);
    large.push_back(b / (4.0 * n));
    spent += a + b;
  }
  return {medianOf(small), medianOf(large)};
}

void line(const char* what, double perSmall, double perLarge, const char* unit, double scale) {
  const double ratio = perLarge / perSmall;
  std::printf("%s: %.3f %s beside %.3f %s, ratio %.2f (aim 2: %s)\n", what, perLarge * scale, unit, perSmall * scale,
              unit, ratio, ratio <= 2 ? "met" : "not met");
}

// The instructions of `commands` LINE commands of the chain in a new drawing or in one of
// `entities` entities, after its first snap: two processes of this program under callgrind, with
// the commands and without (NAN without valgrind).
double instructionsPerCommand(int commands, int entities) {
  const std::string self = ::self(), n = std::to_string(entities);
  const double with = callgrindInstructions({self, "--child", n, std::to_string(commands)}),
               without = callgrindInstructions({self, "--child", n, "0"});
  return (with - without) / commands;
}

// The first LINE with the running snaps in the drawing of n entities of mixed kinds ezdxf writes,
// as a user meets it: the host program with its modules opens the file, and draws the LINE or
// not; processor time of whole processes in turns, and with `instructions` callgrind's counts.
void firstLineInMixedDrawing(long n, bool instructions) {
  const std::string host = std::string(KORV_BIN_DIR) + "/korv";
  std::printf("The first LINE with the running snaps in a drawing of %ld entities of mixed kinds (ezdxf's), opened\n"
              "by the host program with its modules: processor time of whole processes in turns, the median of 5\n",
              n);
  const EzdxfMixedDrawing drawing("snaps", n);
  const std::string &dir = drawing.dir(), &path = drawing.path();
  if (path.empty()) {
    std::printf("  (no drawing: ezdxf is not installed or failed)\n");
    return;
  }
  // The host's settings go to a folder of the benchmark's, never the user's.
  setenv("KORV_CONFIG_DIR", dir.c_str(), 1);
  const std::vector<std::string> open = {host, path, "-e", "(princ)"},
                                 withLine = {host, path, "-e", "(command \"_.LINE\" \"0,0\" \"1,1\" \"\")"};
  std::vector<double> opened, drawn, more;
  for (int i = 0; i < 5; ++i) {
    const Run a = runProcess(open), b = runProcess(withLine);
    if (!a.ok || !b.ok) {
      std::printf("  (the host program failed on the drawing)\n");
      return;
    }
    opened.push_back(a.cpu);
    drawn.push_back(b.cpu);
    more.push_back(b.cpu - a.cpu);
  }
  const double added = medianOf(more);
  std::printf("  open %.3f s, open and the LINE %.3f s: the LINE adds %.3f s (aim 0.1 s: %s)\n", medianOf(opened),
              medianOf(drawn), added, added <= 0.1 ? "met" : "not met");
  if (instructions) {
    const double a = callgrindInstructions(open), b = callgrindInstructions(withLine);
    std::printf("  instructions: open %.0f M, open and the LINE %.0f M: the LINE adds %.0f M\n", a / 1e6, b / 1e6,
                (b - a) / 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // One measured process (--instructions): a drawing of ENTITIES entities, its first snap, and
  // COMMANDS commands of the chain.
  if (argc == 4 && !std::strcmp(argv[1], "--child")) {
    kvedInputSetTerminal(0);
    const int entities = std::atoi(argv[2]), commands = std::atoi(argv[3]);
    double first = 0;
    runScript(commands > 0 ? benchLineChainScript(commands) : "(princ)", entities, &first);
    kvDocManagerPtr()->closeAll();
    return 0;
  }
  int largeCommands = 1000, entities = 100000, members = 20000, mixed = 100000;
  bool pileUp = false, instructions = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--at-least") && i + 1 < argc) g_atLeast = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--large-commands") && i + 1 < argc) largeCommands = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--entities") && i + 1 < argc) entities = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--members") && i + 1 < argc) members = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--mixed") && i + 1 < argc) mixed = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--pile-up")) pileUp = true;
    else if (!std::strcmp(argv[i], "--instructions")) instructions = true;
    else {
      std::fprintf(stderr,
                   "usage: object_snaps_bench [--at-least S] [--large-commands N] [--entities N] [--members N] "
                   "[--pile-up] [--mixed N] [--instructions]\n");
      return 2;
    }
  }
  kvedInputSetTerminal(0);
  std::printf("Running object snaps (OSMODE 4133) and selection sets, processor time\n");

  const double chain1 = perCommand(benchLineChainScript(1000), 1000);
  const double chain4 = perCommand(benchLineChainScript(4000), 4000);
  std::printf("LINE chain, 1,000 commands in a new drawing: %.3f ms per command\n", chain1 * 1e3);
  std::printf("LINE chain, 4,000 commands in a new drawing: %.3f ms per command\n", chain4 * 1e3);
  line("4,000 commands beside 1,000, per command", chain1, chain4, "ms", 1e3);

  const Beside b = perCommandBeside(benchLineChainScript(largeCommands), largeCommands, entities);
  std::printf("The first snap in a drawing of %d entities: %.1f ms\n", entities, b.first * 1e3);
  std::printf("LINE chain, %d commands in a drawing of %d entities after it: %.3f ms per command (in turns with "
              "a new drawing's: %.3f ms)\n",
              largeCommands, entities, b.large * 1e3, b.small * 1e3);
  line("the drawing of many entities beside a new one, per command", b.small, b.large, "ms", 1e3);
  const double withFirst = b.large + b.first / largeCommands;
  std::printf("  with the first snap counted in: %.3f ms per command, ratio %.2f\n", withFirst * 1e3,
              withFirst / b.small);
  if (instructions) {
    const double small = instructionsPerCommand(largeCommands, 0), large = instructionsPerCommand(largeCommands, entities);
    std::printf("  instructions per command: %.1f k in the drawing of many entities beside %.1f k in a new one, "
                "ratio %.2f (aim 2: %s)\n",
                large / 1e3, small / 1e3, large / small, large / small <= 2 ? "met" : "not met");
  }

  const auto [m1, m4] = perMember(members);
  std::printf("Selection set, %d members added one by one: %.3f us per member\n", members, m1 * 1e6);
  std::printf("Selection set, %d members added one by one: %.3f us per member\n", 4 * members, m4 * 1e6);
  line("4n members beside n, per member", m1, m4, "us", 1e6);

  if (pileUp) {
    const double p1 = perCommand(pileScript(1000), 1000), p4 = perCommand(pileScript(4000), 4000);
    std::printf("Lines piled up from 0,0 to 1,1 (every earlier line under the aperture): 1,000 commands %.3f ms, "
                "4,000 commands %.3f ms per command, ratio %.2f (no aim)\n",
                p1 * 1e3, p4 * 1e3, p4 / p1);
  }
  kvDocManagerPtr()->closeAll();
  if (mixed > 0) firstLineInMixedDrawing(mixed, instructions);
  return 0;
}
