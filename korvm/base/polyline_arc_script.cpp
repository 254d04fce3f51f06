// Script functions of the polyline and arc functions.
#include "korvm/app/command_descriptor.h"
#include "korvm/base/getargs.h"
#include "korvm/base/polyline_arc.h"
#include "korvm/base/script_call.h"

namespace {

// Makes four functions of the polyline and arc code callable from scripts. Each one reads its
// keyed arguments into a request record, calls the matching function and turns the record's result
// into the script's answer, or into an error when either step fails. The table at the end
// registers them while static objects are initialised.
int mvlpl2en() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlPl2enRequest request{};
  int16_t denyFitted = 0, useFrame = 0;
  short st = mvl_init_getassocargs(&failKey, &arg, "EN", RTENAME, request.entity, "DF", kKeyOptFlag, &denyFitted, "UF",
                                   kKeyOptFlag, &useFrame, nullptr);
  if (st != 1 && st != 2) return mvl_returnrserr();
  request.denyFitted = denyFitted;
  request.useFrame = useFrame;
  int status = mvl_pl2en(&request);
  // Takes over the list before the status is looked at, so each return below releases it or passes
  // it on.
  KvRbChain result(request.result);
  // An entity that is no suitable 2D polyline answers nil, which a script can tell from an error.
  if (status == -1) return mvl_answer_nil();
  if (status != 1) return mvl_returnrserr();
  return mvl_answer_list(result);
}

int mvlstepper() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlStepRecord record{};
  if (mvl_init_getassocargs(&failKey, &arg, "ELE", RTENAME, record.entity, "DS", RTREAL, &record.step, nullptr) != 1)
    return mvl_returnrserr();
  if (mvl_stepper(&record) != 1) return mvl_returnrserr();
  KvRbChain points(record.points);
  return mvl_answer_list(points);
}

int mvlpolyent() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlOwnerRecord record{};
  // The order matters: the search runs only once the entity name has been read.
  if (mvl_init_getassocargs(&failKey, &arg, "ENT", RTENAME, record.entity, nullptr) != 1 || mvl_polyent(&record) != 1)
    return mvl_returnrserr();
  return mvl_answer(mvl_retname(record.owner, RTENAME));
}

int mvlenticol() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlCollectRecord record{};
  if (mvl_init_getassocargs(&failKey, &arg, "ENT", RTENAME, record.entity, nullptr) != 1 || mvl_enticol(&record) != 1)
    return mvl_returnrserr();
  return mvl_answer(mvl_retname(record.set, RTPICKS));
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlpl2en", MVL_CMD_LISPFUNC, mvlpl2en},
    {"mvlstepper", MVL_CMD_LISPFUNC, mvlstepper},
    {"mvlpolyent", MVL_CMD_LISPFUNC, mvlpolyent},
    {"mvlenticol", MVL_CMD_LISPFUNC, mvlenticol},
};
// The value is never read; its initialiser is there for the registration it performs.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
