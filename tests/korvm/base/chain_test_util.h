// Small helpers for tests over result-buffer chains.
#pragma once

#include <vector>

#include "korvane/db/resbuf.h"

// The type codes of a chain, in order.
inline std::vector<int> codesOf(const resbuf* rb) {
  std::vector<int> out;
  for (; rb; rb = rb->next) out.push_back(rb->restype);
  return out;
}

// The n-th element (from 0).
inline resbuf* nth(resbuf* rb, int n) {
  while (rb && n-- > 0) rb = rb->next;
  return rb;
}
