// The script functions of the symmetry lines and crosses: mvlsymline, mvlsymcross,
// mvleditsymcross and knsimplenote.
#include <cmath>
#include <cstring>

#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/symmetry_lines.h"
#include "siblings/knvutil15/knvutil15.h"

namespace {

// (mvlsymline (("PT1" p) ("PT2" p) [("OVERSHOOT" r)] [("SCALEFAC" r)] [("STDPLAYER" T)] [("GROUP" g)]))
int lispSymLine() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  mvl_symline_req r = *mvl_symline_template();
  const char* failKey = nullptr;
  const short s = mvl_init_getassocargs(&failKey, &arg, "PT1", RT3DPOINT, r.pt1, "PT2", RT3DPOINT, r.pt2, "OVERSHOOT",
                                        RTREAL + kArgOptionalOrNil, &r.overshoot, "SCALEFAC",
                                        RTREAL + kArgOptionalOrNil, &r.scale, "STDPLAYER", kKeyOptFlag, &r.stdlayer,
                                        "GROUP", RTSTR + kArgOptionalOrNil, &r.group, nullptr);
  if ((s != 1 && s != 2) || mvl_symline(&r) != 1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  if (!r.line[0] && !r.line[1]) return mvl_answer_nil();
  return mvl_answer(mvl_retname(r.line, RTENAME));
}

// (mvlsymcross (("PTCEN" p) ("RAD" r) [("OVERSHOOT" r)] [("SCALEFAC" r)] [("STDPLAYER" T)] [("GROUP" g)]))
int lispSymCross() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  mvl_symcross_req r = *mvl_symcross_template();
  const char* failKey = nullptr;
  const short s = mvl_init_getassocargs(&failKey, &arg, "PTCEN", RT3DPOINT, r.centre, "RAD", RTREAL, &r.radius,
                                        "OVERSHOOT", RTREAL + kArgOptionalOrNil, &r.overshoot, "SCALEFAC",
                                        RTREAL + kArgOptionalOrNil, &r.scale, "STDPLAYER", kKeyOptFlag, &r.stdlayer,
                                        "GROUP", RTSTR + kArgOptionalOrNil, &r.group, nullptr);
  if ((s != 1 && s != 2) || mvl_symcross(&r) != 1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  KvRbChain names;
  KvRbAppender add(names);
  for (const auto& line : r.lines)
    if ((line[0] || line[1]) && !add.append(kvutBuildList(RTENAME, line, RTNONE))) return mvl_returnrserr();
  return mvl_answer_list(names);
}

// (mvleditsymcross radius arm): arm an entity name or a selection set whose first entity is a
// line of the cross. A radius that is not above 0 is refused.
int lispEditSymCross() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const double radius = !arg                     ? 0
                        : arg->restype == RTREAL  ? arg->resval.real
                        : arg->restype == RTSHORT ? arg->resval.i16
                        : arg->restype == RTLONG  ? arg->resval.i32
                                                  : 0;
  if (!(radius > 0) || !std::isfinite(radius) || !arg->next) return mvl_returnrserr();
  const resbuf* target = arg->next;
  kds_name arm = {0, 0};
  if (target->restype == RTENAME) {
    arm[0] = target->resval.name[0];
    arm[1] = target->resval.name[1];
  } else if (target->restype != RTPICKS || kvedSSName(target->resval.name, 0, arm) != RTNORM) {
    return mvl_returnrserr();
  }
  if (target->next || !mvl_symcross_edit(radius, arm)) return mvl_returnrserr();
  mvl_retvoid();
  return mvl_returnrsrslt();
}

// (knsimplenote [(("STARTPOINT" p) ("PTLIS" (p ...)) ("ARROWTYPE" n) ("SORT" s) ("TEXT" s) ("ALIGN" n) ("STYLE" n))])
int lispSimpleNote() {
  mvl_set_mvl_trace(1);
  KnvUtilSimpleNote note{};
  note.size = sizeof note;
  note.arrow = -1;
  note.marker = -1;
  double start[3] = {0, 0, 0};
  KvRbChain startValue, points;
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  // Every key is optional: no list at all is a note of defaults.
  const short s =
      !arg ? 3
           : mvl_init_getassocargs(&failKey, &arg, "STARTPOINT", kKeyOptListOrNil, startValue.out(), "PTLIS",
                                   kKeyOptListOrNil, points.out(), "ARROWTYPE", RTSHORT + kArgOptionalOrNil,
                                   &note.arrow, "SORT", RTSTR + kArgOptionalOrNil, &note.sort, "TEXT",
                                   RTSTR + kArgOptionalOrNil, &note.text, "ALIGN", RTSHORT + kArgOptionalOrNil,
                                   &note.align, "STYLE", RTSHORT + kArgOptionalOrNil, &note.style, nullptr);
  if (s != 1 && s != 2 && s != 3) return mvl_returnrserr();
  if (const resbuf* p = startValue.get(); p && p->restype != RTNIL) {
    if (p->restype != RT3DPOINT && p->restype != RTPOINT) return mvl_returnrserr();
    std::memcpy(start, p->resval.point, sizeof start);
    if (p->restype == RTPOINT) start[2] = 0;
    note.start = start;
  }
  if (points && points->restype != RTNIL) note.points = points.get();
  knvutil_simplenote(&note);
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlsymline", MVL_CMD_LISPFUNC, mvl_guarded<lispSymLine>},
    {"mvlsymcross", MVL_CMD_LISPFUNC, mvl_guarded<lispSymCross>},
    {"mvleditsymcross", MVL_CMD_LISPFUNC, mvl_guarded<lispEditSymCross>},
    {"knsimplenote", MVL_CMD_LISPFUNC, mvl_guarded<lispSimpleNote>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
