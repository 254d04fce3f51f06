// Script functions of the block and attribute helpers.
#include <cstring>

#include "korvm/app/command_descriptor.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"

namespace {

// Script access to mvl_change_blk_entities: LAYNR is required, while INS_NAME and BLOCKNAME are
// optional there. If both are given, the block name decides.
int mvlchange_blk_entities() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlBlockChangeRequest request{{0, 0}, nullptr, nullptr};
  char *block = nullptr, *layer = nullptr;
  short st = mvl_init_getassocargs(&failKey, &arg, "INS_NAME", RTENAME + kArgOptional, request.insert, "BLOCKNAME",
                                   RTSTR + kArgOptional, &block, "LAYNR", RTSTR, &layer, nullptr);
  // Without any argument there is nothing to change.
  if (st == 3 || !arg) return mvl_answer_t();
  if (st != 1 && st != 2) return mvl_returnrserr();
  request.blockName = block;
  request.layerNumber = layer;
  if (mvl_change_blk_entities(&request) != 1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  mvl_rett();
  return mvl_returnrsrslt();
}

// Has three outcomes: T for an entity of the working drawing, nil for one that is erased or
// belongs elsewhere, and an error when the name cannot be resolved or opened.
int mvlele_isInCurrDwg() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  kds_name name = {0, 0};
  if (mvl_init_getassocargs(&failKey, &arg, "ELE", RTENAME, name, nullptr) != 1) return mvl_returnrserr();
  MvlDwgMemberRequest request{nullptr, name, nullptr, 0};
  if (mvl_ele_isInCurrDwg(&request) != 1) return mvl_returnrserr();
  return request.result == 1 ? mvl_answer_t() : mvl_answer_nil();
}

// Answers the value in the shape it came in. A list of two names whose second is foreign returns
// as a list of the first name and a handle text; a single name returns as a single value.
int mvlzi_convert_enames() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  resbuf* raw = nullptr;
  short st = mvl_init_getassocargs(&failKey, &arg, "ENAMELIST", kKeyListOrNil, &raw, nullptr);
  // The chain is taken over before the status is tested, so the error return below releases it as
  // well.
  KvRbChain value(raw);
  if (st != 1 && st != 2) return mvl_returnrserr();
  if (!value || value->restype == RTNIL) return mvl_answer_nil();
  // A list loses its framing for the conversion and gets it back for the answer.
  bool list = value->restype == RTLB;
  if (list && !mvl_unparen_value(value)) return mvl_returnrserr();
  // The head is fetched only now, because removing the framing changes where the chain starts.
  MvlConvertEnamesRequest request{nullptr, value.get()};
  if (mvl_zi_convert_enames(&request) != 1) return mvl_returnrserr();
  if (list) return mvl_answer_list(value);
  return mvl_answer(mvl_retval(value.get()));
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlchange_blk_entities", MVL_CMD_LISPFUNC, mvlchange_blk_entities},
    {"mvlele_isInCurrDwg", MVL_CMD_LISPFUNC, mvlele_isInCurrDwg},
    {"mvlzi_convert_enames", MVL_CMD_LISPFUNC, mvlzi_convert_enames},
};
// The initializer registers the functions while the module's static objects are set up; the
// variable exists only to run that call, and kFunctions has to be defined before it.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
