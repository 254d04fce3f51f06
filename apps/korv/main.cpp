// The host program korv: opens a drawing (or a new one), loads the modules, evaluates script
// from the command line, script files or an interactive prompt, and saves the drawing at the end
// when asked.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_graphics.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"
#include "korvane/rx/kvrx.h"

namespace {

const char kUsage[] =
    "usage: korv [options] [drawing.dxf]\n"
    "  -e EXPR       evaluate a script expression (repeatable)\n"
    "  -s FILE       load a script file (repeatable; with -e, run in the order given)\n"
    "  -o FILE       save the drawing as DXF when the run ends\n"
    "  -m MODULE     load a module by name or path (repeatable; default: mv_korv and korvm)\n"
    "  /t FILE       make the first drawing, a new one, from the template drawing FILE\n"
    "  --plot FILE   write a picture of the drawing (PNG, PDF or SVG by extension) at the end\n"
    "  --plot-size WxH    its size in pixels (default: 1024 on the longer side)\n"
    "  --plot-scale S     or its scale in pixels a drawing unit\n"
    "  --no-modules  load no module by default\n"
    "  --help        show this help\n"
    "Without -e or -s, commands and expressions are read from standard input (with a prompt\n"
    "when it is a terminal; piped lines also answer the prompts of the commands).\n";

struct Step {
  bool file = false;
  std::string text;
};

struct Options {
  std::vector<Step> steps;
  std::vector<std::string> modules;
  std::string drawing;
  std::string templ;
  std::string output;
  bool noModules = false;
  KvEdPlotRequest plot;
};

// Returns 0 to go on, 1 for --help, 2 for a usage error.
int parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "korv: %s needs a value\n", a.c_str());
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") return 1;
    if (a == "-e" || a == "-s") {
      if (!value(&v)) return 2;
      o->steps.push_back(Step{a == "-s", v});
    } else if (a == "-o") {
      if (!value(&o->output)) return 2;
    } else if (a == "-m") {
      if (!value(&v)) return 2;
      o->modules.push_back(v);
    } else if (a == "--no-modules") {
      o->noModules = true;
    } else if (a == "/t" || a == "/T") {
      if (!value(&o->templ)) return 2;
    } else if (a == "--plot") {
      if (!value(&o->plot.file)) return 2;
    } else if (a == "--plot-size") {
      if (!value(&v)) return 2;
      char rest = 0;
      if (std::sscanf(v.c_str(), "%dx%d%c", &o->plot.width, &o->plot.height, &rest) != 2 || o->plot.width <= 0 ||
          o->plot.height <= 0) {
        std::fprintf(stderr, "korv: --plot-size takes WIDTHxHEIGHT in pixels, as 800x600 (not %s)\n", v.c_str());
        return 2;
      }
    } else if (a == "--plot-scale") {
      if (!value(&v)) return 2;
      char* end = nullptr;
      o->plot.scale = std::strtod(v.c_str(), &end);
      if (end == v.c_str() || *end || !(o->plot.scale > 0)) {
        std::fprintf(stderr, "korv: --plot-scale takes pixels a drawing unit above 0 (not %s)\n", v.c_str());
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "korv: unknown option %s\n", a.c_str());
      return 2;
    } else if (o->drawing.empty()) {
      o->drawing = a;
    } else {
      std::fprintf(stderr, "korv: only one drawing can be given (%s)\n", a.c_str());
      return 2;
    }
  }
  if (o->plot.file.empty() && (o->plot.width > 0 || o->plot.scale > 0)) {
    std::fprintf(stderr, "korv: --plot-size and --plot-scale go with --plot\n");
    return 2;
  }
  if (o->plot.width > 0 && o->plot.scale > 0) {
    std::fprintf(stderr, "korv: a picture takes a size or a scale, not both\n");
    return 2;
  }
  if (!o->drawing.empty() && !o->templ.empty()) {
    std::fprintf(stderr, "korv: a drawing and a template cannot both be given\n");
    return 2;
  }
  return 0;
}

// Evaluates script text in the current document as the host's top level does.
bool evaluate(const std::string& text, bool echoResult) {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  KvLispEnv* env = doc && doc->lispEnv() ? doc->lispEnv() : KvLispEnv::current();
  std::string printed;
  kvedLispWillStart(text.c_str());
  bool ok = env->evaluate(text.c_str(), &printed);
  kvedLispEnded(!ok);
  if (ok && echoResult && !printed.empty()) kvutPrintf("%s\n", printed.c_str());
  kvDocManagerPtr()->runPendingStrings();
  return ok;
}

bool loadScript(const std::string& path) {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  KvLispEnv* env = doc && doc->lispEnv() ? doc->lispEnv() : KvLispEnv::current();
  kvedLispWillStart(path.c_str());
  bool ok = env->load(path.c_str());
  kvedLispEnded(!ok);
  kvDocManagerPtr()->runPendingStrings();
  return ok;
}

