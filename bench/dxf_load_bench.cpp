// Opening and saving drawings as a user meets it: every figure is the processor time (user and
// system) of a new process, ours beside ezdxf (/usr/bin/python3 with python3-ezdxf) doing the same
// on the same file, and beside the floor, a plain C++ read of the file that splits its lines and
// parses group codes and reals.
//
//   dxf_load_bench [--sizes N,N,...] [--ezdxf-up-to N] [--repeat R] [--walk-sizes N,N,...]
//                  [--mixed-sizes N,N,...] [--blocks N,N] [--depths N,N]
//                  [--sections files,walk,mixed,shapes] [--instructions]
//
// For each size (10,000 and 40,000 entities by default) a drawing is made and saved: the
// common kinds in model space, one old-style polyline holding a tenth of the entities as its
// vertices and one block holding another tenth (so that a walk that is not constant per step
// inside a block or along vertices shows). Measured, each in its own process:
//   open       read the file into a database, end the process (freeing the drawing included)
//   open+save  the same, and write the drawing to another file; save is the time of the
//              writing inside that process
//   open+walk  the same, and walk every entity once with entnext and entget (model space with
//              the polyline's vertices, then the block from its first entity)
//   walk       one such walk, repeated inside a process until it has had 0.2 s, so that the
//              figure of a walk of some milliseconds stands past the noise
//   floor      read the file, split the lines, parse the group codes and the reals
// with the peak memory (largest resident set) of the open+save process beside the file size.
// Ours and the floor take the median of R processes (3), run in turns (A B C A B C ...) so that
// a busy moment falls on all alike; ezdxf one process, at the sizes up to --ezdxf-up-to
// (10,000). The file stays in the page cache: "cold" is the process.
// Aims: open+save within 4x the floor; 4x the entities in at most 5x the time (open+save and
// walk); beside ezdxf at least 20x its speed for open, save, open+save and open+walk, 5x for the
// walk, and a peak memory no larger than ezdxf's.
//
// The script walk and the script modify (--walk-sizes, 10,000 and 40,000): entnext and entget of
// every entity in the interpreter (modify: entmod with the layer changed), one walk repeated
// inside the process past 0.2 s, the interpreter's start left out, beside ezdxf's walk
// (dxfattribs() of each; modify: the layer set) timed alike. Aim: at least 5x ezdxf's speed.
//
// Drawings of mixed kinds as ezdxf writes them (--mixed-sizes, 10,000 and 40,000 entities) are
// opened and saved by the host program as a user runs it, with its modules loaded, beside the floor
// and beside ezdxf's open+save (up to --ezdxf-up-to), in processor time of processes run in turns
// (the aims: within 4x the floor, 20x ezdxf's speed); with --instructions, beside the instructions
// callgrind counts for ours and the floor. A file from elsewhere, not only our own writer's, is
// measured so.
//
// Two shapes a drawing from elsewhere may have follow, each timed (open, open+save) beside the
// same content as a plain R2000 file, at a size and four times that size, so that work that
// grows faster than the drawing shows (aims: open+save within 2x the plain file's, and 4x the
// size in at most 5x the time):
//   R12 blocks   an R12 file (no handles, no block table) of N blocks of one line each and one
//                insert of each (--blocks N,N; 4,000 and 16,000); plain: the drawing as our
//                writer saves it
//   deep dicts   a drawing whose dictionaries nest N deep below the root dictionary, the last
//                holding an extension record (--depths N,N; 5,000 and 20,000); plain: as many
//                dictionaries side by side in one dictionary
//
// The defaults finish within a minute on two cores; a large drawing's figures take their sizes by
// option: --sizes 10000,25000,50000,100000,200000,400000 --walk-sizes 10000,100000,400000
// --mixed-sizes 10000,100000,400000 --blocks 16000,64000 --depths 20000,80000 --ezdxf-up-to 100000.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_ezdxf.h"
#include "bench_process.h"
#include "bench_timing.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"
#include "tests/support/numbered.h"

