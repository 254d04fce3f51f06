// The script faces of the block-to-entity conversion: mvlb2e, mvlblocktrans, mvlb2etrafomat and
// mvlb2etrans2ucs.
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/block_entities.h"

namespace {

bool parsed(short status) { return status == 1 || status == 2 || status == 3; }

// A list value taken out of one pair of extra parentheses; false when it is malformed.
bool unwrapped(KvRbChain& value) {
  if (!value) return true;
  // A value given as one list (the usual form) is the list's contents; given in a further pair
  // of parentheses it is unwrapped once more.
  if (!mvl_unparen_value(value)) return false;
  if (value && value->restype == RTLB && !mvl_next_element(value.get()) && !mvl_unparen_value(value)) return false;
  return true;
}

// An entity list given as a script value: its dotted pairs as groups.
bool entityListOf(KvRbChain& value) {
  if (!unwrapped(value)) return false;
  if (value) value.reset(mvl_unwrap_group_lists(value.release()));
  return true;
}

// (mvlb2e (("ELE" e) ("BL" (e ...)) ("BENT" list) ("INV" 0/1) ("LAY" 0/1)))
int lispB2e() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  mvl_b2e_req r{};
  KvRbChain path, blockEntity;
  if (!parsed(mvl_init_getassocargs(&failKey, &arg, "ELE", RTENAME, r.ename, "BL", kKeyOptListOrNil, path.out(), "BENT",
                                    kKeyOptListOrNil, blockEntity.out(), "INV", RTSHORT + kArgOptional, &r.inverse,
                                    "LAY", RTSHORT + kArgOptional, &r.layer, nullptr)) ||
      !unwrapped(path) || !entityListOf(blockEntity))
    return mvl_answer_nil();
  r.path = path.get();
  r.blockEntity = blockEntity.get();
  if (!mvl_b2e(&r) || !r.result) return mvl_answer_nil();
  KvRbChain result(r.result);
  return mvl_answer_list(result);
}

// (mvlblocktrans (("POINT" p) ("INSLIST" (e ...)) ("BLOCKENT" list) ("INVERS" 0/1)))
int lispBlockTrans() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  mvl_blocktrans_req r{};
  KvRbChain path, blockEntity;
  if (!parsed(mvl_init_getassocargs(&failKey, &arg, "POINT", RT3DPOINT, r.point, "INSLIST", kKeyList, path.out(),
                                    "BLOCKENT", kKeyOptListOrNil, blockEntity.out(), "INVERS", RTSHORT + kArgOptional,
                                    &r.inverse, nullptr)) ||
      !unwrapped(path) || !entityListOf(blockEntity))
    return mvl_answer_nil();
  r.path = path.get();
  r.blockEntity = blockEntity.get();
  if (!mvl_blocktrans(&r)) return mvl_answer_nil();
  return mvl_answer(mvl_retpoint(r.point));
}

// (mvlb2etrafomat (("BLOCKLIST" (e ...)) ("BLOCKENT" list) ("INVERS" 0/1)))
int lispTrafoMat() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  mvl_b2e_matreq r{};
  KvRbChain path, blockEntity;
  if (arg) {
    const char* failKey = nullptr;
    if (!parsed(mvl_init_getassocargs(&failKey, &arg, "BLOCKLIST", kKeyOptListOrNil, path.out(), "BLOCKENT",
                                      kKeyOptListOrNil, blockEntity.out(), "INVERS", RTSHORT + kArgOptional, &r.inverse,
                                      nullptr)) ||
        !unwrapped(path) || !entityListOf(blockEntity)) {
      mvl_retnil();
      return mvl_returnrserr();
    }
  }
  r.path = path.get();
  r.blockEntity = blockEntity.get();
  resbuf* rows = nullptr;
  if (!mvl_b2e_trafomatbest(&r) || !mvl_matrix2resbuf(r.matrix, &rows)) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  // The rows are the result's elements.
  mvl_unwrap_list(&rows);
  KvRbChain result(rows);
  return mvl_answer_list(result);
}

// (mvlb2etrans2ucs ename)
int lispTrans2Ucs() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  int position = 0;
  kds_name insert = {0, 0};
  if (mvl_init_getargs(&position, &arg, RTENAME, insert, kArgEnd) != 1) {
    kvutPrintf("\nWrong argument type: call (mvlb2etrans2ucs <ins-ename>)");
    return mvl_returnrserr();
  }
  int code = 0;
  mvl_b2etrans2ucs(insert, &code);
  return mvl_answer(mvl_retvoid());
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlb2e", MVL_CMD_LISPFUNC, mvl_guarded<lispB2e>},
    {"mvlblocktrans", MVL_CMD_LISPFUNC, mvl_guarded<lispBlockTrans>},
    {"mvlb2etrafomat", MVL_CMD_LISPFUNC, mvl_guarded<lispTrafoMat>},
    {"mvlb2etrans2ucs", MVL_CMD_LISPFUNC, mvl_guarded<lispTrans2Ucs>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
