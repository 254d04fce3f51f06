// Script functions of the selection and the anonymous blocks.
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "korvm/app/command_descriptor.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "mavren/mvl_heap.h"

namespace {

// Reads the arguments of three Lisp functions, passes them to the C services of the selection and
// the anonymous blocks, and turns the outcome into a script result or an error. mvlssget gathers
// its keywords in one request record, which answer runs and translates. That record only borrows
// its points, filter and texts, so the locals holding them have to live until answer has returned.
// mvlcolblk takes positional arguments, mvlbloren a single keyword.
bool isPoint(const resbuf* rb) { return rb && (rb->restype == RTPOINT || rb->restype == RT3DPOINT); }

// Nested keywords: the value as one list of (KEY value) sublists, to hand to the keyword parser.
bool keywordList(KvRbChain& value) {
  if (!value) return true;
  // Two opening parentheses in a row mean the value is already a list of sublists. Otherwise it is
  // a bare run of sublists such as ("APPL" "x") ("VER" "y") and gets the outer pair it lacks.
  if (value->restype == RTLB && value->next && value->next->restype == RTLB) return true;
  resbuf* lb = nullptr;
  resbuf* last = nullptr;
  const bool made = mvl_paren(value.get(), &lb, &last) == 1;
  if (lb) {  // the value now follows lb, also when the closing parenthesis could not be made
    // Ownership has to be given up before lb is taken over: the old head now hangs behind lb, and
    // a plain reset would free it while it is still linked there.
    value.release();
    value.reset(lb);
  }
  return made;
}

// The selection modes that take a list of points.
bool takesPointList(const char* mode) {
  std::string m = mode ? mode : "";
  // One leading underscore and the case are ignored, so "_wp" and "WP" are the same mode. A null
  // mode becomes an empty text and thus expects a single point.
  if (!m.empty() && m[0] == '_') m.erase(0, 1);
  for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return m == "WP" || m == "CP" || m == "F";
}

// "PT1": a list of points for the polygon modes, one point for the others, into the request.
bool firstPoint(KvRbChain& value, double* point, MvlSsgetRequest& r) {
  if (!value) return true;
  bool single = isPoint(value.get()) && !value->next;
  // The shape has to fit the mode: "_CP" with one bare point fails, and so does "_W" with a list.
  if (single == takesPointList(r.mode)) return false;
  if (single) {
    for (int i = 0; i < 3; ++i) point[i] = value->resval.point[i];
    if (value->restype == RTPOINT) point[2] = 0;
    r.point1 = point;
    return true;
  }
  if (!mvl_unparen_value(value) || !value) return false;
  for (const resbuf* rb = value.get(); rb; rb = rb->next)
    if (!isPoint(rb)) return false;
  // The request points into the chain, which value still owns.
  r.point1 = value.get();
  return true;
}

// The selection's answer: the set, nil when nothing was selected; cancel and error are errors.
int answer(MvlSsgetRequest& r) {
  int status = mvl_ssget(&r);
  if (status == MVL_SSGET_NOTHING) {
    mvl_retnil();
    return mvl_returnrsrslt();
  }
  if (status != MVL_SSGET_SELECTED || mvl_retname(r.result, RTPICKS) != RTNORM) return mvl_returnrserr();
  return mvl_returnrsrslt();
}

int mvlssget() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  MvlSsgetRequest r;
  // Without arguments, or with nil, the untouched request gives an interactive selection with the
  // default flags.
  if (!arg || arg->restype == RTNIL) return answer(r);
  char* mode = nullptr;
  resbuf *pt1Raw = nullptr, *filterRaw = nullptr, *wxRaw = nullptr, *layerRaw = nullptr;
  // NaN marks a second point that was not given. Zeros could not do so, because the origin is a
  // valid corner.
  const double kMissing = std::numeric_limits<double>::quiet_NaN();
  double point1[3] = {0, 0, 0}, point2[3] = {kMissing, kMissing, kMissing};
  // The defaults are loaded beforehand, so a keyword that is left out keeps the request's value.
  int16_t pickStyle = r.pickStyle, flags = r.flags, layerReactor = r.layerReactor;
  int16_t noClear = 0, noRestore = 0, noInstance = 0;
  const char* failKey = nullptr;
  short st = mvl_init_getassocargs(
      &failKey, &arg, "STR", RTSTR + kArgOptional, &mode, "PT1", kKeyOptList, &pt1Raw, "PT2", RT3DPOINT + kArgOptional,
      point2, "FILTER", kKeyOptList, &filterRaw, "WXDATA", kKeyOptList, &wxRaw, "MVLLAYER", kKeyOptList, &layerRaw,
      "PICKSTYLE", RTSHORT + kArgOptional, &pickStyle, "EXTRA", RTSHORT + kArgOptional, &flags, "INV_FLAG",
      RTSHORT + kArgOptional, &layerReactor, "NO_CLEAR", kKeyOptFlag, &noClear, "NO_RESTORE", kKeyOptFlag, &noRestore,
      "NO_INSTANCE", kKeyOptFlag, &noInstance, nullptr);
  // The chains get their owners before the status is tested, so that the early return releases
  // whatever the parser had already delivered.
  KvRbChain pt1(pt1Raw), filter(filterRaw), wx(wxRaw), layer(layerRaw);
  if (st != 1 && st != 2) return mvl_returnrserr();
  // The mode has to be in the request before firstPoint runs, which chooses the accepted shape by
  // it.
  r.mode = mode;
  if (!firstPoint(pt1, point1, r) || !mvl_unparen_value(filter)) return mvl_returnrserr();
  char *appl = nullptr, *ver = nullptr, *kenner = nullptr, *gruppe = nullptr;
  if (wx) {
    resbuf* c = nullptr;
    if (!keywordList(wx) || !(c = wx.get()) ||
        mvl_init_getassocargs(&failKey, &c, "APPL", RTSTR, &appl, "VER", RTSTR, &ver, nullptr) != 1)
      return mvl_returnrserr();
  }
  if (layer) {
    resbuf* c = nullptr;
    if (!keywordList(layer) || !(c = layer.get())) return mvl_returnrserr();
    short w = mvl_init_getassocargs(&failKey, &c, "KENNER", RTSTR + kArgOptional, &kenner, "GRUPPE",
                                    RTSTR + kArgOptional, &gruppe, nullptr);
    if (w != 1 && w != 2) return mvl_returnrserr();
  }
  r.point2 = std::isnan(point2[0]) ? nullptr : point2;
  r.filter = filter.get();
  r.applicationName = appl;
  r.applicationVersion = ver;
  r.identifier = kenner;
  r.layerGroup = gruppe;
  r.pickStyle = pickStyle;
  // EXTRA replaces the default flags, while the three switches only add bits. EXTRA 1 with
  // NO_CLEAR gives 0x41, without the default bit 4.
  r.flags = static_cast<int16_t>(flags | (noClear ? MVL_SSGET_NO_CLEAR : 0) | (noRestore ? MVL_SSGET_NO_RESTORE : 0) |
                                 (noInstance ? MVL_SSGET_NO_INSTANCE : 0));
  r.layerReactor = layerReactor;
  return answer(r);
}

