// The script faces of the boxes: mvlentbox, mvlssbbox, mvlblosize, mvlboxtest and mvltolrrefp.
#include <cstring>

#include "korvane/ed/input/kved_input.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/geometry/selection_box.h"
#include "korvm/geometry/trans_args.h"
#include "mavren/cfg/mvl_cfg.h"

namespace {

// Parser answers 1 and 2 both count as success; the handlers refuse any other status.
bool parsed(short status) { return status == 1 || status == 2; }

// The MTEXT flag of the box requests: the configuration's "MVL@TITLE@MTEXT", 0 without it.
int16_t mtextFlag() {
  // The type is checked before the value is read, because the value is taken through a 16-bit
  // pointer and a setting of another type would be misread.
  MvlCfgObject* key = mvl_cfggetat(nullptr, "MVL@TITLE@MTEXT");
  if (!key || (key->type() != MvlCfgType::Short && key->type() != MvlCfgType::Bool)) return 0;
  const auto* value = static_cast<const int16_t*>(mvl_cfgget(key, ""));
  return value ? *value : 0;
}

// (found ((x1 y1) (x2 y2)))
int answerBox(bool found, const double* lo, const double* hi) {
  // The corners go out as 2D points even when nothing was found, so a script must look at the
  // leading T or nil before using them. The chain owner releases the list on either return.
  KvRbChain list(kvutBuildList(found ? RTT : RTNIL, RTLB, RTPOINT, lo, RTPOINT, hi, RTLE, 0));
  if (!list) return mvl_returnrserr();
  return mvl_answer_list(list);
}

// Handlers that use this check refuse a TRANS value outside 0 to 2 before any box is computed.
bool targetOk(int16_t target) { return target >= 0 && target <= 2; }

// (mvlentbox (("ELE" e-or-list) ("TRANS" n)))
int lispEntBox() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  KvRbChain element;
  int16_t target = 0;
  // The tests run left to right: the element is known to be present before its outer parentheses
  // are stripped, and both happen before its first node is read below.
  if (!parsed(
          mvl_init_getassocargs(&failKey, &arg, "ELE", kKeyList, element.out(), "TRANS", RTSHORT, &target, nullptr)) ||
      !targetOk(target) || !element || !mvl_unparen_value(element))
    return mvl_returnrserr();
  double lo[3], hi[3];
  MvlBoxRequest r{};
  r.lowerLeft = lo;
  r.upperRight = hi;
  r.target = target;
  r.mtext = mtextFlag();
  // The corners are reset before measuring, since they are plain uninitialised arrays and are also
  // what gets answered when nothing is found.
  mvl_box_empty(lo, hi);
  // Declared outside the branch because the request keeps a bare pointer into this chain until
  // mvl_entbox has returned.
  KvRbChain list;
  // A first node that is an entity name selects the entity itself; anything else is treated as an
  // entity list.
  if (element->restype == RTENAME) {
    r.ename[0] = element->resval.name[0];
    r.ename[1] = element->resval.name[1];
  } else {
    // Ownership moves from element through the unwrapping into list, so element is empty from here
    // on and must not be read again.
    list.reset(mvl_unwrap_group_lists(element.release()));
    const resbuf* rb = list.get();
    while (rb && rb->restype != 0) rb = rb->next;
    // A list without a group 0 has no entity type and is refused. This also covers an empty chain,
    // which makes reading the first node below valid.
    if (!rb) return mvl_returnrserr();
    // A list that starts with a -1 group also names its entity, so the request then carries both
    // the name and the list.
    if (list->restype == -1) {
      r.ename[0] = list->resval.name[0];
      r.ename[1] = list->resval.name[1];
    }
    r.elist = list.get();
  }
  if (!mvl_entbox(&r)) return mvl_returnrserr();
  return answerBox(r.found, lo, hi);
}

// (mvlssbbox (("SS" ss) ("TRANS" n) ("NOMARGIN" T)))
int lispSsBBox() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  // Value initialisation leaves the target and the margin flag at zero when the parser does not
  // fill them.
  MvlSsBoxRequest r{};
  if (!parsed(mvl_init_getassocargs(&failKey, &arg, "SS", RTPICKS, r.ss, "TRANS", RTSHORT, &r.target, "NOMARGIN",
                                    kKeyOptFlag, &r.noMargin, nullptr)) ||
      !targetOk(r.target))
    return mvl_returnrserr();
  int32_t length = 0;
  // An empty selection set is an error here, not a box that was not found.
  if (kvedSSLength(r.ss, &length) != RTNORM || length == 0) return mvl_returnrserr();
  mvl_box_empty(r.lowerLeft, r.upperRight);
  r.mtext = mtextFlag();
  if (!mvl_ssbbox(&r)) return mvl_returnrserr();
  return answerBox(r.found, r.lowerLeft, r.upperRight);
}

