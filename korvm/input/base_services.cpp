// The input layer's services to the base functions (selection-set registry, point input),
// installed when the module loads.
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "korvm/input/prompts.h"
#include "korvm/input/message_boxes.h"
#include "korvm/input/selection_sets.h"
#include "mavren/mvl_heap.h"

namespace {

// A point with a rubber band from base; no keywords.
int pointFrom(int options, const char* prompt, const double* base, double* result) {
  if (!mvl_initget(options, nullptr)) return 0;
  resbuf from{};
  from.restype = RT3DPOINT;
  for (int i = 0; i < 3; ++i) from.resval.point[i] = base[i];
  MvlGetPointDesc desc;
  desc.prompt = prompt;
  desc.dragMode = "rubber";
  desc.dragArgs = &from;
  int16_t answer = mvl_getpoint(&desc);
  if (answer == RT3DPOINT)
    for (int i = 0; i < 3; ++i) result[i] = desc.resultPoint[i];
  return answer;
}

// A pick in the world mode, entities made of others taken whole (a copy of such an entity is the
// entity, not one of its parts).
int nestedPick(const char* prompt, kds_name picked, resbuf** list, resbuf** containers, bool* inDrawing) {
  static const char* const kWhole[] = {"NOCUSTOM", nullptr};
  MvlSelRequest request;
  request.mode = 'x';
  request.empty = 1;
  request.obj2 = kWhole;
  request.prompt = prompt;
  int st = mvl_sel(&request);
  mvl_free(request.inputText);
  KvRbChain entityList(request.entityList);
  KvRbChain nesting(request.containers);
  *list = nullptr;
  *containers = nullptr;
  *inDrawing = true;
  if (st != 1) return st;
  picked[0] = request.picked[0];
  picked[1] = request.picked[1];
  if (nesting && entityList) {
    const resbuf* type = mvl_entassoc(0, entityList.get());
    *inDrawing = type && type->resval.str && mvl_sel_carries_kind(type->resval.str);
  }
  *list = entityList.release();
  *containers = nesting.release();
  return st;
}

[[maybe_unused]] const bool kInstalled = [] {
  MvlNeighbourServices& s = mvl_neighbour_services();
  s.ssenlist = &mvl_ssenlist;
  s.ssadd = &mvl_ssadd;
  s.ssfree = &mvl_ssfree;
  s.sststinlist = &mvl_sststinlist;
  s.getPoint = &pointFrom;
  s.nestedPick = &nestedPick;
  s.vdclwarning = &mvl_vdclwarning;
  return true;
}();

}  // namespace
