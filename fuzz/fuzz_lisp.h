// The interpreter the script fuzz targets read with: made on the first input and current for the
// whole run, so that every input meets the same reader state.
#pragma once

#include "korvane/lisp/kvlisp.h"
#include "korvane/lisp/lisp_core.h"

inline KvLispEnv* kvFuzzLispEnv() {
  static KvLispEnv* env = [] {
    KvLispEnv* e = KvLispEnv::create();
    KvLispEnv::setCurrent(e);
    return e;
  }();
  return env;
}
