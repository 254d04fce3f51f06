// The script function of the attribute exchange: mvlalexchg.
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/attributes.h"

namespace {

// (mvlalexchg (("ENAME" e) ("ELIST" list) ("ATTRI" attributes) ("CHECK" n) ("EXTLST" n) ("DEL_EED" n)))
// T when the exchange succeeded and some attribute received a value, else nil.
int lispAlExchg() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  // Starting from the template sets the record's size and leaves the reference name zero when
  // ENAME is not given.
  mvl_alexchg_req r = *mvl_alexchg_template();
  KvRbChain elist, attri;
  // These stand when their keys are omitted; they are 16 bits wide to match RTSHORT and are
  // widened when copied into the request.
  int16_t check = 1, extlst = 0, delEed = 0;
  const char* failKey = nullptr;
  const short parsed = mvl_init_getassocargs(&failKey, &arg, "ENAME", RTENAME + kArgOptionalOrNil, r.ename, "ELIST",
                                             kKeyOptListOrNil, elist.out(), "ATTRI", kKeyOptListOrNil, attri.out(),
                                             "CHECK", RTSHORT + kArgOptional, &check, "EXTLST", RTSHORT + kArgOptional,
                                             &extlst, "DEL_EED", RTSHORT + kArgOptional, &delEed, nullptr);
  if (parsed != 1 && parsed != 2) return mvl_answer_nil();
  if (elist) {
    if (!mvl_unparen_value(elist)) return mvl_answer_nil();
    elist.reset(mvl_unwrap_group_lists(elist.release()));
  }
  mvl_al_att* atts = nullptr;
  // A missing or nil ATTRI is no error: the exchange then runs with a null value list.
  if (attri && attri->restype != RTNIL) {
    resbuf* cursor = attri.get();
    if (!mvl_att_lisp_c(&atts, &cursor)) {
      // Entries built before the failure are freed here; an empty list is fine too.
      mvl_al_att_free(&atts);
      return mvl_answer_nil();
    }
  }
  // The request only borrows both lists: the chain keeps the entity list, and the values are freed
  // by hand after the call.
  r.elist = elist.get();
  r.atts = atts;
  r.check = check;
  r.extlst = extlst;
  r.del_eed = delEed;
  int16_t changed = 0;
  const int done = mvl_alexchg(&r, &changed);
  mvl_al_att_free(&atts);
  // Success alone is not enough: a reference without attributes, or values of only "-", gives done
  // 1 but changed 0, hence nil.
  return done && changed ? mvl_answer_t() : mvl_answer_nil();
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlalexchg", MVL_CMD_LISPFUNC, mvl_guarded<lispAlExchg>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