// (mvlblosize (("NAME" block) ("TRANS" n) ("PT" (x y))))
int lispBloSize() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  char* name = nullptr;
  int16_t target = 0;
  double at[3] = {0, 0, 0};
  const short status =
      mvl_init_getassocargs(&failKey, &arg, "NAME", RTSTR + kArgOptional, &name, "TRANS", RTSHORT + kArgOptional,
                            &target, "PT", RTPOINT + kArgOptional, at, nullptr);
  if (!parsed(status)) return mvl_returnrserr();
  // A missing block name answers nil, while arguments that cannot be parsed are an error.
  if (!name) return mvl_answer_nil();
  resbuf* made = nullptr;
  if (!mvl_makeins(name, at, 0.0, &made)) return mvl_returnrserr();
  // The insert exists only as a list in memory; this owner must outlive the mvl_entbox call, which
  // reads it through r.elist.
  KvRbChain insert(made);
  double lo[3], hi[3];
  MvlBoxRequest r{};
  r.lowerLeft = lo;
  r.upperRight = hi;
  r.elist = insert.get();
  r.target = 0;
  r.mtext = mtextFlag();
  if (!mvl_entbox(&r)) return mvl_returnrserr();
  // The extents are answered as four reals in the order x low, x high, y low, y high, unlike the
  // corner points of answerBox: a box from (0,0) to (10,5) gives (T (0.0 10.0 0.0 5.0)).
  KvRbChain list(kvutBuildList(r.found ? RTT : RTNIL, RTLB, RTREAL, lo[0], RTREAL, hi[0], RTREAL, lo[1], RTREAL, hi[1],
                               RTLE, 0));
  if (!list) return mvl_returnrserr();
  return mvl_answer_list(list);
}

// Four points of a quadrilateral from a list value.
bool quadrilateral(const KvRbChain& value, double (*quad)[3]) {
  const resbuf* rb = value.get();
  // The opening parenthesis is optional, so a bare run of points is read the same way; reading
  // stops at the closing one or at the end of the chain.
  if (rb && rb->restype == RTLB) rb = rb->next;
  int n = 0;
  for (; rb && rb->restype != RTLE; rb = rb->next) {
    if (rb->restype != RTPOINT && rb->restype != RT3DPOINT) return false;
    // A fifth point is refused before the copy, which keeps the write inside the four rows of the
    // array.
    if (n == 4) return false;
    std::memcpy(quad[n++], rb->resval.point, sizeof quad[0]);
    // A 2D point carries no height, so its z is set to 0 after the copy; n has already moved on,
    // hence the n - 1.
    if (rb->restype == RTPOINT) quad[n - 1][2] = 0;
  }
  return n == 4;
}

// (mvlboxtest (("REC1" (p p p p)) ("REC2" (p p p p))))
int lispBoxTest() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  KvRbChain rec1, rec2;
  // Both arrays start uninitialised and are read only once quadrilateral has answered true for
  // each, meaning all four rows are filled.
  double a[4][3], b[4][3];
  if (!parsed(
          mvl_init_getassocargs(&failKey, &arg, "REC1", kKeyList, rec1.out(), "REC2", kKeyList, rec2.out(), nullptr)) ||
      !quadrilateral(rec1, a) || !quadrilateral(rec2, b)) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  return mvl_boxtest(a, b) ? mvl_answer_t() : mvl_answer_nil();
}

// (mvltolrrefp list): the reference point of the frame in the current user system.
int lispTolRefP() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const resbuf* rb = arg;
  bool type = false, text = false, style = false;
  // One pass over the whole list checks that the type, a group 1 and a group 3 are present, in
  // whatever order they come.
  for (; rb; rb = rb->next) {
    if (rb->restype == 0 && rb->resval.str && !strcasecmp(rb->resval.str, "TOLERANCE")) type = true;
    if (rb->restype == 1) text = true;
    if (rb->restype == 3) style = true;
  }
  if (!type || !text || !style) return mvl_returnrscan();
  double hi[3], lo[3], ref[3];
  if (!mvl_tolbox(arg, hi, lo, ref)) return mvl_answer_nil();
  // The loop does not stop at a match, so with several 210 groups the last one is used.
  const resbuf* n = nullptr;
  for (rb = arg; rb; rb = rb->next)
    if (rb->restype == 210) n = rb;
  double out[3];
  // With a normal, the reference point is taken as lying in the entity coordinate system of that
  // normal; without one it is taken as world coordinates. The 0 passed to kvedTrans converts it as
  // a point, not as a displacement.
  const resbuf* from = n ? mvl_rb_vector(n->resval.point) : mvl_rb_wcs();
  if (kvedTrans(ref, from, mvl_rb_ucs(), 0, out) != RTNORM) return mvl_returnrscan();
  return mvl_answer(mvl_retpoint(out));
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlentbox", MVL_CMD_LISPFUNC, mvl_guarded<lispEntBox>},   {"mvlssbbox", MVL_CMD_LISPFUNC, mvl_guarded<lispSsBBox>},
    {"mvlblosize", MVL_CMD_LISPFUNC, mvl_guarded<lispBloSize>}, {"mvlboxtest", MVL_CMD_LISPFUNC, mvl_guarded<lispBoxTest>},
    {"mvltolrrefp", MVL_CMD_LISPFUNC, mvl_guarded<lispTolRefP>},
};
// Initialising this constant registers the table while the module loads, so no explicit call is
// needed.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
