// Header variables read in running commands: scripted LINE commands with the running object
// snaps (OSMODE 4133, as a new drawing has it), drawing a chain (benchLineChainScript), in a new
// drawing and in a drawing read from a file with a full header (the new drawing given every
// header variable of tests/data/dxf/texts_dimensions.dxf it lacks, saved and opened again).
// Every command reads system variables that live in the header many times over. Aim: per
// command, the drawing of the full header within 1.2x of the new one, by instructions.
//
// Instructions are counted by callgrind in runs of this program that run the commands once in
// one of the drawings (--only new|full), collecting the commands alone. Processor time per
// command comes from runs in the two drawings in turn until each has taken --at-least seconds
// (1 by default), at least three runs each.
//
//   header_variables_bench [--commands N] [--at-least S] [--no-callgrind] [--only new|full]
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_lines.h"
#include "bench_process.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"

namespace {

int g_commands = 200;
std::string g_fullHeaderFile;  // once made

// The drawing file of the full header, made once.
const std::string& fullHeaderFile() {
  if (g_fullHeaderFile.empty()) {
    KvDbDatabase* source = nullptr;
    const std::string sample = std::string(KORV_SOURCE_DIR) + "/tests/data/dxf/texts_dimensions.dxf";
    if (kvdbReadDwgFile(sample.c_str(), source) != Kv::eOk) std::abort();
    KvApDocument* doc = kvDocManagerPtr()->newDocument();
    if (!doc) std::abort();
    KvDbDatabase* db = doc->database();
    for (const std::string& name : source->headerVarNames())
      if (!db->headerVar(name.c_str()) && db->setHeaderVar(name.c_str(), source->headerVar(name.c_str())) != Kv::eOk)
        std::abort();
    delete source;
    const std::string file = "/tmp/korv_header_bench_" + std::to_string(::getpid()) + ".dxf";
    if (kvDocManagerPtr()->saveDocument(doc, file.c_str()) != RTNORM) std::abort();
    kvDocManagerPtr()->closeDocument(doc);
    g_fullHeaderFile = file;
  }
  return g_fullHeaderFile;
}

KvApDocument* drawing(bool full) {
  KvApDocManager* docs = kvDocManagerPtr();
  KvApDocument* doc = full ? docs->openDocument(fullHeaderFile().c_str()) : docs->newDocument();
  if (!doc) std::abort();
  return doc;
}

// The commands once: processor seconds (NAN when the script failed). Kept apart (not inlined)
// so that callgrind can collect it alone.
[[gnu::noinline]] double timedCommands(KvLispEnv* env, const std::string& commands) {
  std::string printed;
  const double t0 = processSeconds();
  const bool ok = env->evaluate(commands.c_str(), &printed);
  const double spent = processSeconds() - t0;
  return ok ? spent : NAN;
}

// One run in a drawing of its own: its processor seconds; the number of header variables of the
// drawing to *vars.
double oneRun(bool full, size_t* vars = nullptr) {
  KvApDocument* doc = drawing(full);
  if (vars) *vars = doc->database()->headerVarNames().size();
  KvHostOutputCapture quiet;
  const double spent = timedCommands(doc->lispEnv(), benchLineChainScript(g_commands));
  kvDocManagerPtr()->closeDocument(doc);
  if (std::isnan(spent)) {
    std::fprintf(stderr, "the commands failed in the %s drawing\n", full ? "full" : "new");
    std::exit(1);
  }
  return spent;
}

double instructionsPerCommand(const char* which) {
  return callgrindInstructions({self(), "--only", which, "--commands", std::to_string(g_commands)},
                               {"--toggle-collect=*timedCommands*"}) /
         g_commands;
}

}  // namespace

int main(int argc, char** argv) {
  double atLeast = 1.0;
  std::string only;
  bool callgrind = ::access("/usr/bin/valgrind", X_OK) == 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--commands") && i + 1 < argc) g_commands = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--at-least") && i + 1 < argc) atLeast = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
    else if (!std::strcmp(argv[i], "--no-callgrind")) callgrind = false;
    else g_commands = 0;
  }
  if (g_commands < 1 || (!only.empty() && only != "new" && only != "full")) {
    std::fprintf(stderr,
                 "usage: header_variables_bench [--commands N] [--at-least S] [--no-callgrind] [--only new|full]\n");
    return 2;
  }
  kvedInputSetTerminal(0);
  if (!only.empty()) {
    oneRun(only == "full");
    if (!g_fullHeaderFile.empty()) std::remove(g_fullHeaderFile.c_str());
    kvDocManagerPtr()->closeAll();
    return 0;
  }
  size_t newVars = 0, fullVars = 0;
  double fresh = 0, full = 0;
  int runs = 0;
  while (runs < 3 || fresh < atLeast || full < atLeast) {
    fresh += oneRun(false, &newVars);
    full += oneRun(true, &fullVars);
    ++runs;
  }
  std::remove(g_fullHeaderFile.c_str());
  kvDocManagerPtr()->closeAll();
  const double newCount = callgrind ? instructionsPerCommand("new") : NAN;
  const double fullCount = callgrind ? instructionsPerCommand("full") : NAN;
  std::printf("LINE with running snaps, %d commands a run, per command (processor time over %d runs each, in turn)\n",
              g_commands, runs);
  const double perCommand = 1e6 / runs / g_commands;  // seconds of all runs to microseconds a command
  std::printf("  a new drawing (%zu header variables):       %8.1f us, %s\n", newVars, fresh * perCommand,
              std::isnan(newCount) ? "-" : (std::to_string(static_cast<long>(newCount)) + " instructions").c_str());
  std::printf("  a drawing of a full header (%zu variables): %8.1f us, %s\n", fullVars, full * perCommand,
              std::isnan(fullCount) ? "-" : (std::to_string(static_cast<long>(fullCount)) + " instructions").c_str());
  const double byInstructions = fullCount / newCount;
  std::printf("  full beside new: %.2fx by processor time", full / fresh);
  if (callgrind)
    std::printf(", %.2fx by instructions (aim 1.2: %s)", byInstructions, byInstructions <= 1.2 ? "met" : "not met");
  std::printf("\n");
  return 0;
}
