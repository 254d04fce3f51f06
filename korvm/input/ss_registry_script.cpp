// Script functions of the selection-set registry.
#include "korvm/input/selection_sets.h"

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/getargs.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_stack.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "mavren/mvl_heap.h"

namespace {

// Lets scripts free, change, combine and hold selection sets through functions listed in
// s_ssDescriptors, which is registered during static initialisation. A handler takes its arguments
// from mvl_getargs, calls the selection routine, stores a result with one of the mvl_ret calls and
// ends in mvl_returnrsrslt; those that refuse arguments end in mvl_returnrserr. The handlers are
// independent of one another except that lispSsGetSetI keeps g_heldSet from one call to the next.
int lispSsFree() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  kds_name ss = {0, 0};
  int pos = 0;
  if (!args || mvl_init_getargs(&pos, &args, 5407, ss, kArgEnd) != 1) return mvl_returnrserr();
  // A name of two zero words is not passed on to be freed, so it answers nil instead of an error.
  if ((ss[0] || ss[1]) && mvl_ssfree(ss) != RTNORM) return mvl_returnrserr();
  mvl_retnil();
  return mvl_returnrsrslt();
}

int lispSsSetNodel() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  kds_name ss = {0, 0};
  int pos = 0;
  if (mvl_init_getargs(&pos, &args, RTPICKS, ss, kArgEnd) != 1) return mvl_returnrserr();
  if (mvl_sssetnodel(ss) == 1) mvl_rett(); else mvl_retnil();
  return mvl_returnrsrslt();
}

int lispSsDelAll() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  int16_t mode = 0;
  int pos = 0;
  if (mvl_init_getargs(&pos, &args, RTSHORT, &mode, kArgEnd) != 1) return mvl_returnrserr();
  if (mvl_ssdelall(mode) == 1) mvl_rett(); else mvl_retnil();
  return mvl_returnrsrslt();
}

int lispSsRemove() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  kds_name first, second;
  int pos = 0;
  // first and second have no value until mvl_init_getargs fills them, so its answer must be
  // checked before either is used.
  if (mvl_init_getargs(&pos, &args, RTPICKS, first, RTPICKS, second, kArgEnd) != 1) return mvl_returnrserr();
  mvl_ssremove(first, second);
  mvl_retnil();
  return mvl_returnrsrslt();
}

int lispSsSetFirst() {
  resbuf* args = mvl_getargs();
  kds_name first, second;
  int pos = 0;
  if (mvl_init_getargs(&pos, &args, RTPICKS, first, RTPICKS, second, kArgEnd) != 1) return mvl_returnrserr();
  if (kvedSSSetFirst(first, second) != RTNORM) return mvl_returnrserr();
  mvl_retvoid();
  return mvl_returnrsrslt();
}

// Both kinds keep their two words in resval.name, so a caller can read the name before it knows
// which kind it has. Null answers false.
bool isName(const resbuf* rb) { return rb && (rb->restype == RTENAME || rb->restype == RTPICKS); }

// The set that "mvlssgetseti" holds between calls.
kds_name g_heldSet = {0, 0};

// The name is zeroed after the free because (0, 0) means that nothing is held; a second call then
// frees nothing twice.
void releaseHeldSet() {
  if (g_heldSet[0] || g_heldSet[1]) mvl_ssfree(g_heldSet);
  g_heldSet[0] = g_heldSet[1] = 0;
}