namespace {

// ---------------------------------------------------------------- the drawing

bool append(KvDbObjectId btrId, KvDbEntity* e, KvDbObjectId* id = nullptr) {
  KvDbBlockTableRecord* btr = nullptr;
  if (kvdbOpenObject(btr, btrId, KvDb::kForWrite) != Kv::eOk) return false;
  KvDbObjectId made;
  bool ok = btr->appendKvDbEntity(made, e) == Kv::eOk;
  btr->close();
  if (!ok) return false;
  e->close();
  if (id) *id = made;
  return true;
}

// Writes a drawing as our writer saves it; false with the reason on standard error.
bool save(KvDbDatabase& db, const char* path) {
  std::string error;
  if (kvdxfWriteFile(&db, path, error)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

// A drawing of n entities (see the file comment), written to path.
bool makeDrawing(long n, const char* path) {
  KvDbDatabase db;
  KvDbBlockTable* bt = nullptr;
  if (kvdbOpenObject(bt, db.blockTableId(), KvDb::kForWrite) != Kv::eOk) return false;
  auto* rec = new KvDbBlockTableRecord;
  rec->setName("PART");
  KvDbObjectId part;
  if (bt->add(part, rec) != Kv::eOk) return false;
  rec->close();
  bt->close();
  const long tenth = n / 10;
  for (long i = 0; i < tenth; ++i)
    if (!append(part, new KvDbLine({i * 0.01, 0, 0}, {i * 0.01, 1, 0}))) return false;

  KvDbObjectId plId;
  if (!append(db.modelSpaceId(), new KvDb2dPolyline, &plId)) return false;
  KvDb2dPolyline* pl = nullptr;
  if (kvdbOpenObject(pl, plId, KvDb::kForWrite) != Kv::eOk) return false;
  for (long i = 0; i + 1 < tenth; ++i) {  // with its sequence end, a tenth
    auto* v = new KvDb2dVertex({i * 0.5, (i % 2) * 0.25, 0}, i % 7 == 3 ? 0.25 : 0.0);
    if (pl->appendVertex(v) != Kv::eOk) return false;
    v->close();
  }
  pl->close();

  KvDbBlockTableRecord* ms = nullptr;
  if (kvdbOpenObject(ms, db.modelSpaceId(), KvDb::kForWrite) != Kv::eOk) return false;
  for (long i = 0, rest = n - 2 * tenth - 1; i < rest; ++i) {
    double x = (i % 1000) * 1.25, y = (i / 1000) * 0.75;
    KvDbEntity* e = nullptr;
    switch (i % 5) {
      case 0: e = i % 100 == 0 ? static_cast<KvDbEntity*>(new KvDbBlockReference({x, y, 0}, part))
                               : new KvDbLine({x, y, 0}, {x + 1.0 / 3.0, y + 0.7, 0}); break;
      case 1: e = new KvDbCircle({x, y, 0}, {0, 0, 1}, 0.1 + i * 1e-6); break;
      case 2: e = new KvDbArc({x, y, 0}, {0, 0, 1}, 0.3, 0.1, 2.9); break;
      case 3: {
        auto* p = new KvDbPolyline;
        for (unsigned k = 0; k < 4; ++k) p->addVertexAt(k, {x + k * 0.2, y + (k % 2) * 0.3}, k == 1 ? 0.5 : 0.0);
        e = p;
        break;
      }
      default: e = new KvDbText({x, y, 0}, ("P" + std::to_string(i)).c_str(), 0.25, 0.0); break;
    }
    if (ms->appendKvDbEntity(e) != Kv::eOk) return false;
    e->close();
  }
  ms->close();
  return save(db, path);
}

// An R12 file of n blocks of one line each and an insert of each, written as such files are:
// no handles, no block table, the layout blocks left out.
bool makeR12Blocks(long n, const char* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fputs("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n", f);
  for (long i = 0; i < n; ++i)
    std::fprintf(f,
                 "0\nBLOCK\n8\n0\n2\nB%ld\n70\n0\n10\n0.0\n20\n0.0\n30\n0.0\n3\nB%ld\n"
                 "0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n11\n1.0\n21\n1.0\n31\n0.0\n0\nENDBLK\n8\n0\n",
                 i, i);
  std::fputs("0\nENDSEC\n0\nSECTION\n2\nENTITIES\n", f);
  for (long i = 0; i < n; ++i)
    std::fprintf(f, "0\nINSERT\n8\n0\n2\nB%ld\n10\n%ld.0\n20\n0.0\n30\n0.0\n", i, i);
  std::fputs("0\nENDSEC\n0\nEOF\n", f);
  return std::fclose(f) == 0;
}

// n dictionaries below the root dictionary under "KORV_BENCH": nested each in the one before
// (deep), or side by side in one (flat); the last holds an extension record.
bool makeDictionaries(long n, bool deep, const char* path) {
  KvDbDatabase db;
  KvDbObjectId parentId = db.namedObjectsDictionaryId();
  KvDbObjectId sideBySide;
  for (long i = 0; i < n; ++i) {
    KvDbDictionary* parent = nullptr;
    if (kvdbOpenObject(parent, deep || i == 0 ? parentId : sideBySide, KvDb::kForWrite) != Kv::eOk) return false;
    auto* dict = new KvDbDictionary;
    KvDbObjectId id;
    const std::string key = i == 0 ? std::string("KORV_BENCH") : korvtest::numbered("D", i);
    bool ok = parent->setAt(key.c_str(), dict, id) == Kv::eOk;
    parent->close();
    if (!ok) return false;
    dict->close();
    if (i == 0) sideBySide = id;
    parentId = id;
  }
  KvDbDictionary* last = nullptr;
  if (kvdbOpenObject(last, parentId, KvDb::kForWrite) != Kv::eOk) return false;
  auto* rec = new KvDbXrecord;
  KvDbObjectId recId;
  bool ok = last->setAt("LAST", rec, recId) == Kv::eOk;
  last->close();
  if (!ok) return false;
  rec->close();
  return save(db, path);
}

// The drawing of a file as our writer saves it (a plain R2000 file of the same content).
bool resave(const char* from, const char* to) {
  std::string error;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(from, error);
  if (!db) std::fprintf(stderr, "%s\n", error.c_str());
  return db && save(*db, to);
}

// ---------------------------------------------------------------- the measured processes


// Walks from an entity name with entnext, taking each entity's list; the number walked.
long walkFrom(kds_name e) {
  long n = 0;
  do {
    if (!KvRbChain(kvdbEntGet(e))) return -1;
    ++n;
  } while (kvdbEntNext(e, e) == RTNORM);
  return n;
}

// The C walk: model space from its first entity (the polyline's vertices on the way), then the
// block from its first entity; the number walked (0 when something failed).
long walkAll() {
  kds_name e = {0, 0};
  long n = kvdbEntNext(nullptr, e) == RTNORM ? walkFrom(e) : 0;
  KvRbChain block(kvdbTblSearch("BLOCK", "PART", 0));
  for (const resbuf* rb = block.get(); rb; rb = rb->next)
    if (rb->restype == -2) {
      kds_name first = {rb->resval.name[0], rb->resval.name[1]};
      n += walkFrom(first);
    }
  return n;
}

// The script walk: entnext from the first entity, entget of each (polyline vertices on the
// way), then the block's entities from its first; with a layer, each list goes back through
// entmod with that layer. Answers the number of entities.
const char* const kScriptWalk =
    "(defun walk1 (e layer / n l)"
    "  (setq n 0)"
    "  (while e"
    "    (setq l (entget e) n (1+ n))"
    "    (if layer (entmod (subst (cons 8 layer) (assoc 8 l) l)))"
    "    (setq e (entnext e)))"
    "  n)"
    "(defun walk (layer)"
    "  (+ (walk1 (entnext) layer) (walk1 (cdr (assoc -2 (tblsearch \"BLOCK\" \"PART\"))) layer)))";

// A walk repeated inside the process, so that its figure is past the noise of a run of some
// milliseconds and cannot take the start of a process for the walk's.
constexpr double kWalkSeconds = 0.2;

// The aims. Against the floor: open+save within 4x a plain read of the same file. Against
// ezdxf: open, save and open+save at least 20x its speed; a walk, compiled or scripted, at least
// 5x. Growth: n times the entities in at most 1.25n times the time (4x in at most 5x).
constexpr double kFloorAim = 4.0, kEzdxfAim = 20.0, kWalkAim = 5.0, kGrowthSlack = 1.25;
// A drawing of an unusual shape: open+save within 2x the same content as a plain file.
constexpr double kShapeAim = 2.0;

// "5x (aim at most 5x: met)": how much more time a larger drawing took, beside the aim for its size.
std::string growth(double timeRatio, double sizeRatio) {
  const double aim = kGrowthSlack * sizeRatio;
  char b[96];
  std::snprintf(b, sizeof b, "%.1fx (aim at most %gx: %s)", timeRatio, aim, verdict(timeRatio <= aim));
  return b;
}

// One measured process on a file: "open", "save" (to out), "walk" (once: the open+walk process),
// or "walks", "lispwalk" and "lispmod", which repeat the C walk, the script walk or the script
// modify until it has had kWalkSeconds of processor time and print the processor time of one
// and the entities walked.
int ours(const std::string& op, const char* path, const char* out) {
  std::string error;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(path, error);
  if (!db) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const double t0 = processSeconds();
  if (op == "save" && !kvdxfWriteFile(db.get(), out, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (op == "lispwalk" || op == "lispmod") {
    // As a script user meets it; the interpreter's start stays out of the figure. The modify
    // moves every entity to one layer and back in turns, so that each round changes them all.
    kvdbSetWorkingDatabase(db.get());
    KvLispEnv* env = KvLispEnv::create();
    KvHostOutputCapture quiet;
    if (!env->evaluate(kScriptWalk)) return 1;
    std::string result;
    bool ok = true;
    int round = 0;
    const double each = cpuPerRun(
        [&] {
          const char* call = op == "lispwalk" ? "(walk nil)" : round++ % 2 ? "(walk \"0\")" : "(walk \"MOVED\")";
          ok = ok && env->evaluate(call, &result);
        },
        kWalkSeconds);
    kvdbSetWorkingDatabase(nullptr);
    if (!ok) return 1;
    std::printf("%.6f %s\n", each, result.c_str());
    return 0;
  }
  if (op == "walk" || op == "walks") {
    kvdbSetWorkingDatabase(db.get());
    long n = 0;
    const double each = op == "walk" ? 0 : cpuPerRun([&] { n = walkAll(); }, kWalkSeconds);
    if (op == "walk") n = walkAll();
    kvdbSetWorkingDatabase(nullptr);
    if (n <= 0) return 1;
    if (op == "walks") {
      std::printf("%.6f %ld\n", each, n);
      return 0;
    }
  }
  std::printf("%.6f\n", processSeconds() - t0);
  return 0;
}

// The floor: a program of its own (dxf_load_floor), which loads none of the host's libraries.
std::string floorProgram() { return std::string(KORV_BIN_DIR) + "/dxf_load_floor"; }

// ezdxf doing the same: open, and save, or walk every entity (dxfattribs() of each) once ("walk",
// the open+walk process), or repeat the walk ("walks") or the setting of the layer of every
// entity ("mods", to one layer and back in turns) until it has had 0.2 s of processor time, as
// ours is; sequence ends are walked too, as entnext meets them. Prints the time of the step (of
// one walk, in processor time) and the number of entities walked.
const char* const kEzdxfScript = R"(
import sys, time, ezdxf
op, path = sys.argv[1], sys.argv[2]
doc = ezdxf.readfile(path)
def walk(layer):
    n = 0
    def take(e):
        nonlocal n
        if layer:
            e.dxf.layer = layer
        else:
            e.dxfattribs()
        n += 1
    for layout in doc.layouts:
        for e in layout:
            take(e)
            if e.dxftype() == 'POLYLINE':
                for v in e.vertices: take(v)
                take(e.seqend)
            elif e.dxftype() == 'INSERT' and e.attribs:
                for a in e.attribs: take(a)
                take(e.seqend)
    for e in doc.blocks.get('PART'): take(e)
    return n
if op == 'save':
    c0 = time.process_time()
    doc.saveas(sys.argv[3])
    print('%.6f 0' % (time.process_time() - c0))
elif op == 'walk':
    c0 = time.process_time()
    n = walk(None)
    print('%.6f %d' % (time.process_time() - c0, n))
elif op in ('walks', 'mods'):
    spent, runs = 0.0, 0
    while runs < 3 or spent < 0.2:
        c0 = time.process_time()
        n = walk(None if op == 'walks' else ('MOVED', '0')[runs % 2])
        spent += time.process_time() - c0
        runs += 1
    print('%.6f %d' % (spent / runs, n))
else:
    print('0 0')
)";

// ---------------------------------------------------------------- the driver

struct Figures {
  Run open, save, walk;  // whole processes: open, open+save, open+walk
  Run walks;             // step: the processor time of one walk, repeated inside the process
};

// A process that repeats its step inside itself, `repeat` times: the run of the median step
// (not ok when one failed).
Run medianStep(const std::vector<std::string>& command, int repeat) {
  std::vector<Run> runs;
  for (int i = 0; i < repeat; ++i) {
    Run r = runProcess(command);
    if (!r.ok) return r;
    runs.push_back(r);
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.step < b.step; });
  return runs[runs.size() / 2];
}

// Ours and the floor on a file, in turns: the median (by processor time) of `repeat` processes each.
Figures measureOurs(const std::string& exe, const std::string& path, const std::string& out, int repeat,
                    Run* floor) {
  const std::vector<Run> r = interleavedMedians(
      {{exe, "--ours", "open", path}, {exe, "--ours", "save", path, out}, {exe, "--ours", "walk", path},
       {floorProgram(), path}},
      repeat, true);
  *floor = r[3];
  return {r[0], r[1], r[2], medianStep({exe, "--ours", "walks", path}, repeat)};
}

Figures measureEzdxf(const std::string& path, const std::string& out) {
  auto py = [&](const char* op, bool withOut) {
    std::vector<std::string> a = {"/usr/bin/python3", "-c", kEzdxfScript, op, path};
    if (withOut) a.push_back(out);
    return runProcess(a);
  };
  return {py("open", false), py("save", true), py("walk", false), py("walks", false)};
}

bool haveEzdxf() { return runProcess({"/usr/bin/python3", "-c", "import ezdxf"}).ok; }

std::string cell(double s) {
  char b[32];
  if (std::isnan(s)) return "-";
  std::snprintf(b, sizeof b, s < 10 ? "%.3f s" : "%.1f s", s);
  return b;
}
std::string times(double x) {
  char b[32];
  if (std::isnan(x)) return "-";
  std::snprintf(b, sizeof b, "%.1fx", x);
  return b;
}

// The size of a file in MiB (0 when it cannot be read).
double fileMiB(const std::string& path) {
  double mib = 0;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    mib = static_cast<double>(std::ftell(f)) / (1024.0 * 1024.0);
    std::fclose(f);
  }
  return mib;
}

std::vector<long> parseSizes(const char* s) {
  std::vector<long> out;
  for (const char* p = s; *p;) {
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p || v < 100) return {};
    out.push_back(v);
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

// One shape at its sizes: open and open+save of the shape's file and of the plain one.
struct ShapeRow {
  long n;
  Figures shape, plain;
};

bool measureShape(const std::string& exe, const std::string& dir, const char* title, const char* kind,
                  const std::vector<long>& sizes, int repeat) {
  std::printf("\n%s.\nEach file beside the same content as a plain R2000 file: processor seconds of whole processes,\n"
              "the median of %d; save timed inside the open+save process. Aims: open+save within %.0fx the\n"
              "plain file's; %.0fx the size in at most %.0fx the time.\n",
              title, repeat, kShapeAim, 4.0, 4.0 * kGrowthSlack);
  std::printf("%9s | %9s %9s %9s | %9s %9s %9s | %11s %8s\n", "n", "open", "save", "open+save", "plain open",
              "save", "open+save", "o+s/plain", "aim 2x");
  std::vector<ShapeRow> rows;
  for (long n : sizes) {
    const std::string path = dir + "/" + kind + "_" + std::to_string(n) + ".dxf";
    const std::string plain = dir + "/" + kind + "_" + std::to_string(n) + "_plain.dxf";
    const std::string out = dir + "/saved.dxf";
    if (!runProcess({exe, "--make-shape", kind, std::to_string(n), path, plain}).ok) {
      std::fprintf(stderr, "cannot make the %s drawing of %ld\n", kind, n);
      return false;
    }
    ShapeRow row{n, {}, {}};
    const std::vector<Run> r = interleavedMedians({{exe, "--ours", "open", path}, {exe, "--ours", "save", path, out},
                                                   {exe, "--ours", "open", plain}, {exe, "--ours", "save", plain, out}},
                                                  repeat, true);
    row.shape.open = r[0];
    row.shape.save = r[1];
    row.plain.open = r[2];
    row.plain.save = r[3];
    if (!row.shape.open.ok || !row.shape.save.ok || !row.plain.open.ok || !row.plain.save.ok) {
      std::fprintf(stderr, "a measured process failed on the %s drawing of %ld\n", kind, n);
      return false;
    }
    const double toPlain = row.shape.save.cpu / row.plain.save.cpu;
    std::printf("%9ld | %9s %9s %9s | %9s %9s %9s | %11s %8s\n", n, cell(row.shape.open.cpu).c_str(),
                cell(row.shape.save.step).c_str(), cell(row.shape.save.cpu).c_str(), cell(row.plain.open.cpu).c_str(),
                cell(row.plain.save.step).c_str(), cell(row.plain.save.cpu).c_str(), times(toPlain).c_str(),
                verdict(toPlain <= kShapeAim));
    std::fflush(stdout);
    rows.push_back(row);
    for (const std::string& f : {path, plain, out}) std::remove(f.c_str());
  }
  if (rows.size() > 1) {
    const ShapeRow &a = rows.front(), &b = rows.back();
    const double size = static_cast<double>(b.n) / static_cast<double>(a.n);
    std::printf("from %ld to %ld (%.0fx): open+save %s; open %.1fx, save %.1fx (plain: open+save %.1fx, open %.1fx,\n"
                "save %.1fx)\n",
                a.n, b.n, size, growth(b.shape.save.cpu / a.shape.save.cpu, size).c_str(),
                b.shape.open.cpu / a.shape.open.cpu, b.shape.save.step / a.shape.save.step,
                b.plain.save.cpu / a.plain.save.cpu, b.plain.open.cpu / a.plain.open.cpu,
                b.plain.save.step / a.plain.save.step);
  }
  return true;
}


// The instructions a program runs, counted by callgrind (NAN when valgrind is missing or the
// program failed).
double instructions(const std::vector<std::string>& args) { return callgrindInstructions(args); }

// Drawings of mixed kinds made by ezdxf, opened and saved as a user meets it: the host program
// with its modules loaded (the bridge and the main module, as a run starts by default) opens the
// file and saves it again, beside the floor and beside ezdxf doing the same (up to ezdxfUpTo
// entities); processor time of whole processes, run in turns. Beside it the same without the
// modules, and a walk of every entity (entnext, entget) of the same file. With `instructions`,
// callgrind's counts of the host's open+save (with the modules and without) and of the floor
// follow, steady on a busy machine.
bool measureMixed(const std::string& exe, const std::string& dir, const std::vector<long>& sizes, int repeat,
                  bool ezdxf, long ezdxfUpTo, bool instructions) {
  const std::string host = std::string(KORV_BIN_DIR) + "/korv";
  std::printf("\nDrawings of mixed kinds made by ezdxf (R2010), opened and saved by the host program: processor\n"
              "seconds (user and system) of whole processes, the median of %d, run in turns (open, open+save,\n"
              "bare, floor, ezdxf, open, ...). open+save: korv FILE -o OUT with the modules loaded (bare:\n"
              "--no-modules); open: without -o; floor: read the file, split the lines, parse the group codes\n"
              "and reals; ezdxf: readfile and saveas. walk: entnext and entget of every entity, one walk repeated\n"
              "inside a process past %.1f s. Aims: open+save with the modules within %.0fx the floor, and at least\n"
              "%.0fx ezdxf's speed.\n",
              repeat, kWalkSeconds, kFloorAim, kEzdxfAim);
  if (!ezdxf) {
    std::printf("  (ezdxf is not installed: no drawing to read)\n");
    return true;
  }
  if (access(host.c_str(), X_OK) != 0) {
    std::printf("  (the host program %s is not built)\n", host.c_str());
    return true;
  }
  // The host's settings go to a folder of the benchmark's, never the user's.
  setenv("KORV_CONFIG_DIR", dir.c_str(), 1);
  std::printf("%9s %8s | %9s %9s %9s | %9s %10s %8s | %9s %10s %8s | %9s\n", "entities", "file", "open",
              "open+save", "bare o+s", "floor", "o+s/floor", "aim 4x", "ezdxf o+s", "ezdxf/ours", "aim 20x",
              "walk");
  for (long n : sizes) {
    const std::string path = dir + "/mixed_" + std::to_string(n) + ".dxf";
    const std::string out = dir + "/saved.dxf";
    if (!writeEzdxfMixed(n, path)) {
      std::fprintf(stderr, "ezdxf could not make the mixed drawing of %ld entities\n", n);
      return false;
    }
    const std::vector<std::string> openSave = {host, path, "-o", out, "-e", "(princ)"};
    const std::vector<std::string> bareSave = {host, "--no-modules", path, "-o", out, "-e", "(princ)"};
    std::vector<std::vector<std::string>> commands = {{host, path, "-e", "(princ)"}, openSave, bareSave,
                                                      {floorProgram(), path}};
    const bool withEzdxf = n <= ezdxfUpTo;
    if (withEzdxf) commands.push_back({"/usr/bin/python3", "-c", kEzdxfScript, "save", path, out});
    const std::vector<Run> r = interleavedMedians(commands, repeat, true);
    const Run &open = r[0], &save = r[1], &bare = r[2], &floor = r[3];
    const Run theirs = withEzdxf ? r[4] : Run();
    const double walk = medianStep({exe, "--ours", "walks", path}, repeat).step;
    if (!open.ok || !save.ok || !bare.ok || !floor.ok || (withEzdxf && !theirs.ok) || std::isnan(walk)) {
      std::fprintf(stderr, "a measured process failed on the mixed drawing of %ld entities\n", n);
      return false;
    }
    const double ratio = save.cpu / floor.cpu, speed = theirs.cpu / save.cpu;
    std::printf("%9ld %6.1f M | %9s %9s %9s | %9s %10s %8s | %9s %10s %8s | %9s\n", n, fileMiB(path),
                cell(open.cpu).c_str(), cell(save.cpu).c_str(), cell(bare.cpu).c_str(), cell(floor.cpu).c_str(),
                times(ratio).c_str(), verdict(ratio <= kFloorAim), cell(theirs.cpu).c_str(),
                times(speed).c_str(), !withEzdxf ? "-" : verdict(speed >= kEzdxfAim), cell(walk).c_str());
    if (instructions) {
      const double ours = ::instructions(openSave), bareOurs = ::instructions(bareSave),
                   base = ::instructions({floorProgram(), path});
      std::printf("%9s %8s | %9s %9.0f M %9.0f M | %9.0f M %10s %8s |\n", "", "instr.", "", ours / 1e6, bareOurs / 1e6,
                  base / 1e6, times(ours / base).c_str(), verdict(ours / base <= kFloorAim));
    }
    std::fflush(stdout);
    std::remove(path.c_str());
    std::remove(out.c_str());
  }
  return true;
}

// The script walk and the script modify beside ezdxf's, processor time of one walk repeated
// inside the process (see kScriptWalk and kEzdxfScript); the aim is 5x ezdxf's speed or better.
bool measureScriptWalk(const std::string& exe, const std::string& dir, const std::vector<long>& sizes, int repeat,
                       bool ezdxf) {
  std::printf("\nScript walk of every entity (entnext, entget) and script modify (entget, entmod with the layer\n"
              "changed), processor seconds of one walk, repeated inside the process past %.1f s (the interpreter's\n"
              "start left out). Ours: the median of %d processes; ezdxf: one process (dxfattribs() of each; for\n"
              "modify the layer set). Aim: ezdxf/ours at least %.0fx, for the walk and for the modify.\n",
              kWalkSeconds, repeat, kWalkAim);
  std::printf("%9s | %9s %9s %9s %8s %8s | %9s %9s %9s %8s %8s\n", "entities", "walk", "ezdxf", "ezdxf/us",
              "aim 5x", "us/ent", "modify", "ezdxf", "ezdxf/us", "aim 5x", "us/ent");
  for (long n : sizes) {
    const std::string path = dir + "/walk_" + std::to_string(n) + ".dxf";
    if (!runProcess({exe, "--make", std::to_string(n), path}).ok) return false;
    const Run walk = medianStep({exe, "--ours", "lispwalk", path}, repeat);
    const Run mod = medianStep({exe, "--ours", "lispmod", path}, repeat);
    if (!walk.ok || !mod.ok) {
      std::fprintf(stderr, "a script walk failed at %ld entities\n", n);
      return false;
    }
    Run theirWalk, theirMod;
    if (ezdxf) {
      theirWalk = runProcess({"/usr/bin/python3", "-c", kEzdxfScript, "walks", path});
      theirMod = runProcess({"/usr/bin/python3", "-c", kEzdxfScript, "mods", path});
    }
    auto half = [](const Run& ours, const Run& theirs, long n) {
      const double speed = theirs.step / ours.step;
      char b[96];
      std::snprintf(b, sizeof b, "%9s %9s %9s %8s %8.2f", cell(ours.step).c_str(), cell(theirs.step).c_str(),
                    times(speed).c_str(), std::isnan(speed) ? "-" : verdict(speed >= kWalkAim),
                    ours.step / static_cast<double>(n) * 1e6);
      return std::string(b);
    };
    std::printf("%9ld | %s | %s\n", n, half(walk, theirWalk, walk.count).c_str(), half(mod, theirMod, mod.count).c_str());
    if (ezdxf && (theirWalk.count != walk.count || theirMod.count != mod.count))
      std::printf("          (entities: ours %ld and %ld, ezdxf %ld and %ld)\n", walk.count, mod.count, theirWalk.count,
                  theirMod.count);
    std::fflush(stdout);
    std::remove(path.c_str());
  }
  return true;
}

int makeShape(const std::string& kind, long n, const char* path, const char* plain) {
  bool ok = false;
  if (kind == "r12blocks") ok = makeR12Blocks(n, path) && resave(path, plain);
  else if (kind == "deepdicts") ok = makeDictionaries(n, true, path) && makeDictionaries(n, false, plain);
  return ok ? 0 : 1;
}

// The drawing files at each size: open, save, walk, floor, and ezdxf beside them.
bool measureFiles(const std::string& exe, const std::string& dir, const std::vector<long>& sizes, long ezdxfUpTo,
                  int repeat, bool ezdxf) {
  std::printf("Drawing files, whole processes: each figure is a new process (the file in the page cache),\n"
              "in processor seconds (user and system); ours and the floor the median of %d processes run in\n"
              "turns, ezdxf one. save is timed inside the open+save process; walk (entnext/entget over every\n"
              "entity) is one walk, repeated inside a process past %.1f s. floor: a plain C++ read that splits\n"
              "the lines and parses group codes and reals. Aims: open+save within %.0fx the floor; %.0fx the\n"
              "entities in at most %.0fx the time.\n\n",
              repeat, kWalkSeconds, kFloorAim, 4.0, 4.0 * kGrowthSlack);
  std::printf("%9s %8s | %9s %9s %9s %9s | %9s %10s %8s | %9s %12s | %s\n", "entities", "file", "open", "save",
              "open+save", "walk", "floor", "o+s/floor", "aim 4x", "peak", "peak/file", "us/entity open+save");
  struct Row {
    long n;
    double fileMiB;
    Figures ours, theirs;
    Run floor;
  };
  std::vector<Row> rows;
  for (long n : sizes) {
    const std::string path = dir + "/drawing_" + std::to_string(n) + ".dxf";
    const std::string out = dir + "/saved.dxf";
    if (!runProcess({exe, "--make", std::to_string(n), path}).ok) {
      std::fprintf(stderr, "cannot make the drawing of %ld entities\n", n);
      return false;
    }
    Row row{n, fileMiB(path), {}, {}, {}};
    row.ours = measureOurs(exe, path, out, repeat, &row.floor);
    if (ezdxf && n <= ezdxfUpTo) row.theirs = measureEzdxf(path, out);
    const Figures& o = row.ours;
    if (!o.open.ok || !o.save.ok || !o.walk.ok || !o.walks.ok || !row.floor.ok) {
      std::fprintf(stderr, "a measured process failed at %ld entities\n", n);
      return false;
    }
    const double peakMiB = o.save.peakKiB / 1024.0, toFloor = o.save.cpu / row.floor.cpu;
    std::printf("%9ld %6.1f M | %9s %9s %9s %9s | %9s %10s %8s | %6.1f M %11.2fx | %.2f\n", n, row.fileMiB,
                cell(o.open.cpu).c_str(), cell(o.save.step).c_str(), cell(o.save.cpu).c_str(),
                cell(o.walks.step).c_str(), cell(row.floor.cpu).c_str(), times(toFloor).c_str(),
                verdict(toFloor <= kFloorAim), peakMiB, peakMiB / row.fileMiB,
                o.save.cpu / static_cast<double>(n) * 1e6);
    std::fflush(stdout);
    rows.push_back(row);
    std::remove(path.c_str());
    std::remove(out.c_str());
  }
  if (rows.size() > 1) {
    const Row &a = rows.front(), &b = rows.back();
    const double size = static_cast<double>(b.n) / static_cast<double>(a.n);
    std::printf("\nfrom %ld to %ld entities (%.0fx): open+save %s, walk %s; floor %.1fx\n", a.n, b.n, size,
                growth(b.ours.save.cpu / a.ours.save.cpu, size).c_str(),
                growth(b.ours.walks.step / a.ours.walks.step, size).c_str(), b.floor.cpu / a.floor.cpu);
  }
  for (const Row& r : rows) {
    if (std::isnan(r.theirs.open.cpu)) continue;
    const Figures &o = r.ours, &t = r.theirs;
    if (!t.open.ok || !t.save.ok || !t.walk.ok || !t.walks.ok) {
      std::printf("\nezdxf failed on the drawing of %ld entities\n", r.n);
      continue;
    }
    std::printf("\n%ld entities, %.1f MiB: ours beside ezdxf (walk: one walk in processor time, as above)\n", r.n,
                r.fileMiB);
    std::printf("  %-10s %10s %10s %12s %8s\n", "", "ours", "ezdxf", "ezdxf/ours", "aim");
    auto line = [&](const char* what, double ours, double theirs, double aim) {
      const double speed = theirs / ours;
      char a[32];
      std::snprintf(a, sizeof a, "%.0fx", aim);
      std::printf("  %-10s %10s %10s %12s %8s: %s\n", what, cell(ours).c_str(), cell(theirs).c_str(),
                  times(speed).c_str(), a, verdict(speed >= aim));
    };
    line("open", o.open.cpu, t.open.cpu, kEzdxfAim);
    line("save", o.save.step, t.save.step, kEzdxfAim);
    line("open+save", o.save.cpu, t.save.cpu, kEzdxfAim);
    line("walk", o.walks.step, t.walks.step, kWalkAim);
    line("open+walk", o.walk.cpu, t.walk.cpu, kEzdxfAim);
    const double ourPeak = o.save.peakKiB / 1024.0, theirPeak = t.save.peakKiB / 1024.0;
    std::printf("  peak memory of open+save: ours %.1f MiB (%.2fx the file), ezdxf %.1f MiB (%.2fx); aim: at most\n"
                "  ezdxf's: %s\n",
                ourPeak, ourPeak / r.fileMiB, theirPeak, theirPeak / r.fileMiB, verdict(ourPeak <= theirPeak));
  }
  return true;
}

int driver(int argc, char** argv) {
  std::vector<long> sizes = {10000, 40000};
  std::vector<long> blocks = {4000, 16000}, depths = {5000, 20000};
  std::vector<long> walkSizes = {10000, 40000};
  std::vector<long> mixedSizes = {10000, 40000};
  bool instructions = false;
  std::string sections = "files,walk,mixed,shapes";
  long ezdxfUpTo = 10000;
  int repeat = 3;
  for (int i = 1; i < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--instructions") {
      instructions = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) break;
    if (a == "--sizes") sizes = parseSizes(argv[i + 1]);
    else if (a == "--blocks") blocks = parseSizes(argv[i + 1]);
    else if (a == "--depths") depths = parseSizes(argv[i + 1]);
    else if (a == "--walk-sizes") walkSizes = parseSizes(argv[i + 1]);
    else if (a == "--mixed-sizes") mixedSizes = parseSizes(argv[i + 1]);
    else if (a == "--sections") sections = argv[i + 1];
    else if (a == "--ezdxf-up-to") ezdxfUpTo = std::atol(argv[i + 1]);
    else if (a == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  if (sizes.empty() || blocks.empty() || depths.empty() || walkSizes.empty() || mixedSizes.empty()) {
    std::fprintf(stderr,
                 "usage: dxf_load_bench [--sizes N,N,...] [--blocks N,N,...] [--depths N,N,...] [--walk-sizes N,N,...]\n"
                 "                      [--mixed-sizes N,N,...] [--ezdxf-up-to N] [--repeat R]\n"
                 "                      [--sections files,walk,mixed,shapes] [--instructions]\n");
    return 2;
  }
  const std::string exe = self();
  const bool ezdxf = ezdxfUpTo > 0 && haveEzdxf();
  const std::string dir = "/tmp/korv_dxf_bench_" + std::to_string(::getpid());
  std::string mk = "mkdir -p " + dir;
  if (std::system(mk.c_str()) != 0) return 1;

  auto wants = [&](const char* section) { return sections.find(section) != std::string::npos; };
  bool ok = !wants("files") || measureFiles(exe, dir, sizes, ezdxfUpTo, repeat, ezdxf);
  ok = ok && (!wants("walk") || measureScriptWalk(exe, dir, walkSizes, repeat, ezdxf));
  ok = ok && (!wants("mixed") || measureMixed(exe, dir, mixedSizes, repeat, haveEzdxf(), ezdxfUpTo, instructions));
  ok = ok && (!wants("shapes") || (measureShape(exe, dir, "R12 blocks (an R12 file of N blocks, each inserted once)", "r12blocks",
                             blocks, repeat) &&
                measureShape(exe, dir, "Deep dictionaries (N dictionaries nested below the root)", "deepdicts", depths,
                             repeat)));
  std::string rm = "rm -rf " + dir;
  return std::system(rm.c_str()) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--ours") == 0)
    return ours(argv[2], argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "");
  if (argc == 4 && std::strcmp(argv[1], "--make") == 0) return makeDrawing(std::atol(argv[2]), argv[3]) ? 0 : 1;
  if (argc == 6 && std::strcmp(argv[1], "--make-shape") == 0) return makeShape(argv[2], std::atol(argv[3]), argv[4], argv[5]);
  return driver(argc, argv);
}
