// Script functions of the external references: mvlxrefnam, mvlxrlay and mvlxrefadd.
#include "korvm/app/command_descriptor.h"
#include "korvm/base/getargs.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/base/xref.h"
#include "mavren/mvl_heap.h"

namespace {

// (("LAY" text) ("ENT" name) ("XREF" text) ("XREFLIS" list)), all optional: the reference name
// or nil.
int mvlxrefnam() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlXrefNameRequest request;
  char *layer = nullptr, *xref = nullptr;
  resbuf* entry = nullptr;
  short st = mvl_init_getassocargs(&failKey, &arg, "LAY", RTSTR + kArgOptional, &layer, "ENT", RTENAME + kArgOptional,
                                   request.entity, "XREF", RTSTR + kArgOptional, &xref, "XREFLIS", kKeyOptListOrNil,
                                   &entry, nullptr);
  KvRbChain entryList(entry);
  if (st != 1 && st != 2 && st != 3) return mvl_returnrserr();
  // The block entry comes as a list: its elements are the record's groups.
  if (entryList && entryList->restype == RTLB && !mvl_unparen_value(entryList)) return mvl_returnrserr();
  request.layer = layer;
  request.xref = xref;
  request.blockEntry = entryList && entryList->restype != RTNIL ? entryList.get() : nullptr;
  if (mvl_xrefnam(&request) != 1) return mvl_returnrserr();
  if (!request.name) return mvl_answer_nil();
  int set = mvl_retstr(request.name);
  mvl_free(request.name);
  return mvl_answer(set);
}

// (mvlxrlay name): the name without its reference prefix.
int mvlxrlay() {
  mvl_set_mvl_trace(1);
  resbuf* cursor = mvl_getargs();
  int pos = 0;
  char* name = nullptr;
  if (mvl_init_getargs(&pos, &cursor, RTSTR, &name, kArgEnd) != 1) return mvl_returnrsrslt();
  char* local = mvl_xrlay(name);
  if (!local) return mvl_returnrserr();
  int set = mvl_retstr(local);
  mvl_free(local);
  return mvl_answer(set);
}

// (mvlxrefadd [set]): the picked entities, copies out of references, into the set (a new set
// when none is given, which is the result).
int mvlxrefadd() {
  mvl_set_mvl_trace(1);
  resbuf* cursor = mvl_getargs();
  int pos = 0;
  kds_name ss = {0, 0};
  short st = mvl_init_getargs(&pos, &cursor, RTPICKS + kArgOptionalOrNil, ss, kArgEnd);
  if (st != 1 && st != -1) return mvl_returnrserr();
  const bool given = ss[0] != 0 || ss[1] != 0;
  if (mvl_xrefadd(ss) != 1) {
    if (!given && (ss[0] || ss[1]))
      if (auto ssfree = mvl_neighbour_services().ssfree) ssfree(ss);
    return mvl_returnrserr();
  }
  if (given) return mvl_answer(mvl_retvoid());
  return mvl_answer(mvl_retname(ss, RTPICKS));
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlxrefnam", MVL_CMD_LISPFUNC, mvl_guarded<mvlxrefnam>},
    {"mvlxrlay", MVL_CMD_LISPFUNC, mvl_guarded<mvlxrlay>},
    {"mvlxrefadd", MVL_CMD_LISPFUNC, mvl_guarded<mvlxrefadd>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
