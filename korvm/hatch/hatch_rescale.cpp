// The symbol-scale callback of the product's hatches. A hatch's extended data (application
// "MVLHATCH", suffix "13") carries after the text "DATA" its stored scale (1042) and reference
// point (1011), and after the text "UCS" the origin and directions (three 1010) of the
// coordinate system it was made in; the new pattern spacing and scale are the new symbol scale
// times the stored scale, set in that coordinate system with the hatch's own origin (groups 43
// and 44) as snap base.
#include <strings.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_viewports.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/sysvar_holder.h"
#include "korvm/base/xdata.h"
#include "korvm/hatch/hatch_pattern.h"
#include "korvm/hatch/hatch_unit.h"
#include "korvm/hatch/scale_values.h"
#include "korvm/objects/obj_context.h"
#include "kvme/kvme_pm_service.h"

namespace {

bool isText(const resbuf* rb, const char* text) {
  return rb && rb->restype == 1000 && rb->resval.str && strcasecmp(rb->resval.str, text) == 0;
}

// The new symbol scale of the message's parameter list: 0 when missing, nil or unreadable.
double newSymbolScale(void* parameters) {
  if (!parameters) return 0.0;
  resbuf* cursor = static_cast<resbuf*>(parameters);
  const char* failKey = nullptr;
  KvRbChain value;
  const short rc = mvl_init_getassocargs(&failKey, &cursor, "NEWSYMBOLSCALE", kKeyOptListOrNil, value.out(), nullptr);
  if (rc != 1 && rc != 2) return 0.0;
  MvlScaleArg scale;
  scale.set(value.get());
  return scale.value;
}

struct HatchData {
  double storedScale = 0;
  double reference[3] = {0, 0, 0};
  double ucs[3][3] = {};
};

// Reads "DATA" with its scale and point and "UCS" with its three points from the block
// [first, end]; false when any is missing or a 1002 comes between "DATA" and its values.
bool readHatchData(const resbuf* first, const resbuf* end, HatchData& out) {
  const resbuf* stop = end ? end->next : nullptr;
  bool haveScale = false, havePoint = false, haveUcs = false;
  for (const resbuf* rb = first; rb != stop && !(haveScale && havePoint); rb = rb->next) {
    if (!isText(rb, "DATA")) continue;
    const resbuf* v = rb->next;
    for (; v != stop && v->restype != 1002 && v->restype != 1042; v = v->next) {}
    if (v == stop || v->restype != 1042) return false;
    out.storedScale = std::fabs(v->resval.real);
    haveScale = true;
    for (v = v->next; v != stop && v->restype != 1002 && v->restype != 1011; v = v->next) {}
    if (v == stop || v->restype != 1011) return false;
    std::memcpy(out.reference, v->resval.point, sizeof out.reference);
    havePoint = true;
  }
  for (const resbuf* rb = first; rb != stop && !haveUcs; rb = rb->next) {
    if (!isText(rb, "UCS")) continue;
    const resbuf* v = rb->next;
    int n = 0;
    for (; n < 3 && v != stop && v->restype == 1010; ++n, v = v->next) std::memcpy(out.ucs[n], v->resval.point, sizeof out.ucs[n]);
    haveUcs = n == 3;
    if (!haveUcs) return false;
  }
  return haveScale && havePoint && haveUcs;
}

bool makeUcsCurrent(const double ucs[3][3]) {
  const KvGePoint3d origin(ucs[0][0], ucs[0][1], ucs[0][2]);
  const KvGeVector3d x(ucs[1][0], ucs[1][1], ucs[1][2]);
  const KvGeVector3d y(ucs[2][0], ucs[2][1], ucs[2][2]);
  KvGeMatrix3d m;
  m.setCoordSystem(origin, x, y, x.crossProduct(y));
  return kvedSetCurrentUCS(m) == Kv::eOk;
}

void rescale(const KvNvObjCallbackData& d) {
  double scale = newSymbolScale(d.data);
  if (scale == 0.0) return;
  MvlXdataRequest request{};
  request.entity[0] = d.objectEntity[0];
  request.entity[1] = d.objectEntity[1];
  std::strcpy(request.name, "MVLHATCH");
  std::strcpy(request.suffix, "13");
  resbuf *position = nullptr, *blockEnd = nullptr;
  int hasSection = 0, found = 0;
  const int read = mvl_retxdata(&request, &position, &blockEnd, &hasSection, &found);
  KvRbChain list(request.list);
  if (!read || !found) return;
  if (const resbuf* type = mvl_entassoc(0, list.get()); type && (!type->resval.str || std::strcmp(type->resval.str, "HATCH")))
    return;
  const resbuf* g43 = mvl_entassoc(43, list.get());
  const resbuf* g44 = mvl_entassoc(44, list.get());
  const bool haveSnapBase = g43 && g44;
  const KvGePoint2d snapBase(haveSnapBase ? g43->resval.real : 0, haveSnapBase ? g44->resval.real : 0);
  HatchData data;
  if (!readHatchData(position ? position->next : nullptr, blockEnd, data)) return;
  if (!makeUcsCurrent(data.ucs)) return;
  list.reset();
  KvDbObjectId id;
  if (scale < 0 && ptrKvNvPMService && kvdbGetObjectId(id, d.objectEntity) == Kv::eOk) {
    MvlPMScaleRequest ask;
    ask.point = KvGePoint3d(data.reference[0], data.reference[1], data.reference[2]);
    ask.entityId = id;
    ask.flag = 0;
    if (ptrKvNvPMService->scaleRequest(ask)) scale = ask.factor2;
  }
  if (!(scale > 0)) return;
  KvNvSysVar snap("SNAPBASE");
  if (haveSnapBase) snap.setPoint2d(snapBase);
  MvlHtcUpdRecord update;
  update.entity[0] = d.objectEntity[0];
  update.entity[1] = d.objectEntity[1];
  update.spacing = update.scale = scale * data.storedScale;
  update.mask = MVL_HTC_SET_SPACE | MVL_HTC_SET_SCALE;
  const int updated = mvl_htcupd(&update);
  if (updated == 1 || updated == MVL_HTCUPD_NOT_EVALUATED) {
    MvlHtcAdaptRecord adapt;
    adapt.entity[0] = d.objectEntity[0];
    adapt.entity[1] = d.objectEntity[1];
    mvl_htcadapt(&adapt);
  }
}

}  // namespace

extern "C" void mvl_htc_rescale(KvNvObjCallbackData* data) {
  if (!data) return;
  try {
    rescale(*data);
  } catch (...) {
  }
}