int mvlcolblk() {
  mvl_set_mvl_trace(1);
  const resbuf* source = mvl_getargs();
  // A missing source is an error, but an explicit nil passes and makes mvl_colblk take every
  // entity of the drawing.
  if (!source || (source->restype != RTENAME && source->restype != RTPICKS && source->restype != RTNIL))
    return mvl_returnrserr();
  const resbuf* base = source->next;
  // The base point has to be the last argument; anything after it is refused.
  if (!isPoint(base) || base->next) return mvl_returnrserr();
  double point[3] = {base->resval.point[0], base->resval.point[1], base->restype == RT3DPOINT ? base->resval.point[2] : 0};
  char* name = nullptr;
  if (mvl_colblk(source, point, "0", &name) != 1) return mvl_returnrserr();
  mvl_retstr(name);
  mvl_free(name);
  return mvl_returnrsrslt();
}

int mvlbloren() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  char* name = nullptr;
  if (mvl_init_getassocargs(&failKey, &arg, "NAME", RTSTR, &name, nullptr) != 1) return mvl_returnrserr();
  // The answer is void whether or not the block could be renamed; only an unusable argument is
  // reported as an error.
  mvl_bloren(&name);
  mvl_retvoid();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlssget", MVL_CMD_LISPFUNC, mvlssget},
    {"mvlcolblk", MVL_CMD_LISPFUNC, mvlcolblk},
    {"mvlbloren", MVL_CMD_LISPFUNC, mvlbloren},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
