// The script functions of the block layers: mvlgetblockscale, mvlblk_chlaygrp, mvlattchg and the
// command c:mvlklein.
#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/block_layers.h"
#include "korvm/blocks/text_conversion.h"

namespace {

// (mvlgetblockscale [(("ISSYMBOL" T) ("PT" pt) ("STYLE" s) ("DEF_IN_INCH" T) ("ORIHEIGHT" r) ("COEF" r))])
int lispGetBlockScale() {
  mvl_set_mvl_trace(1);
  mvl_blkscale_req r = *mvl_blkscale_template();
  if (!mvl_blkscale_lisp_c(mvl_getargs(), &r)) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  if (mvl_getblockscale(&r) != 1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  return mvl_answer(mvl_retreal(r.scale));
}

// (mvlblk_chlaygrp (("ENAME" e) ("LAYGRP" g) ("SUBBLOCKS" T) ("LAYER0" T)))
int lispChangeLayerGroup() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  mvl_chlaygrp_req r{};
  const char* failKey = nullptr;
  const short s =
      mvl_init_getassocargs(&failKey, &arg, "ENAME", RTENAME, r.ename, "LAYGRP", RTSTR, &r.laygrp, "SUBBLOCKS",
                            kKeyOptFlag, &r.subblocks, "LAYER0", kKeyOptFlag, &r.layer0, nullptr);
  if ((s != 1 && s != 2) || mvl_blk_chlaygrp(&r) != 1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  return mvl_answer_t();
}

// (mvlattchg entity-list code)
int lispAttchg() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  // The entity list comes as its groups (the calling convention unwraps a list that starts with
  // a group code), or bracketed; the code follows it.
  resbuf* first = arg && arg->restype == RTLB ? arg->next : arg;
  resbuf* end = first;
  int depth = 0;
  for (; end; end = end->next) {
    if (end->restype == RTLB) ++depth;
    else if ((end->restype == RTLE || end->restype == RTDOTE) && depth > 0) --depth;
    else if (depth == 0 && (end->restype >= RTNONE || end->restype == RTLE)) break;
  }
  resbuf* rest = end && end->restype == RTLE && first != arg ? end->next : end;
  int position = 0;
  int16_t code = 0;
  if (!first || first == end || mvl_init_getargs(&position, &rest, RTSHORT, &code, kArgEnd) != 1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  KvRbChain entity(mvl_copylist(first, end));
  if (!entity || mvl_attchg(entity.get(), code) != 1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  return mvl_answer(mvl_retlist(entity.get()));
}

// c:mvlklein
int lispKlein() {
  if (mvl_blk_klein() == 1) return mvl_answer(mvl_retvoid());
  kvutPrintf("error\n");
  return mvl_returnrserr();
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlgetblockscale", MVL_CMD_LISPFUNC, mvl_guarded<lispGetBlockScale>},
    {"mvlblk_chlaygrp", MVL_CMD_LISPFUNC, mvl_guarded<lispChangeLayerGroup>},
    {"mvlattchg", MVL_CMD_LISPFUNC, mvl_guarded<lispAttchg>},
    {"c:mvlklein", MVL_CMD_LISPFUNC, mvl_guarded<lispKlein>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