// How the command line ended: QUIT (typed, or the command run) or the end of the input.
enum class LoopEnd { Quit, EndOfInput };

// The command line: expressions (to their closing parenthesis) and commands with answers.
// Ctrl-C drops what was typed and waits for the next command, as Escape does. terminal: the
// lines are typed at a terminal (with a prompt), else they are a script's (a piped input).
// *allOk false when an expression failed, or a script function run as a command (which fails as
// its call as an expression would).
LoopEnd commandLoop(bool terminal, bool* allOk) {
  std::string line, pending;
  LoopEnd end = LoopEnd::EndOfInput;
  for (;;) {
    if (terminal) kvhostWrite(pending.empty() ? "\nCommand: " : "(_> ");
    int st = kvedReadTypedLine(&line);
    if (st == RTCAN) {
      pending.clear();
      kvhostWrite("*Cancel*\n");
      continue;
    }
    if (st != RTNORM) break;
    if (kvedQuitRequested()) {
      end = LoopEnd::Quit;
      break;
    }
    if (pending.empty()) {
      size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      std::string word = line.substr(first);
      if (word == "quit" || word == "QUIT" || word == "exit" || word == "EXIT") {
        end = LoopEnd::Quit;
        break;
      }
      if (word[0] != '(') {
        bool failed = false;
        kvedRunInputLine((word + "\n").c_str(), terminal, &failed);
        if (failed) *allOk = false;
        if (kvedQuitRequested()) {
          end = LoopEnd::Quit;
          break;
        }
        continue;
      }
    }
    pending += line + "\n";
    // An expression, a string or a block comment still open waits for the next line.
    if (kvlispScanText(pending, false).open) continue;
    *allOk = evaluate(pending, true) && *allOk;
    pending.clear();
    if (kvedQuitRequested()) {
      end = LoopEnd::Quit;
      break;
    }
  }
  if (!pending.empty()) *allOk = evaluate(pending, true) && *allOk;
  if (terminal) kvhostWrite("\n");
  return end;
}

std::string drawingName(KvApDocument* doc) { return doc->isTitled() ? doc->fileName() : doc->docTitle(); }

// The drawings whose changes the end of the run would drop: those with changes, but the current
// one unless asked for (it is the run's own: saved by -o, or left unsaved on purpose).
std::vector<KvApDocument*> unsavedDrawings(bool withCurrent) {
  KvApDocManager* dm = kvDocManagerPtr();
  std::vector<KvApDocument*> out;
  for (KvApDocument* d : dm->documents())
    if (kvedHasUnsavedChanges(d) && (withCurrent || d != dm->curDocument())) out.push_back(d);
  return out;
}

// Names each drawing whose changes are dropped; false when there was one.
bool reportUnsaved(bool withCurrent) {
  std::vector<KvApDocument*> lost = unsavedDrawings(withCurrent);
  for (KvApDocument* d : lost)
    std::fprintf(stderr, "korv: the changes of the drawing %s were not saved\n", drawingName(d).c_str());
  return lost.empty();
}

// The end of piped commands: each drawing whose changes are dropped is named, the current one
// too; false when one was dropped that the run did not mean to drop: another than the current
// one, or one whose save was asked for and did not happen.
bool reportUnsavedAtEnd() {
  bool meant = true;
  KvApDocument* current = kvDocManagerPtr()->curDocument();
  for (KvApDocument* d : unsavedDrawings(true)) {
    std::fprintf(stderr, "korv: the changes of the drawing %s were not saved%s\n", drawingName(d).c_str(),
                 d->saveMissed() ? " (its save did not happen)" : "");
    if (d != current || d->saveMissed()) meant = false;
  }
  return meant;
}