// Holds one set for the product's scripts: a set given becomes the held one; 0 takes the
// pick-first set (entities on locked layers, of other spaces and proxies left out) and keeps
// it, another value does the same with proxies, -1 lets the held set go. Answers the held set.
int lispSsGetSetI() {
  resbuf* args = mvl_getargs();
  // Without an argument, or with nil, the held set stays as it is and is just answered.
  if (args && args->restype != RTNIL) {
    bool integer = args->restype == RTSHORT || args->restype == RTLONG;
    // Any other type also ends up with value 0, so the integer flag is what tells a real 1.5 from
    // a true 0: the real takes the branch with proxies.
    int32_t value = args->restype == RTSHORT ? args->resval.i16 : args->restype == RTLONG ? args->resval.i32 : 0;
    if (args->restype == RTPICKS) {
      // The set it holds already stays held: freeing it first would leave a dead name held.
      if (args->resval.name[0] != g_heldSet[0] || args->resval.name[1] != g_heldSet[1]) {
        releaseHeldSet();
        // From here the registry owns the set: the next release frees it, so a script must not
        // free it as well.
        g_heldSet[0] = args->resval.name[0];
        g_heldSet[1] = args->resval.name[1];
      }
    } else if (integer && value == -1) {
      releaseHeldSet();
    } else {
      // The old set goes before the new one is asked for. If nothing is selected, the held name
      // stays (0, 0) and the script gets nil.
      releaseHeldSet();
      MvlSsgetRequest request;
      request.mode = "_I";
      request.flags = integer && value == 0 ? MVL_SSGET_UNAVAILABLE_LAYERS | MVL_SSGET_CURRENT_SPACE
                                            : MVL_SSGET_UNAVAILABLE_LAYERS | MVL_SSGET_CURRENT_SPACE | MVL_SSGET_PROXIES;
      if (mvl_ssget(&request) == MVL_SSGET_SELECTED) {
        g_heldSet[0] = request.result[0];
        g_heldSet[1] = request.result[1];
        mvl_sssetnodel(g_heldSet);
      }
    }
  }
  // A name that cannot be returned falls through to nil, not to an error.
  if ((g_heldSet[0] || g_heldSet[1]) && mvl_retname(g_heldSet, RTPICKS) == RTNORM) return mvl_returnrsrslt();
  mvl_retnil();
  return mvl_returnrsrslt();
}

// Sorts the arguments into a set, a name and a mode, then makes one mvl_ssadd call. No argument
// gives mode 1; a lone name gives its positive type code, and the resulting set is returned; a set
// with a second name gives the negated code, and the answer is nil. For example, a set and an
// entity give -RTENAME.
int lispSsAdd() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  resbuf* a = args;
  resbuf* b = a ? a->next : nullptr;
  if (b && b->next) return mvl_returnrserr();
  kds_name ss = {0, 0};
  const int64_t* name = nullptr;
  int mode = 0;
  bool returnsSet = false;
  if (!a) {
    mode = 1;
    returnsSet = true;
  } else if (a->restype == RTNIL) {
    mvl_retnil();
    return mvl_returnrsrslt();
  } else if (a->restype == RTPICKS) {
    if (!b) {
      mode = RTPICKS;
      name = a->resval.name;
      returnsSet = true;
    } else if (b->restype == RTNIL) {
      mvl_retnil();
      return mvl_returnrsrslt();
    } else if (isName(b)) {
      ss[0] = a->resval.name[0];
      ss[1] = a->resval.name[1];
      name = b->resval.name;
      // The second name's own type picks the mode: -RTENAME for an entity, -RTPICKS for a set.
      mode = -b->restype;
    } else {
      return mvl_returnrserr();
    }
  } else if (a->restype == RTENAME) {
    // A nil second argument counts as absent after an entity, whereas after a set it ends the call
    // with nil.
    if (!b || b->restype == RTNIL) {
      mode = RTENAME;
      name = a->resval.name;
      returnsSet = true;
    } else if (b->restype == RTPICKS) {
      // The set may come second: entity then set leads to the same call as set then entity.
      ss[0] = b->resval.name[0];
      ss[1] = b->resval.name[1];
      name = a->resval.name;
      mode = -RTENAME;
    } else {
      return mvl_returnrserr();
    }
  } else {
    return mvl_returnrserr();
  }
  if (mvl_ssadd(ss, name, mode) != 1) return mvl_returnrserr();
  if (!returnsSet) {
    mvl_retnil();
    return mvl_returnrsrslt();
  }
  // In the forms that return a set, ss went into mvl_ssadd as (0, 0), so what is returned here is
  // the name that call put there.
  if (mvl_retname(ss, RTPICKS) != RTNORM) return mvl_returnrserr();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor s_ssDescriptors[] = {
    {"mvlssfree", MVL_CMD_LISPFUNC, lispSsFree},
    {"mvlsssetnodel", MVL_CMD_LISPFUNC, lispSsSetNodel},
    {"mvlssdelall", MVL_CMD_LISPFUNC, lispSsDelAll},
    {"mvlssremove", MVL_CMD_LISPFUNC, lispSsRemove},
    {"mvlssadd", MVL_CMD_LISPFUNC, lispSsAdd},
    {"mvlsssetfirst", MVL_CMD_LISPFUNC, lispSsSetFirst},
    {"mvlssgetseti", MVL_CMD_LISPFUNC, lispSsGetSetI},
};

// The initialiser does the registering; the value itself is not read. Without this line the table
// would stay unknown to the command registry.
[[maybe_unused]] const bool s_ssAdded = mvl_cmd_add_statics(s_ssDescriptors);

}  // namespace
