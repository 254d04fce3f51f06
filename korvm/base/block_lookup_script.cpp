// Script functions of the attribute and block look-ups: mvlal-enti, mvlal-enti2 and mvllisrc.
#include "korvm/base/block_lookup.h"

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_codepage.h"

namespace {

// mvlal-enti and mvlal-enti2: (entity tag), the attribute (definition) of the tag after it.
int findTag(int16_t mode) {
  mvl_set_mvl_trace(1);
  resbuf* cursor = mvl_getargs();
  int pos = 0;
  MvlAlEntiRequest request{{0, 0}, nullptr, mode};
  // mvl_init_getargs is handed a char** for RTSTR, while the request's tag is const char*, so the
  // text arrives in a local first.
  char* tag = nullptr;
  if (mvl_init_getargs(&pos, &cursor, RTENAME, request.entity, RTSTR, &tag, kArgEnd) != 1) return mvl_returnrserr();
  request.tag = tag;
  if (mvl_al_enti(&request) != 1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  // A search that ended without a match also answers 1 but leaves the entity zeroed, so it gives
  // plain nil; only an answer of 0 reports an error.
  if (request.entity[0] == 0 && request.entity[1] == 0) return mvl_answer_nil();
  return mvl_answer(mvl_retname(request.entity, RTENAME));
}

// Mode 1 stops at the first SEQEND, so a start at an INSERT with attributes does not run on into
// later references.
int mvlal_enti() { return findTag(1); }
int mvlal_enti2() { return findTag(0); }

int mvllisrc() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlLisrcRequest request{{0, 0}, nullptr};
  if (mvl_init_getassocargs(&failKey, &arg, "SS", RTPICKS, request.ss, "BLO", RTSTR, &request.blockName, nullptr) != 1)
    return mvl_returnrserr();
  // 0 means found: with BLO "b" and a set holding one reference to A, whose definition contains a
  // reference to B, the answer is T.
  switch (mvl_lisrc(&request)) {
    case 0:
      return mvl_answer_t();
    case 1:
      return mvl_answer_nil();
    default:
      mvl_retnil();
      return mvl_returnrserr();
  }
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlal-enti", MVL_CMD_LISPFUNC, mvlal_enti},
    {"mvlal-enti2", MVL_CMD_LISPFUNC, mvlal_enti2},
    {"mvllisrc", MVL_CMD_LISPFUNC, mvllisrc},
};
// The initializer of this constant registers the table during static initialization, so no
// start-up call is needed here.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
