// MvResBuf: the holder of one result-buffer chain that the block functions hand around; it
// releases the chain when it goes (also through a pointer to a derived holder).
#pragma once

#include "korvane/db/resbuf.h"

class MvResBuf {
 public:
  explicit MvResBuf(resbuf* held = nullptr) : chain(held) {}
  virtual ~MvResBuf();
  MvResBuf(const MvResBuf&) = delete;
  MvResBuf& operator=(const MvResBuf&) = delete;

  KvRbChain chain;
};
