// The title-block module's service that the host's service dictionary holds under
// "KvNvTitleService": it hands out iterators over the title blocks of the current drawing.
// The revision lists find the list of each title block through it. The module numbers the
// operations; each function below says which number it is.
#pragma once

#include "korvane/db/kvdb.h"
#include "korvane/rx/kvrx.h"

#define KVNV_TITLE_SERVICE_NAME "KvNvTitleService"

// Walks the title blocks of the current space. Mode 0 visits every title block; mode 1 is the
// mode the revision lists' space iterator uses while it looks for the first place with a list
// (the module may visit the same blocks; what else a mode means is the module's).
class KvNvTitleIterator {
 public:
  // Operation 0: deletes the iterator (made by the module, so freed by it).
  virtual void release() = 0;
  // Operation 1: sets the walk mode; answers the previous one.
  virtual int setMode(int mode) = 0;
  // Operation 2: moves to the next title block.
  virtual void step() = 0;
  // Operation 3: true when no title block is left.
  virtual bool done() const = 0;
  // Operation 4: back to the first title block.
  virtual void start() = 0;
  // Operation 5: the current title block's object id; Kv::eOk, or a non-zero status when done.
  virtual Kv::ErrorStatus titleId(KvDbObjectId& id) const = 0;

 protected:
  virtual ~KvNvTitleIterator() = default;
};

class KvNvTitleService : public KvRxService {
 public:
  KVRX_DECLARE_MEMBERS(KvNvTitleService);
  // Operation 12: a new iterator over the title blocks of the current drawing, standing on the
  // first (the caller releases it); null when the module has none to give.
  virtual KvNvTitleIterator* newTitleIterator() = 0;
};
