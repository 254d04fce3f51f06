// The script functions of the block files: mvlblkeq and mvlattchk1.
#include <strings.h>

#include <memory>

#include "korvane/db/resbuf.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/block_files.h"
#include "mavren/mvl_heap.h"

namespace {

// (mvlblkeq (("FNAME" designation) ["DIALOG" n]))
int lispBlkeq() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  const char* designation = nullptr;
  int16_t dialog = 0;
  // DIALOG may be left out; dialog then keeps its 0 and mvl_blkeq may not open the correction
  // dialog.
  const short s = mvl_init_getassocargs(&failKey, &arg, "FNAME", RTSTR, &designation, "DIALOG", RTSHORT + kArgOptional,
                                        &dialog, nullptr);
  if (s != 1 && s != 2) return mvl_returnrscan();
  mvl_blkeq_req r{designation, nullptr, dialog, 0};
  const int done = mvl_blkeq(&r);
  // Owns the text before done is tested, so that each return below frees it, the failure return
  // included.
  std::unique_ptr<char, void* (*)(void*)> result(r.result, &mvl_free);
  if (!done) return mvl_returnrscan();
  // With designation "DOOR=d1", status 1 and result "DOOR" the list is (("FNAME" "DOOR=d1")
  // ("BLNAME" "DOOR") ("VALID" 1)); a status other than 1 or 2 leaves BLNAME out.
  KvRbChain list(r.status == 1 || r.status == 2
                     ? kvutBuildList(RTLB, RTSTR, "FNAME", RTSTR, designation, RTLE, RTLB, RTSTR, "BLNAME", RTSTR,
                                     r.result ? r.result : "", RTLE, RTLB, RTSTR, "VALID", RTSHORT,
                                     static_cast<int>(r.status), RTLE, RTNONE)
                     : kvutBuildList(RTLB, RTSTR, "FNAME", RTSTR, designation, RTLE, RTLB, RTSTR, "VALID", RTSHORT,
                                     static_cast<int>(r.status), RTLE, RTNONE));
  if (!list) return mvl_returnrscan();
  // While a script-driven dialog runs, no result is set.
  if (mvl_returnrscan() == 0) return 0;
  if (mvl_retlist(list.get()) != RTNORM) return mvl_returnrscan();
  return mvl_returnrsrslt();
}

// (mvlattchk1 path name [(("ISLOWER" value))])
int lispAttchk1() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  int position = 0;
  const char *path = nullptr, *name = nullptr;
  // The option loop depends on arg standing behind the name after this call.
  const short s = mvl_init_getargs(&position, &arg, RTSTR, &path, RTSTR, &name, kArgRest);
  // Stays 0 without the option. The loop walks the nodes flat, list marks included, so the last
  // ISLOWER wins; ("ISLOWER" 0) gives 1, while ("ISLOWER") gives 0 because the closing mark
  // follows directly.
  int16_t lower = 0;
  if (s != 1) return mvl_answer_nil();
  // The options: ("ISLOWER" value), any value but nil setting it.
  for (const resbuf* rb = arg; rb; rb = rb->next)
    if (rb->restype == RTSTR && rb->resval.str && strcasecmp(rb->resval.str, "ISLOWER") == 0)
      lower = rb->next && rb->next->restype != RTNIL && rb->next->restype != RTLE ? 1 : 0;
  // With force 0 a block the drawing already has is not loaded again.
  mvl_attchk_req r{path, name, lower, nullptr, 0, 0};
  return mvl_attchk1(&r) == 1 ? mvl_answer_t() : mvl_answer_nil();
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlblkeq", MVL_CMD_LISPFUNC, mvl_guarded<lispBlkeq>},
    {"mvlattchk1", MVL_CMD_LISPFUNC, mvl_guarded<lispAttchk1>},
};
// The initializer registers the table while static objects are set up; kFunctions has to stand
// above it to be initialized first.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
