// Small helpers for tests over result-buffer chains.
#pragma once

#include <memory>
#include <vector>

#include "korvane/db/resbuf.h"

// Owns a chain for the duration of a test.
struct ChainDeleter {
  void operator()(resbuf* rb) const { kvutRelRb(rb); }
};
using Chain = std::unique_ptr<resbuf, ChainDeleter>;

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
