// The host's running object snaps and selection sets as a drawing grows. Every point a script
// gives to command goes through the running object snaps (OSMODE as a new drawing has it, 4133),
// and a snap must cost what the entities under its aperture cost, not what the drawing holds:
//   - scripted LINE commands, N = 1,000 and 4,000, in a new drawing: per command, 4,000 within
//     2x of 1,000;
//   - the 1,000 commands in a new drawing and in one that holds 100,000 entities (lines,
//     circles, arcs, texts, polylines and block references on a grid about the commands' points,
//     none under their aperture): per command, the large drawing within 2x of the new one;
//   - adding n and 4n entities one by one to a selection set: per member, 4n within 2x of n.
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
// the runs have taken --at-least seconds (1 by default), at least once. --large-commands sets the
// number of commands in the drawing of many entities (1,000; fewer for a host that walks the
// whole drawing at every snap, where 1,000 take the better part of an hour), --entities its size,
// --members n.
//
//   object_snaps_bench [--at-least S] [--large-commands N] [--entities N] [--members N] [--pile-up]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_lines.h"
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

// Processor seconds per command of a script of `commands` commands, run in a new drawing that
// first gets `entities` entities; repeated until the runs have taken g_atLeast seconds (at most
// ten runs in a drawing of many entities, each of which costs its making first). With
// firstSnap, the first snap in the drawing comes before (its time there: what the drawing's
// first snap costs once, the entities' boxes measured).
double perCommand(const std::string& script, int commands, int entities, double* firstSnap = nullptr) {
  double spent = 0, first = 0;
  int runs = 0;
  while (runs == 0 || (spent < g_atLeast && (!entities || runs < 10))) {
    KvApDocument* doc = openDocument();
    if (entities) addEntities(entities);
    std::string printed;
    KvHostOutputCapture quiet;
    if (firstSnap) {
      const double at[3] = {0, 0, 0};
      double snapped[3];
      const double t = processSeconds();
      kvedOsnap(at, "_END", snapped);
      first += processSeconds() - t;
    }
    const double t0 = processSeconds();
    if (!doc->lispEnv()->evaluate(script.c_str(), &printed)) {
      std::fprintf(stderr, "the script failed: %s\n", script.c_str());
      std::exit(1);
    }
    spent += processSeconds() - t0;
    ++runs;
    kvDocManagerPtr()->closeDocument(doc);
  }
  if (firstSnap) *firstSnap = first / runs;
  return spent / runs / commands;
}

// Processor seconds per member of adding n lines one by one to a selection set (kvedSSAdd), in
// a new drawing; repeated like the commands.
double perMember(int n) {
  double spent = 0;
  int runs = 0;
  while (runs == 0 || spent < g_atLeast) {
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
    spent += processSeconds() - t0;
    ++runs;
    kvDocManagerPtr()->closeDocument(doc);
  }
  return spent / runs / n;
}

void line(const char* what, double perSmall, double perLarge, const char* unit, double scale) {
  const double ratio = perLarge / perSmall;
  std::printf("%s: %.3f %s beside %.3f %s, ratio %.2f (aim 2: %s)\n", what, perLarge * scale, unit, perSmall * scale,
              unit, ratio, ratio <= 2 ? "met" : "not met");
}

}  // namespace

int main(int argc, char** argv) {
  int largeCommands = 1000, entities = 100000, members = 20000;
  bool pileUp = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--at-least") && i + 1 < argc) g_atLeast = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--large-commands") && i + 1 < argc) largeCommands = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--entities") && i + 1 < argc) entities = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--members") && i + 1 < argc) members = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--pile-up")) pileUp = true;
    else {
      std::fprintf(stderr,
                   "usage: object_snaps_bench [--at-least S] [--large-commands N] [--entities N] [--members N] "
                   "[--pile-up]\n");
      return 2;
    }
  }
  kvedInputSetTerminal(0);
  std::printf("Running object snaps (OSMODE 4133) and selection sets, processor time\n");

  const double chain1 = perCommand(benchLineChainScript(1000), 1000, 0);
  const double chain4 = perCommand(benchLineChainScript(4000), 4000, 0);
  std::printf("LINE chain, 1,000 commands in a new drawing: %.3f ms per command\n", chain1 * 1e3);
  std::printf("LINE chain, 4,000 commands in a new drawing: %.3f ms per command\n", chain4 * 1e3);
  line("4,000 commands beside 1,000, per command", chain1, chain4, "ms", 1e3);

  const double small =
      largeCommands == 1000 ? chain1 : perCommand(benchLineChainScript(largeCommands), largeCommands, 0);
  double first = 0;
  const double large = perCommand(benchLineChainScript(largeCommands), largeCommands, entities, &first);
  std::printf("The first snap in a drawing of %d entities: %.1f ms\n", entities, first * 1e3);
  std::printf("LINE chain, %d commands in a drawing of %d entities after it: %.3f ms per command\n", largeCommands,
              entities, large * 1e3);
  line("the drawing of many entities beside a new one, per command", small, large, "ms", 1e3);
  const double withFirst = large + first / largeCommands;
  std::printf("  with the first snap counted in: %.3f ms per command, ratio %.2f\n", withFirst * 1e3, withFirst / small);

  const double m1 = perMember(members), m4 = perMember(4 * members);
  std::printf("Selection set, %d members added one by one: %.3f us per member\n", members, m1 * 1e6);
  std::printf("Selection set, %d members added one by one: %.3f us per member\n", 4 * members, m4 * 1e6);
  line("4n members beside n, per member", m1, m4, "us", 1e6);

  if (pileUp) {
    const double p1 = perCommand(pileScript(1000), 1000, 0), p4 = perCommand(pileScript(4000), 4000, 0);
    std::printf("Lines piled up from 0,0 to 1,1 (every earlier line under the aperture): 1,000 commands %.3f ms, "
                "4,000 commands %.3f ms per command, ratio %.2f (no aim)\n",
                p1 * 1e3, p4 * 1e3, p4 / p1);
  }
  kvDocManagerPtr()->closeAll();
  return 0;
}
