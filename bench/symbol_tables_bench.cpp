// Symbol tables found by name: a script's tblsearch of every record of the layer and block
// tables, and its entmod of every entity (each list as entget gave it, so that the layer, the
// linetype and an insert's block are looked up again), in a drawing of many layers and blocks
// beside the same walks in a drawing of few. Aims, each printed with "met" or "not met": per
// call, the large drawing within 2x of the small one (a look-up by name that does not grow with
// the table); and, when ezdxf is installed, each walk within 3x of ezdxf's on the large drawing
// (a script beside a script: ours also copies the record into a list, ezdxf hands its object).
//
//   symbol_tables_bench [--layers S,L] [--blocks S,L] [--entities N] [--no-ezdxf] [--instructions]
//
// The drawings (10 layers and 10 blocks, and 10,000 layers and 64,000 blocks by default) hold
// the same N entities (20,000): lines on the layers in turn and inserts of the blocks spread
// over the whole table, every block a line of its own. Each walk is processor time per call,
// repeated until it has taken half a second. Beside it, when ezdxf is installed, ezdxf on the
// large drawing as our writer saves it: layers.get and blocks.get of every name, and the layer
// of every model-space entity set to the one it has.
//
// With --instructions, the instructions per call of each walk follow, counted by callgrind
// (steady on a busy machine) in runs of this program that do each walk once (--only small|large
// --walk layers|blocks|entmod --once), collecting the walk alone, with the first aim on them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_timing.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"

