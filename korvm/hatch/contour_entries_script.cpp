// The script face of the contour engine: mvlkontur (the contour search around a pick point) and
// mvltopo (the topology of a selection), with the contour layers of the layer module.
#include <algorithm>
#include <cmath>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/script_call.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_loops.h"
#include "mavren/mvl_heap.h"

namespace {

// The contour layers of the layer module with "NONE", or the standard ones without it.
std::string contourLayers() {
  // The buffer returned by mvl_laycon is owned here, so it is copied into the string before
  // mvl_free. A null answer takes the fixed list, which already ends in NONE.
  char* layers = mvl_laycon();
  if (!layers) return "CON1,CON2,CON3,CON4,N_CON1,N_CON2,N_CON3,N_CON4,NONE";
  std::string out = std::string(layers) + ",NONE";
  mvl_free(layers);
  return out;
}

bool isPoint(const resbuf* a) { return a->restype == RT3DPOINT || a->restype == RTPOINT; }

// A gap is a distance: a whole number is taken as one too (a script writes 0 as readily as 0.0).
bool isGap(const resbuf* a) { return a->restype == RTREAL || a->restype == RTSHORT || a->restype == RTLONG; }
// Call it only after isGap has accepted the value, since whatever is neither real nor short is
// read as a 32-bit whole number.
double gapOf(const resbuf* a) {
  return a->restype == RTREAL ? a->resval.real : a->restype == RTSHORT ? a->resval.i16 : a->resval.i32;
}

int mvlkonturBody() {
  const resbuf* a = mvl_getargs();
  const resbuf* args[4] = {};
  // Missing arguments stay null, so a non-null args[3] proves that the three before it exist, and
  // a non-null next behind it means a fifth argument.
  for (int k = 0; k < 4; ++k, a = a ? a->next : nullptr) args[k] = a;
  if (!args[3] || args[3]->next || args[0]->restype != RTPICKS || !(isPoint(args[1]) || args[1]->restype == RTNIL) ||
      !(args[2]->restype == RTSHORT || args[2]->restype == RTREAL) ||
      !(isGap(args[3]) || args[3]->restype == RTNIL))
    return mvl_answer_nil();
  // A short ends at 32767, so higher flag bits arrive as a real, such as 65536.0. The range test
  // must precede the cast, because converting NaN or a value beyond 32 bits is undefined.
  double flags = args[2]->restype == RTSHORT ? args[2]->resval.i16 : args[2]->resval.real;
  if (!std::isfinite(flags) || std::fabs(flags) > 2147483647.0) return mvl_answer_nil();
  MvlKonturRequest request{};
  request.input[0] = args[0]->resval.name[0];
  request.input[1] = args[0]->resval.name[1];
  double pick[3] = {0, 0, 0};
  if (isPoint(args[1])) {
    // A 2D point fills only x and y and leaves z at 0. The request keeps a pointer to pick, which
    // therefore has to live until mvl_kontur returns.
    std::copy(args[1]->resval.point, args[1]->resval.point + (args[1]->restype == RTPOINT ? 2 : 3), pick);
    request.pick = pick;
  }
  request.flags = static_cast<uint32_t>(static_cast<int32_t>(flags));
  // A nil gap means 0.25 with the relative flag forced on; a given number leaves that flag as the
  // script passed it.
  request.gap = isGap(args[3]) ? gapOf(args[3]) : 0.25;
  if (args[3]->restype == RTNIL) request.flags |= MVL_KONTUR_RELATIVE_GAP;
  const std::string layers = contourLayers();
  request.layers = layers.c_str();
  const int ran = mvl_kontur(&request);
  int status;
  if (ran == 1 && request.count > 0) {
    KvRbChain chain;
    KvRbAppender out(chain);
    // Two contours starting at 0 and 3 with kinds 1 and 0 give ("SSNAME" set) ("POS" (0 3))
    // ("KIND" (1 0)). A result of text frames alone has a count of 1 without items, so both inner
    // lists stay empty.
    out.append(kvutBuildList(RTLB, RTSTR, "SSNAME", RTPICKS, request.result, RTLE, RTLB, RTSTR, "POS", RTLB, RTNONE));
    for (int k = 0; k < request.count && request.items; ++k)
      if (resbuf* rb = out.add(RTLONG)) rb->resval.i32 = request.items[k].start;
    out.append(kvutBuildList(RTLE, RTLE, RTLB, RTSTR, "KIND", RTLB, RTNONE));
    for (int k = 0; k < request.count && request.items; ++k)
      if (resbuf* rb = out.add(RTSHORT)) rb->resval.i16 = static_cast<int16_t>(request.items[k].kind);
    out.append(kvutBuildList(RTLE, RTLE, RTNONE));
    status = out.failed() ? mvl_answer_nil() : mvl_answer_list(chain);
  } else {
    status = mvl_answer_nil();
  }
  mvl_kontur_items_free(&request.items, &request.count);
  return status;
}

int mvltopoBody() {
  const resbuf* a = mvl_getargs();
  // Exactly two arguments are accepted, and the flags must be a short here.
  if (!a || !a->next || a->next->next || a->restype != RTPICKS || a->next->restype != RTSHORT) return mvl_answer_nil();
  const std::string layers = contourLayers();
  KvRbChain groups(mvl_topo(a->resval.name, layers.c_str(), a->next->resval.i16));
  if (!groups) return mvl_answer_nil();
  return mvl_answer(mvl_retlist(groups.get()));
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlkontur", MVL_CMD_LISPFUNC, mvl_guarded<mvlkonturBody>},
    {"mvltopo", MVL_CMD_LISPFUNC, mvl_guarded<mvltopoBody>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
