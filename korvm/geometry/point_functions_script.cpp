// The script functions of the point functions: mvlinten, mvlintel, mvlisep, mvlmidp, mvlplep, mvlplmdp
// and mvlintpl.
#include <cctype>
#include <cmath>
#include <cstring>

#include "korvane/ed/input/kved_input.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/matrix.h"
#include "korvm/base/polyline_access.h"
#include "korvm/base/polyline_arc.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/geometry/entity_groups.h"
#include "korvm/geometry/entity_intersections.h"
#include "korvm/geometry/intersect_lines_circles.h"
#include "korvm/geometry/point_functions.h"

namespace {

// The variables a script call quiets while it works, as they were before.
struct SavedVar {
  const char* name;
  int16_t value;
  bool saved;
};
SavedVar s_saved[] = {{"CMDECHO", 0, false}, {"BLIPMODE", 0, false}, {"OSMODE", 0, false}};

// Tolerances from the view, and the echo, blips and object snaps off; stops at the first
// variable that cannot be read or written.
int scriptBegin() {
  for (SavedVar& v : s_saved) v.saved = false;
  if (!mvl_int_settolerancemode(1)) return RTERROR;
  for (SavedVar& v : s_saved) {
    if (!mvl_getvar_short(v.name, &v.value)) return RTERROR;
    v.saved = true;
    if (!mvl_setvar_short(v.name, 0)) return RTERROR;
  }
  return RTNORM;
}

// Puts back what scriptBegin changed.
void scriptEnd() {
  for (SavedVar& v : s_saved)
    if (v.saved) mvl_setvar_short(v.name, v.value);
  for (SavedVar& v : s_saved) v.saved = false;
}

// The bracket around one call, closed on every way out.
struct ScriptBracket {
  ScriptBracket() { scriptBegin(); }
  ~ScriptBracket() { scriptEnd(); }
  ScriptBracket(const ScriptBracket&) = delete;
  ScriptBracket& operator=(const ScriptBracket&) = delete;
};

// 0 to n points as a list of points; nil for none.
int answerPoints(double (*points)[3], int count) {
  KvRbChain list;
  KvRbAppender out(list);
  for (int i = 0; i < count; ++i) {
    resbuf* rb = out.add(RT3DPOINT);
    if (rb) std::memcpy(rb->resval.point, points[i], sizeof points[i]);
  }
  if (out.failed()) return mvl_returnrserr();
  return mvl_answer_list(list);
}

// (mvlinten e1 e2)
int lispIntEn() {
  mvl_set_mvl_trace(1);
  ScriptBracket bracket;
  resbuf* arg = mvl_getargs();
  int position = 0;
  kds_name a, b;
  if (mvl_init_getargs(&position, &arg, RTENAME, a, RTENAME, b, kArgEnd) != 1) return mvl_returnrserr();
  KvRbChain la(mvl_int_entget(a)), lb(mvl_int_entget(b));
  if (!la || !lb) return mvl_answer_nil();
  double points[4][3];
  const int n = mvl_intent_world(la.get(), lb.get(), points);
  return answerPoints(points, n > 0 ? n : 0);
}

// (mvlintel p1 p2 e [mode])
int lispIntEl() {
  mvl_set_mvl_trace(1);
  ScriptBracket bracket;
  resbuf* arg = mvl_getargs();
  int position = 0;
  double p1[3], p2[3];
  kds_name e;
  int16_t mode = 0;
  const short parsed = mvl_init_getargs(&position, &arg, RT3DPOINT, p1, RT3DPOINT, p2, RTENAME, e,
                                        RTSHORT + kArgOptional, &mode, kArgEnd);
  if (parsed != 1 && parsed != -1) return mvl_returnrserr();
  double d1[3], d2[3];
  for (int k = 0; k < 3; ++k) {
    d1[k] = p1[k] - p2[k];
    d2[k] = p2[k] - p1[k];
  }
  resbuf* line = nullptr;
  switch (mode & 6) {
    case 0: line = kvutBuildList(RTDXF0, "LINE", 10, p1, 11, p2, 0); break;
    case 2: line = kvutBuildList(RTDXF0, "RAY", 10, p2, 11, d1, 0); break;
    case 4: line = kvutBuildList(RTDXF0, "RAY", 10, p1, 11, d2, 0); break;
    default: line = kvutBuildList(RTDXF0, "XLINE", 10, p1, 11, d2, 0); break;
  }
  KvRbChain first(line);
  KvRbChain other(mvl_int_entget(e));
  if (!first || !other) return mvl_returnrserr();
  double points[4][3];
  const int n = mvl_intent_world(first.get(), other.get(), points);
  return answerPoints(points, n > 0 ? n : 0);
}

// (mvlisep pt e)
int lispIsEp() {
  mvl_set_mvl_trace(1);
  ScriptBracket bracket;
  resbuf* arg = mvl_getargs();
  int position = 0;
  double p[3];
  kds_name e;
  if (mvl_init_getargs(&position, &arg, RT3DPOINT, p, RTENAME, e, kArgEnd) != 1) return mvl_returnrserr();
  KvRbChain list(mvl_int_entget(e));
  if (!list || !mvl_isep(p, list.get(), 0)) return mvl_answer_nil();
  return mvl_answer(mvl_retpoint(p));
}

// (mvlmidp e)
int lispMidP() {
  mvl_set_mvl_trace(1);
  ScriptBracket bracket;
  resbuf* arg = mvl_getargs();
  int position = 0;
  kds_name e;
  if (mvl_init_getargs(&position, &arg, RTENAME, e, kArgEnd) != 1) return mvl_returnrserr();
  KvRbChain list(mvl_int_entget(e));
  double p[3];
  if (!list || !mvl_midp(list.get(), p)) return mvl_answer_nil();
  return mvl_answer(mvl_retpoint(p));
}

// (mvlplep e): (first last), nil for what is no polyline.
int lispPlEp() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  int position = 0;
  kds_name e;
  if (mvl_init_getargs(&position, &arg, RTENAME, e, kArgEnd) != 1) return mvl_returnrserr();
  double points[2][3];
  if (!mvl_plep(e, points[0], points[1])) return mvl_answer_nil();
  return answerPoints(points, 2);
}

