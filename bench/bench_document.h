// The drawing the benchmarks of the main module work in: a new current document with the
// module's components started, as at its start-up. Input comes from no terminal.
#pragma once

#include <cstdlib>
#include <vector>

#include "bench_lines.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/base/module_callback.h"

inline void benchStartDocument() {
  kvedInputSetTerminal(0);
  if (!kvDocManagerPtr()->newDocument()) std::abort();
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);
}

// The number of members of a selection set, -1 when the host does not know the set.
inline int32_t benchSetLength(const kds_name ss) {
  int32_t n = -1;
  kvedSSLength(ss, &n);
  return n;
}
