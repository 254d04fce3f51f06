// The script function of the attribute dialog: mvlattedit1.
#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/attributes.h"

namespace {

// (mvlattedit1 '(("ENAME" e) ("INLIST" ((tag value [prompt]) ...)) ("HEADER" text) ("TAGUN" (tag
// ...)) ("CHGFLG" T))): (("MVLOK" 1 or 0) ("ATTRIB" ((tag value) ...))); locked tags are left
// out of the result.
int mvlattedit1() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  // Zeroed, so that without an ENAME the entity stays zero and the dialog works on the input list.
  MvlAttEditRequest request{};
  KvRbChain input, locked;
  const char* header = nullptr;
  int16_t changed = 0;
  short r = mvl_init_getassocargs(&failKey, &arg, "ENAME", RTENAME + kArgOptional, request.entity, "INLIST",
                                  kKeyOptList, input.out(), "HEADER", RTSTR + kArgOptional, &header, "TAGUN",
                                  kKeyOptList, locked.out(), "CHGFLG", kKeyOptFlag, &changed, nullptr);
  if (r != 1 && r != 2) return mvl_returnrserr();
  std::vector<const char*> tags;
  // Only the texts are picked out, the list marks are passed over. The pointers lead into the
  // chain, so it must live as long as the tags are used.
  for (const resbuf* rb = locked.get(); rb; rb = rb->next)
    if (rb->restype == RTSTR && rb->resval.str) tags.push_back(rb->resval.str);
  // The end mark of the array. It has to be the last push, because the address of the array is
  // taken below and later growth could move it.
  tags.push_back(nullptr);
  request.inputList = input.get();
  request.header = header;
  request.lockedTags = tags.data();
  request.changedOnly = changed;
  int status = mvl_attedit1(&request);
  if (status == 0) {
    mvl_al_att_free(&request.result);
    return mvl_returnrserr();
  }
  resbuf* values = nullptr;
  // After a cancel the result is null, so this succeeds with a null list and the answer becomes
  // MVLOK 0 with nil under ATTRIB.
  int built = mvl_attlisp(request.result, tags.data(), &values);
  mvl_al_att_free(&request.result);
  KvRbChain valueList(values);
  if (built != 1) return mvl_returnrserr();
  KvRbChain list(kvutBuildList(RTLB, RTSTR, "MVLOK", RTSHORT, status == 1 ? 1 : 0, RTLE, RTLB, RTSTR, "ATTRIB",
                               RTNONE));
  KvRbAppender tail(list);
  // The values are released only once the first chain is known to exist; when it does not,
  // valueList still owns and frees them.
  bool ok = list && tail.append(valueList ? valueList.release() : kvutBuildList(RTNIL, RTNONE)) &&
            tail.append(kvutBuildList(RTLE, RTNONE));
  if (!ok) return mvl_returnrserr();
  return mvl_answer_list(list);
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlattedit1", MVL_CMD_LISPFUNC, mvlattedit1},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
