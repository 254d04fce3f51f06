// The drawing the benchmarks of the main module work in: a new current document with the
// module's components started, as at its start-up. Input comes from no terminal.
#pragma once

#include <cstdlib>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/base/module_callback.h"

inline void benchStartDocument() {
  kvedInputSetTerminal(0);
  if (!kvDocManagerPtr()->newDocument()) std::abort();
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);
}