namespace {

std::string layerName(long i) { return "LAYER_" + std::to_string(i); }
std::string blockName(long i) { return "BLOCK_" + std::to_string(i); }

// A drawing of the given numbers of layers and blocks and n entities (see the file comment).
std::unique_ptr<KvDbDatabase> makeDrawing(long layers, long blocks, long n) {
  auto db = std::make_unique<KvDbDatabase>();
  std::vector<KvDbObjectId> layerIds, blockIds;
  {
    KvDbLayerTable* t = nullptr;
    if (kvdbOpenObject(t, db->layerTableId(), KvDb::kForWrite) != Kv::eOk) return nullptr;
    for (long i = 0; i < layers; ++i) {
      auto* rec = new KvDbLayerTableRecord;
      rec->setName(layerName(i).c_str());
      rec->setColorIndex(static_cast<int16_t>(1 + i % 255));
      KvDbObjectId id;
      if (t->add(id, rec) != Kv::eOk) return nullptr;
      rec->close();
      layerIds.push_back(id);
    }
    t->close();
  }
  {
    KvDbBlockTable* t = nullptr;
    if (kvdbOpenObject(t, db->blockTableId(), KvDb::kForWrite) != Kv::eOk) return nullptr;
    for (long i = 0; i < blocks; ++i) {
      auto* rec = new KvDbBlockTableRecord;
      rec->setName(blockName(i).c_str());
      KvDbObjectId id;
      if (t->add(id, rec) != Kv::eOk) return nullptr;
      auto* line = new KvDbLine({0, 0, 0}, {1, 1, 0});
      if (rec->appendKvDbEntity(line) != Kv::eOk) return nullptr;
      line->close();
      rec->close();
      blockIds.push_back(id);
    }
    t->close();
  }
  KvDbBlockTableRecord* ms = nullptr;
  if (kvdbOpenObject(ms, db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) return nullptr;
  for (long i = 0; i < n; ++i) {
    const double x = static_cast<double>(i % 100), y = static_cast<double>(i / 100);
    KvDbEntity* e = nullptr;
    if (i % 2 == 0) e = new KvDbLine({x, y, 0}, {x + 0.5, y + 0.5, 0});
    else e = new KvDbBlockReference({x, y, 0}, blockIds[static_cast<size_t>((i / 2) * 7919 % blocks)]);
    if (e->setLayer(layerIds[static_cast<size_t>((i / 2) % layers)]) != Kv::eOk ||
        ms->appendKvDbEntity(e) != Kv::eOk)
      return nullptr;
    e->close();
  }
  ms->close();
  return db;
}

const char* const kScript =
    "(defun names (tbl / r l)"
    "  (setq r (tblnext tbl T))"
    "  (while r (setq l (cons (cdr (assoc 2 r)) l) r (tblnext tbl)))"
    "  (reverse l))"
    "(defun tblwalk (tbl l / n) (setq n 0) (foreach x l (if (tblsearch tbl x) (setq n (1+ n)))) n)"
    "(defun modwalk (/ e n)"
    "  (setq e (entnext) n 0)"
    "  (while e (if (entmod (entget e)) (setq n (1+ n))) (setq e (entnext e)))"
    "  n)"
    "(setq *layers* (names \"LAYER\") *blocks* (names \"BLOCK\"))";

// How the walks run: until each has taken half a second, or once (for instruction counts); all
// three or only one of them ("layers", "blocks", "entmod").
bool g_once = false;
std::string g_walk;

// One walk, evaluated until it has taken half a second (or once): processor seconds per call
// (NAN when a call failed). Kept apart (not inlined) so that callgrind can collect it alone.
[[gnu::noinline]] double timedWalk(KvLispEnv* env, const char* expr, long calls) {
  const std::string want = std::to_string(calls);
  double spent = 0;
  long runs = 0;
  while (runs == 0 || (!g_once && spent < 0.5)) {
    std::string result;
    const double t0 = processSeconds();
    if (!env->evaluate(expr, &result) || result != want) {
      std::fprintf(stderr, "%s gave %s, expected %s\n", expr, result.c_str(), want.c_str());
      return NAN;
    }
    spent += processSeconds() - t0;
    ++runs;
  }
  return spent / static_cast<double>(runs) / static_cast<double>(calls);
}

struct Figures {
  long layers = 0, blocks = 0;
  double layerSearch = NAN, blockSearch = NAN, entmod = NAN;  // seconds per call
};

// The walks on a drawing; the drawing is written to savePath when one is given.
bool measure(long layers, long blocks, long n, Figures& f, const std::string& savePath) {
  f.layers = layers;
  f.blocks = blocks;
  std::unique_ptr<KvDbDatabase> db = makeDrawing(layers, blocks, n);
  if (!db) {
    std::fprintf(stderr, "cannot make the drawing of %ld layers and %ld blocks\n", layers, blocks);
    return false;
  }
  kvdbSetWorkingDatabase(db.get());
  KvLispEnv* env = KvLispEnv::create();
  KvHostOutputCapture quiet;
  bool ok = env->evaluate(kScript);
  // The layer table holds layer 0 and the blocks' names leave out the layout blocks.
  auto wanted = [](const char* walk) { return g_walk.empty() || g_walk == walk; };
  if (ok && wanted("layers")) f.layerSearch = timedWalk(env, "(tblwalk \"LAYER\" *layers*)", layers + 1);
  if (ok && wanted("blocks")) f.blockSearch = timedWalk(env, "(tblwalk \"BLOCK\" *blocks*)", blocks);
  if (ok && wanted("entmod")) f.entmod = timedWalk(env, "(modwalk)", n);
  KvLispEnv::destroy(env);
  kvdbSetWorkingDatabase(nullptr);
  if (ok && !savePath.empty()) {
    std::string error;
    ok = kvdxfWriteFile(db.get(), savePath, error);
    if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
  }
  return ok && (!wanted("layers") || !std::isnan(f.layerSearch)) && (!wanted("blocks") || !std::isnan(f.blockSearch)) &&
         (!wanted("entmod") || !std::isnan(f.entmod));
}

// The instructions of one walk per call, counted by callgrind in a run of this program (NAN
// when valgrind is missing or the run failed).
double instructionsPerCall(const std::string& self, const std::string& size, const char* walk, long calls,
                           const std::vector<std::string>& sizeArgs) {
  std::vector<std::string> program{self, "--only", size, "--once", "--walk", walk};
  program.insert(program.end(), sizeArgs.begin(), sizeArgs.end());
  return callgrindInstructions(program, {"--toggle-collect=*timedWalk*"}) / static_cast<double>(calls);
}

// ezdxf on the same drawing: seconds per call of each walk.
const char* const kEzdxf = R"(
import sys, time, ezdxf
doc = ezdxf.readfile(sys.argv[1])
layers = [l.dxf.name for l in doc.layers]
blocks = [b.name for b in doc.blocks if not b.name.startswith('*')]
def per_call(walk, calls):
    spent, runs = 0.0, 0
    while runs == 0 or spent < 0.5:
        c0 = time.process_time(); walk(); spent += time.process_time() - c0; runs += 1
    return spent / runs / calls
def lw():
    for n in layers: doc.layers.get(n)
def bw():
    for n in blocks: doc.blocks.get(n)
msp = list(doc.modelspace())
def mw():
    for e in msp: e.dxf.layer = e.dxf.layer
print('%.9f %.9f %.9f' % (per_call(lw, len(layers)), per_call(bw, len(blocks)), per_call(mw, len(msp))))
)";

std::string us(double s) {
  char b[32];
  if (std::isnan(s)) return "-";
  std::snprintf(b, sizeof b, "%.2f us", s * 1e6);
  return b;
}
std::string ratio(double x) {
  char b[32];
  if (std::isnan(x)) return "-";
  std::snprintf(b, sizeof b, "%.2fx", x);
  return b;
}

std::vector<long> parsePair(const char* s) {
  std::vector<long> out;
  for (const char* p = s; *p;) {
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p || v < 1) return {};
    out.push_back(v);
    p = *end == ',' ? end + 1 : end;
  }
  return out.size() == 2 ? out : std::vector<long>();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> layers = {10, 10000}, blocks = {10, 64000};
  long n = 20000;
  std::string only;
  bool ezdxf = true, instructions = false;
  std::vector<std::string> sizeArgs;  // passed on to the counted runs
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--layers" || a == "--blocks" || a == "--entities") sizeArgs.insert(sizeArgs.end(), {a, v});
    if (a == "--layers") layers = parsePair(v), ++i;
    else if (a == "--blocks") blocks = parsePair(v), ++i;
    else if (a == "--entities") n = std::atol(v), ++i;
    else if (a == "--only") only = v, ++i;
    else if (a == "--walk") g_walk = v, ++i;
    else if (a == "--once") g_once = true;
    else if (a == "--no-ezdxf") ezdxf = false;
    else if (a == "--instructions") instructions = true;
    else layers.clear();
  }
  if (layers.empty() || blocks.empty() || n < 2 || (!only.empty() && only != "small" && only != "large")) {
    std::fprintf(stderr, "usage: symbol_tables_bench [--layers S,L] [--blocks S,L] [--entities N] [--no-ezdxf]\n"
                         "                           [--instructions] [--only small|large] [--walk W] [--once]\n");
    return 2;
  }
  ezdxf = ezdxf && only.empty() && runProcess({"/usr/bin/python3", "-c", "import ezdxf"}).ok;
  const std::string saved = ezdxf ? "/tmp/korv_tables_bench_" + std::to_string(::getpid()) + ".dxf" : "";

  if (!g_once)
    std::printf("Symbol tables found by name: processor time per call of a script's walk, %ld entities.\n"
                "Aims: the large drawing within 2x of the small one per call; each walk within 3x of ezdxf's.\n\n",
                n);
  std::printf("%7s %7s | %12s %12s %12s\n", "layers", "blocks", "tblsearch L", "tblsearch B", "entmod");
  Figures small, large;
  bool ok = true;
  if (only != "large") {
    ok = measure(layers[0], blocks[0], n, small, "");
    if (ok)
      std::printf("%7ld %7ld | %12s %12s %12s\n", small.layers, small.blocks, us(small.layerSearch).c_str(),
                  us(small.blockSearch).c_str(), us(small.entmod).c_str());
  }
  if (ok && only != "small") {
    ok = measure(layers[1], blocks[1], n, large, saved);
    if (ok)
      std::printf("%7ld %7ld | %12s %12s %12s\n", large.layers, large.blocks, us(large.layerSearch).c_str(),
                  us(large.blockSearch).c_str(), us(large.entmod).c_str());
  }
  if (!ok) return 1;
  if (only.empty()) {
    const double worst = std::max({large.layerSearch / small.layerSearch, large.blockSearch / small.blockSearch,
                                   large.entmod / small.entmod});
    std::printf("%15s | %12s %12s %12s   (aim: within 2x: %s)\n", "large/small",
                ratio(large.layerSearch / small.layerSearch).c_str(), ratio(large.blockSearch / small.blockSearch).c_str(),
                ratio(large.entmod / small.entmod).c_str(), verdict(worst <= 2.0));
  }
  if (instructions && only.empty()) {
    // Instructions per call, counted by callgrind around the walk alone.
    const std::string self = ::self();
    double counts[2][3];
    const long calls[2][3] = {{layers[0] + 1, blocks[0], n}, {layers[1] + 1, blocks[1], n}};
    const char* walks[3] = {"layers", "blocks", "entmod"};
    for (int s = 0; s < 2; ++s)
      for (int w = 0; w < 3; ++w) counts[s][w] = instructionsPerCall(self, s ? "large" : "small", walks[w], calls[s][w], sizeArgs);
    auto cell = [](double x) {
      char b[32];
      if (std::isnan(x)) return std::string("-");
      std::snprintf(b, sizeof b, "%.0f", x);
      return std::string(b);
    };
    std::printf("%15s | %12s %12s %12s\n", "instr/call S", cell(counts[0][0]).c_str(), cell(counts[0][1]).c_str(),
                cell(counts[0][2]).c_str());
    std::printf("%15s | %12s %12s %12s\n", "instr/call L", cell(counts[1][0]).c_str(), cell(counts[1][1]).c_str(),
                cell(counts[1][2]).c_str());
    const double worst =
        std::max({counts[1][0] / counts[0][0], counts[1][1] / counts[0][1], counts[1][2] / counts[0][2]});
    std::printf("%15s | %12s %12s %12s   (aim: within 2x: %s)\n", "large/small",
                ratio(counts[1][0] / counts[0][0]).c_str(), ratio(counts[1][1] / counts[0][1]).c_str(),
                ratio(counts[1][2] / counts[0][2]).c_str(), verdict(worst <= 2.0));
  }
  if (ezdxf) {
    // The script comes through the environment, the drawing as its argument.
    double l = NAN, b = NAN, m = NAN;
    setenv("KORV_TABLES_EZDXF", kEzdxf, 1);
    const std::string cmd = "/usr/bin/python3 -c \"$KORV_TABLES_EZDXF\" " + saved;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      if (std::fscanf(p, "%lf %lf %lf", &l, &b, &m) != 3) l = b = m = NAN;
      pclose(p);
    }
    std::printf("%15s | %12s %12s %12s\n", "ezdxf (large)", us(l).c_str(), us(b).c_str(), us(m).c_str());
    // A comparison ezdxf did not answer is not met.
    const double worst = std::max({large.layerSearch / l, large.blockSearch / b, large.entmod / m});
    std::printf("%15s | %12s %12s %12s   (aim: within 3x: %s)\n", "ours/ezdxf", ratio(large.layerSearch / l).c_str(),
                ratio(large.blockSearch / b).c_str(), ratio(large.entmod / m).c_str(), verdict(worst <= 3.0));
    std::remove(saved.c_str());
  }
  return 0;
}