// (mvlplmdp e)
int lispPlMdP() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  int position = 0;
  kds_name e;
  if (mvl_init_getargs(&position, &arg, RTENAME, e, kArgEnd) != 1) return mvl_returnrserr();
  double p[3] = {0, 0, 0};
  mvl_plmdp(e, p);
  return mvl_answer(mvl_retpoint(p));
}

// An entity argument of mvlintpl: a name, or an association list (-1 . e) (0 . "TYPE") ...,
// which the argument list brings as its pairs in a row. The list runs up to the next -1 or 0
// pair or a group code outside -3..1999; the copy has its type upper-cased.
bool entityArgument(resbuf*& arg, kds_name name, KvRbChain& list) {
  if (!arg) return false;
  if (arg->restype == RTENAME) {
    name[0] = arg->resval.name[0];
    name[1] = arg->resval.name[1];
    arg = arg->next;
    return true;
  }
  KvRbAppender out(list);
  if (arg->restype == -1) {
    out.append(kvutCopyRb(arg));
    arg = arg->next;
  }
  if (!arg || arg->restype != 0 || !arg->resval.str) return false;
  resbuf* type = out.append(kvutCopyRb(arg));
  if (type && type->resval.str)
    for (char* c = type->resval.str; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  for (arg = arg->next; arg; arg = arg->next) {
    if (arg->restype == 0 || arg->restype == -1 || arg->restype < -3 || arg->restype > 1999) break;
    out.append(kvutCopyRb(arg));
  }
  return !out.failed();
}

// (mvlintpl a b [remove-duplicates] ...)
int lispIntPl() {
  mvl_set_mvl_trace(1);
  ScriptBracket bracket;
  resbuf* arg = mvl_getargs();
  MvlIntRequest r{};
  r.removeDuplicates = 1;
  KvRbChain l1, l2;
  if (!entityArgument(arg, r.ent1, l1) || !entityArgument(arg, r.ent2, l2)) return mvl_returnrserr();
  if (arg && arg->restype == RTSHORT) r.removeDuplicates = arg->resval.i16;
  else if (arg && arg->restype != RTNIL) return mvl_returnrserr();
  r.list1 = l1.get();
  r.list2 = l2.get();
  if (!mvl_intepl(&r)) return mvl_returnrserr();
  return answerPoints(r.points, r.count);
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlinten", MVL_CMD_LISPFUNC, mvl_guarded<lispIntEn>},  {"mvlintel", MVL_CMD_LISPFUNC, mvl_guarded<lispIntEl>},
    {"mvlisep", MVL_CMD_LISPFUNC, mvl_guarded<lispIsEp>},    {"mvlmidp", MVL_CMD_LISPFUNC, mvl_guarded<lispMidP>},
    {"mvlplep", MVL_CMD_LISPFUNC, mvl_guarded<lispPlEp>},    {"mvlplmdp", MVL_CMD_LISPFUNC, mvl_guarded<lispPlMdP>},
    {"mvlintpl", MVL_CMD_LISPFUNC, mvl_guarded<lispIntPl>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