// Each drawing with changes that the run would drop is asked for (at the terminal, or from the
// next lines of piped commands), but spared (the current one, which -o saves next): saved, its
// changes dropped, or the run goes back to the prompt (false).
bool askForUnsaved(const KvApDocument* spared = nullptr) {
  for (KvApDocument* d : unsavedDrawings(true)) {
    if (d == spared) continue;
    kvDocManagerPtr()->activateDocument(d);
    if (kvedAskToSaveChanges(d) != RTNORM) {
      kvedClearQuitRequest();
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int p = parse(argc, argv, &o);
  if (p == 1) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (p == 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // A save that meets the file-size limit fails as any write that fails does (the drawing
  // stays, the temporary file goes), instead of ending the program.
  ::signal(SIGXFSZ, SIG_IGN);

  // A file that cannot be written is refused now, not after the work of the run.
  if (!o.output.empty()) {
    std::string why;
    if (!kvedCanSaveDrawingTo(o.output, &why)) {
      std::fprintf(stderr, "korv: cannot save the drawing to %s: %s\n", o.output.c_str(), why.c_str());
      return 1;
    }
  }

  int status = 0;
  KvApDocManager* dm = kvDocManagerPtr();
  // The modules start before the drawing opens, as the host starts its applications: objects of
  // their classes in the drawing are read as what they are, not as proxies.
  std::vector<std::string> modules = o.modules;
  if (modules.empty() && !o.noModules && kvrxDynamicLinker()->isModuleLoaded("korvm") == false) {
    // The bridge module and the main module, when they were built beside the host's libraries.
    // The bridge goes first: the main module links it and uses its neutral splines.
    std::string folder = kvrxDynamicLinker()->moduleFolder();
    if (::access((folder + "/korvm.kvx").c_str(), F_OK) == 0) {
      if (::access((folder + "/mv_korv.kvx").c_str(), F_OK) == 0) modules.push_back("mv_korv");
      modules.push_back("korvm");
    }
  }
  for (const std::string& m : modules) {
    if (!kvrxDynamicLinker()->loadModule(m.c_str(), true)) {
      std::fprintf(stderr, "korv: cannot load module %s\n", m.c_str());
      status = 1;
    }
  }
  // A template makes the first drawing as the host's NEW does, noted in the fixed profile.
  KvApDocument* doc = !o.templ.empty()     ? kvedNewDrawing(o.templ.c_str(), "Template")
                      : o.drawing.empty() ? dm->newDocument()
                                          : dm->openDocument(o.drawing.c_str());
  if (!doc) {
    if (!o.templ.empty()) std::fprintf(stderr, "korv: cannot make a drawing from the template %s\n", o.templ.c_str());
    kvrxDynamicLinker()->unloadAll(true);
    return 1;
  }

  // The picture of the drawing as the run left it.
  auto plot = [&] {
    if (o.plot.file.empty()) return true;
    KvEdPlotResult result;
    std::string why;
    if (kvedPlot(o.plot, &result, &why) == RTNORM) return true;
    std::fprintf(stderr, "korv: no picture made: %s\n", why.c_str());
    return false;
  };
  auto saveOutput = [&] {
    KvApDocument* cur = dm->curDocument();
    return o.output.empty() || !cur || dm->saveDocument(cur, o.output.c_str()) == RTNORM;
  };
  if (!o.steps.empty()) {
    for (const Step& s : o.steps) {
      bool ok = s.file ? loadScript(s.text) : evaluate(s.text, true);
      if (!ok) {
        // The host's own message went to the command line; the run goes on.
        std::fprintf(stderr, "korv: %s %s failed\n", s.file ? "script" : "expression", s.text.c_str());
        status = 1;
      }
      if (kvedQuitRequested()) break;
    }
    if (!plot()) status = 1;
    if (!saveOutput()) status = 1;
    if (!reportUnsaved(false)) status = 1;
  } else if (::isatty(STDIN_FILENO) == 0) {
    // Commands piped in: a prompt with nothing queued reads the next line, as script files do;
    // so does QUIT's question about a drawing's changes (Cancel goes on with the commands).
    kvedInputSetTerminal(2);
    bool allOk = true;
    while (commandLoop(false, &allOk) == LoopEnd::Quit &&
           !askForUnsaved(o.output.empty() ? nullptr : dm->curDocument())) {
    }
    if (!allOk) {
      std::fprintf(stderr, "korv: an expression or a script command failed\n");
      status = 1;
    }
    if (!plot()) status = 1;
    if (!saveOutput()) status = 1;
    if (!reportUnsavedAtEnd()) status = 1;
  } else {
    // At the terminal what fails is the user's to see and mend; the run fails when it loses
    // work.
    kvedCatchBreakKeys();
    bool failedBefore = false;
    for (;;) {
      bool allOk = true;
      commandLoop(true, &allOk);
      if (!failedBefore && !plot()) status = 1;
      if (!saveOutput()) {
        if (failedBefore || kvedTerminalHungUp()) {
          status = 1;
          reportUnsaved(false);
          break;
        }
        // At a terminal the drawing is not lost: the user can save it elsewhere first.
        failedBefore = true;
        kvutPrintf("\nThe drawing was not saved to %s. Save it with SAVEAS, or end again to try once "
                   "more and leave.\n", o.output.c_str());
        continue;
      }
      if (kvedTerminalHungUp()) {
        if (!reportUnsaved(true)) status = 1;
        break;
      }
      if (askForUnsaved()) break;
      // Cancelled: back to the prompt.
    }
  }

  // The host ends: modules hear quit, then lose their drawings and are unloaded.
  kvrxDynamicLinker()->sendToAll(kKvRxQuit, nullptr);
  kvrxDynamicLinker()->unloadAll(true);
  kvdbProcessEnding();
  dm->closeAll();
  return status;
}
