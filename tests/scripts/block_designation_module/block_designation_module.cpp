// A test module that hands the main module's plain functions for block designations, blocks
// put into the table, blocks inserted through the host's commands and nested row blocks to
// scripts, so that a script run drives them as the product's callers do:
//   (tbs-resolve designation [alternative])   (status uniform resolved name has-eq from-eq file),
//                                             or (status uniform) when the status is not 1
//   (tbs-to-tab designation attach)           the status of mvl_block_to_tab
//   (tbs-cmd-insert designation echo attach)  the status of mvl_blk_cmd_insert
//   (tbs-nested-point ename container path)   the point, or 0
// A designation of nil stands for a null text; echo and attach are integers.
#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvm/blocks/block_files.h"
#include "mavren/mvl_heap.h"

namespace {

const char* textArg(const resbuf* rb) { return rb && rb->restype == RTSTR ? rb->resval.str : nullptr; }

bool intArg(const resbuf* rb, int& value) {
  if (!rb || (rb->restype != RTSHORT && rb->restype != RTLONG)) return false;
  value = rb->restype == RTSHORT ? rb->resval.i16 : rb->resval.i32;
  return true;
}

int resolve() {
  const resbuf* a = kvedGetArgs();
  if (!a || (a->restype != RTSTR && a->restype != RTNIL)) return RSERR;
  const char* alternative = textArg(a->next);
  int16_t uniform = 0, hasEq = 0;
  char *resolved = nullptr, *name = nullptr, *fromEq = nullptr;
  char file[512] = "";
  const int st = mvl_blk_spec(textArg(a), alternative, &uniform, &resolved, &name, &hasEq, &fromEq, file);
  KvRbChain list(st == 1 ? kvutBuildList(RTSHORT, st, RTSHORT, static_cast<int>(uniform), RTSTR, resolved, RTSTR, name,
                                         RTSHORT, static_cast<int>(hasEq), RTSTR, fromEq, RTSTR, file, RTNONE)
                         : kvutBuildList(RTSHORT, st, RTSHORT, static_cast<int>(uniform), RTNONE));
  for (char* text : {resolved, name, fromEq}) mvl_free(text);
  kvedRetList(list.get());
  return RSRSLT;
}

int toTab() {
  const resbuf* a = kvedGetArgs();
  int attach = 0;
  if (!textArg(a) || !intArg(a->next, attach)) return RSERR;
  kvedRetInt(mvl_block_to_tab(a->resval.str, attach));
  return RSRSLT;
}

int cmdInsert() {
  const resbuf* a = kvedGetArgs();
  int echo = 0, attach = 0;
  if (!textArg(a) || !intArg(a->next, echo) || !intArg(a->next->next, attach)) return RSERR;
  kvedRetInt(mvl_blk_cmd_insert(a->resval.str, echo, attach));
  return RSRSLT;
}

int nestedPoint() {
  const resbuf* a = kvedGetArgs();
  if (!a || a->restype != RTENAME || !textArg(a->next) || !textArg(a->next->next)) return RSERR;
  KvDbObjectId id;
  double point[3] = {0, 0, 0};
  if (kvdbGetObjectId(id, a->resval.name) != Kv::eOk ||
      mvl_blk_nested_insert_point(id, point, a->next->resval.str, a->next->next->resval.str) != 1) {
    kvedRetInt(0);
    return RSRSLT;
  }
  kvedRetPoint(point);
  return RSRSLT;
}

}  // namespace

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  switch (msg) {
    case kKvRxInitApp:
      kvrxUnlockApplication(pkt);
      kvrxRegisterAppMDIAware(pkt);
      return kKvRxRetOK;
    case kKvRxLoadDwg: {
      struct Function {
        const char* name;
        int (*handler)();
      } functions[] = {{"tbs-resolve", &resolve}, {"tbs-to-tab", &toTab}, {"tbs-cmd-insert", &cmdInsert},
                       {"tbs-nested-point", &nestedPoint}};
      for (int code = 0; code < 4; ++code)
        if (kvedDefun(functions[code].name, code) == RTNORM) kvedRegFunc(functions[code].handler, code);
      return kKvRxRetOK;
    }
    default:
      return kKvRxRetOK;
  }
}
