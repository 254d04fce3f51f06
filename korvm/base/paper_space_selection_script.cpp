// The script functions of the paper-space selection: mvlpmssget, mvlpmmvsset and mvlpmmvsget.
#include "korvm/app/command_descriptor.h"
#include "korvm/base/getargs.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/paper_space_selection.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"

namespace {

// (mvlpmssget (("SDF" frame) ("OFLAG" n) ("MTFLAG" T) ("FILTER" list) ("SORT" s) ("UNDO_ZOOM" T))):
// the set found, nil when nothing was found.
int mvlpmssget() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlPmSsgetRequest request;
  int16_t oflag = 0, mtflag = 0, undoZoom = 0;
  resbuf* filter = nullptr;
  char* sort = nullptr;
  short st = mvl_init_getassocargs(&failKey, &arg, "SDF", RTENAME + kArgOptionalOrNil, request.frame, "OFLAG",
                                   RTSHORT + kArgOptional, &oflag, "MTFLAG", kKeyOptFlag, &mtflag, "FILTER",
                                   kKeyOptListOrNil, &filter, "SORT", RTSTR + kArgOptionalOrNil, &sort, "UNDO_ZOOM",
                                   kKeyOptFlag, &undoZoom, nullptr);
  KvRbChain filterList(filter);
  if (st != 1 && st != 2 && st != 3) return mvl_returnrscan();
  // The filter comes as a list: its elements are the filter's groups.
  if (filterList && filterList->restype == RTLB && !mvl_unparen_value(filterList)) return mvl_returnrscan();
  request.filter = filterList && filterList->restype != RTNIL ? filterList.get() : nullptr;
  request.sort = sort;
  request.flags = oflag == 1 ? MVL_PMSS_OBJECTS : oflag == 2 ? MVL_PMSS_FILTER : 0;
  if (mtflag) request.flags |= MVL_PMSS_VIEWPORTS;
  request.undoZoom = undoZoom ? 1 : 0;
  switch (mvl_pmssget(&request)) {
    case 1: {
      int set = mvl_retname(request.result, RTPICKS);
      return set == RTNORM ? mvl_returnrsrslt() : mvl_returnrscan();
    }
    case 2:
      return mvl_answer_nil();
    default:
      return mvl_returnrscan();
  }
}

// Neither function takes an argument.
bool noArguments() {
  int pos = 0;
  resbuf* cursor = mvl_getargs();
  return mvl_init_getargs(&pos, &cursor, kArgEnd) == 1;
}

int mvlpmmvsset() {
  if (!noArguments() || !mvl_pm_record_start()) return mvl_returnrserr();
  mvl_retvoid();
  return 1;
}

// The set of what was modified; nothing recorded (or no recording) gives an empty set.
int mvlpmmvsget() {
  if (!noArguments()) return mvl_returnrserr();
  kds_name ss = {0, 0};
  mvl_pm_record_take(ss);
  if (ss[0] == 0 && ss[1] == 0) {
    auto ssadd = mvl_neighbour_services().ssadd;
    if (!ssadd || ssadd(ss, nullptr, 1) != 1) return mvl_returnrserr();
  }
  return mvl_answer(mvl_retname(ss, RTPICKS));
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlpmssget", MVL_CMD_LISPFUNC, mvl_guarded<mvlpmssget>},
    {"mvlpmmvsset", MVL_CMD_LISPFUNC, mvl_guarded<mvlpmmvsset>},
    {"mvlpmmvsget", MVL_CMD_LISPFUNC, mvl_guarded<mvlpmmvsget>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
