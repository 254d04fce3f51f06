// Entity lists read without a result-buffer chain: kvdbEntMod of a list the caller holds in its
// own form (the script interpreter's values).
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

class KvDbDatabase;
class KvDbDxfFiler;

// An entity list kvdbEntModFrom reads without a chain (a script's values): the name of its -1
// group and the text of its 0 group (the first of each before the extended data; null when
// absent), a filer presenting its groups as the chain's filer does (from the first group each
// time it is asked), and its extended data as a chain (the -3 group and what follows; null
// when none).
class KvDbListSource {
 public:
  virtual const int64_t* name() const = 0;
  virtual const char* type() const = 0;
  virtual KvDbDxfFiler& groups(KvDbDatabase* db) = 0;
  virtual const resbuf* xdata() const = 0;

 protected:
  ~KvDbListSource() = default;
};
// kvdbEntMod of a list held otherwise: the same checks, answers and ERRNO.
int kvdbEntModFrom(KvDbListSource& list);
