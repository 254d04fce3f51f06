// ZOOM Extents in a drawing from elsewhere: the drawing of --mixed entities (100,000) of mixed
// kinds as ezdxf writes it (bench_ezdxf.h, a tenth of them splines), opened as a user opens it,
// then ZOOM E twice, beside the reader's parse of the same file into a drawing
// (kvdxfReadFile). The first ZOOM E measures every entity once (a spline exactly only where its
// control points reach past the rest), the second finds the extents kept. Aims: the second
// within 1% of the first, the first within 3 times the parse. Processor time, the median of
// --runs runs (5), each a parse, an open and the two zooms in turn.
//
//   zoom_extents_bench [--mixed N] [--runs R]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_ezdxf.h"
#include "bench_process.h"
#include "bench_timing.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

// One ZOOM E in the current drawing: processor seconds.
[[gnu::noinline]] double timedZoom(KvLispEnv* env) {
  std::string printed;
  const double t0 = processSeconds();
  const bool ok = env->evaluate("(command \"_.ZOOM\" \"_E\")", &printed);
  const double spent = processSeconds() - t0;
  if (!ok) {
    std::fprintf(stderr, "ZOOM E failed\n");
    std::exit(1);
  }
  return spent;
}

}  // namespace

int main(int argc, char** argv) {
  long n = 100000;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--mixed") && i + 1 < argc) n = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: zoom_extents_bench [--mixed N] [--runs R]\n");
      return 2;
    }
  }
  kvedInputSetTerminal(0);
  const EzdxfMixedDrawing drawing("zoom", n);
  const std::string& path = drawing.path();
  if (path.empty()) {
    std::printf("ZOOM Extents: no drawing (ezdxf is not installed or failed)\n");
    return 0;
  }
  std::printf("ZOOM Extents in a drawing of %ld entities of mixed kinds (ezdxf's), processor time, the median of %d\n",
              n, runs);
  std::vector<double> parse, first, second;
  for (int r = 0; r < runs; ++r) {
    {
      std::string error;
      const double t0 = processSeconds();
      std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(path, error);
      parse.push_back(processSeconds() - t0);
      if (!db) {
        std::fprintf(stderr, "the drawing was not read: %s\n", error.c_str());
        return 1;
      }
    }
    KvApDocument* doc = kvDocManagerPtr()->openDocument(path.c_str());
    if (!doc) {
      std::fprintf(stderr, "the drawing was not opened\n");
      return 1;
    }
    KvHostOutputCapture quiet;
    first.push_back(timedZoom(doc->lispEnv()));
    second.push_back(timedZoom(doc->lispEnv()));
    kvDocManagerPtr()->closeDocument(doc);
  }
  const double p = median(parse), a = median(first), b = median(second);
  std::printf("  the reader's parse %.3f s, the first ZOOM E %.3f s, the second %.5f s\n", p, a, b);
  std::printf("  the second beside the first: %.2f%% (aim 1%%: %s)\n", 100 * b / a, b <= 0.01 * a ? "met" : "not met");
  std::printf("  the first beside the parse: %.2fx (aim 3x: %s)\n", a / p, a <= 3 * p ? "met" : "not met");
  return 0;
}
