// A stand-in of the hatch-behaviour module for the hidden-line script functions: it registers
// itself with the framework's module loader under "MVLBH15", records every call of its
// functions with the arguments as they arrive, and answers as the test tells it.
// (tbh-log) answers the recorded lines and empties the record; (tbh-answer n) sets the answer
// of the functions that answer a status. An entity carrying extended data of "TBH_HARDWARE"
// with a real (1040) is one of its objects; its contour is the square of that half size around
// the entity's point (group 10), answered as LINE lists on the entity's layer. (tbh-hide-boxes T)
// makes the hide operation fill its output sets (see hideByBoxes).

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "mavren/mvl_heap.h"
#include "tests/scripts/sibling_module.h"

namespace {

// An address of this module's own, by which it finds its file.
void selfMarker() {}

std::vector<std::string> g_log;
int g_answer = 1;
resbuf* g_extra = nullptr;  // the chain handed out by the holder of mvlbehi_bh_removeZemloFB2

void note(const std::string& line) { g_log.push_back(line); }

std::string setSize(const int64_t* ss) {
  int32_t n = -1;
  if (ss) kvedSSLength(ss, &n);
  return std::to_string(n);
}

std::string describe(const resbuf* chain) {
  std::string out = "(";
  for (const resbuf* rb = chain; rb; rb = rb->next) {
    if (out.size() > 1) out += " ";
    switch (rb->restype) {
      case RTSTR: out += std::string("\"") + rb->resval.str + "\""; break;
      case RTREAL: {
        char b[32];
        std::snprintf(b, sizeof b, "%g", rb->resval.real);
        out += b;
        break;
      }
      case RTSHORT: out += std::to_string(rb->resval.i16); break;
      case RTPICKS: out += "set"; break;
      case RTENAME: out += "ename"; break;
      case RTLB: out += "["; break;
      case RTLE: out += "]"; break;
      case RTNIL: out += "nil"; break;
      case RTT: out += "T"; break;
      default: out += std::to_string(rb->restype); break;
    }
  }
  return out + ")";
}

int logHandler() { return kvTestAnswerLog(g_log); }

// (tbh-hide-boxes T): the hide operation also fills its two output sets, by boxes: every curve
// whose box lies inside the box of a mask is copied into the second set (hidden), the others
// into the first (visible). Enough to cut text frames out of a contour around them.
bool g_hideBoxes = false;

bool boxOf(const int64_t* name, KvDbExtents& ext) {
  KvDbObjectId id;
  KvDbEntity* e = nullptr;
  if (kvdbGetObjectId(id, name) != Kv::eOk || kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk) return false;
  const bool ok = e->getGeomExtents(ext) == Kv::eOk && ext.isValid();
  e->close();
  return ok;
}

bool within(const KvDbExtents& inner, const KvDbExtents& outer) {
  return inner.minPoint().x >= outer.minPoint().x && inner.minPoint().y >= outer.minPoint().y &&
         inner.maxPoint().x <= outer.maxPoint().x && inner.maxPoint().y <= outer.maxPoint().y;
}

void hideByBoxes(const int64_t* masks, const int64_t* curves, int64_t* visible, int64_t* hidden) {
  int32_t nm = 0, nc = 0;
  kvedSSLength(masks, &nm);
  kvedSSLength(curves, &nc);
  std::vector<KvDbExtents> boxes;
  for (int32_t i = 0; i < nm; ++i) {
    kds_name m = {0, 0};
    KvDbExtents ext;
    if (kvedSSName(masks, i, m) == RTNORM && boxOf(m, ext)) boxes.push_back(ext);
  }
  for (int32_t i = 0; i < nc; ++i) {
    kds_name c = {0, 0}, copy = {0, 0};
    KvDbExtents ext;
    if (kvedSSName(curves, i, c) != RTNORM || !boxOf(c, ext)) continue;
    KvRbChain list(kvdbEntGet(c));
    if (!list || kvdbEntMakeX(list.get(), copy) != RTNORM) continue;
    bool inside = false;
    for (const KvDbExtents& b : boxes) inside = inside || within(ext, b);
    int64_t* out = inside ? hidden : visible;
    kvedSSAdd(copy, out, out);
  }
}

int hideBoxesHandler() {
  const resbuf* a = kvedGetArgs();
  g_hideBoxes = a && a->restype == RTT;
  kvedRetT();
  return RSRSLT;
}

int answerHandler() {
  const resbuf* a = kvedGetArgs();
  if (!a || a->restype != RTSHORT) return RSERR;
  g_answer = a->resval.i16;
  kvedRetT();
  return RSRSLT;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int16_t mvlbehi_hide(void* front, void* back, void* visible, void* hidden, int32_t flags, int32_t a,
                            int32_t b) {
  note("hide " + setSize(static_cast<int64_t*>(front)) + " " + setSize(static_cast<int64_t*>(back)) + " " +
       setSize(static_cast<int64_t*>(visible)) + " " + setSize(static_cast<int64_t*>(hidden)) + " " +
       std::to_string(flags) + " " + std::to_string(a) + " " + std::to_string(b));
  if (g_hideBoxes && g_answer)
    hideByBoxes(static_cast<int64_t*>(front), static_cast<int64_t*>(back), static_cast<int64_t*>(visible),
                static_cast<int64_t*>(hidden));
  return static_cast<int16_t>(g_answer);
}
EXPORT int32_t mvlbehi_behi_ce_viewregen(int32_t a, int32_t b) {
  note("viewregen " + std::to_string(a) + " " + std::to_string(b));
  return 1;
}
EXPORT int32_t mvlbehi2_rb(const resbuf* args) {
  note("rb " + describe(args));
  return g_answer;
}
EXPORT int16_t mvlbehi_bh_restoreSs(const int64_t* set, double level, int32_t zero) {
  char b[64];
  std::snprintf(b, sizeof b, "%g", level);
  note("restoreSs " + setSize(set) + " " + b + " " + std::to_string(zero));
  return static_cast<int16_t>(g_answer);
}
EXPORT int16_t mvlbehi_bh_restoreSs2(const int64_t* set, double* levels) {
  std::string line = "restoreSs2 " + setSize(set);
  if (!levels) {
    line += " null";
  } else {
    int n = static_cast<int>(-levels[0]);
    for (int i = 0; i <= n; ++i) {
      char b[32];
      std::snprintf(b, sizeof b, " %g", levels[i]);
      line += b;
    }
  }
  note(line);
  return static_cast<int16_t>(g_answer);
}
EXPORT int16_t mvlbehi_bh_recalcfg(const int64_t*, int32_t zero) {
  note("recalcfg ename " + std::to_string(zero));
  return static_cast<int16_t>(g_answer);
}
EXPORT int16_t mvlbehi_bh_recalcss(const int64_t* set, int32_t zero) {
  note("recalcss " + setSize(set) + " " + std::to_string(zero));
  return static_cast<int16_t>(g_answer);
}
EXPORT int16_t mvlbehi_bh_ss2BgFg(const int64_t* set, resbuf** foreground, resbuf** background) {
  note("ss2BgFg " + setSize(set));
  *foreground = kvutBuildList(RTSTR, "F1", RTSTR, "F2", RTNONE);
  *background = kvutBuildList(RTSTR, "B1", RTNONE);
  return static_cast<int16_t>(g_answer);
}
EXPORT int16_t mvlbehi_bh_makeAssoc(const char* kind, resbuf* chain) {
  note(std::string("makeAssoc ") + kind + " " + describe(chain));
  return static_cast<int16_t>(g_answer);
}
EXPORT int16_t mvlbehi_bh_removeZemloFB2(resbuf** listHolder, resbuf*** chainHolder, resbuf** levels) {
  note("removeZemloFB2 " + describe(listHolder ? *listHolder : nullptr));
  g_extra = kvutBuildList(RTSTR, "extra", RTNONE);
  *chainHolder = &g_extra;
  *levels = kvutBuildList(RTREAL, 1.5, RTNONE);
  return static_cast<int16_t>(g_answer);
}
EXPORT int16_t mvlbehi_bh_closureAndFGList(const int64_t* first, const int64_t* second, resbuf** chain) {
  note("closureAndFGList " + setSize(first) + " " + setSize(second));
  *chain = kvutBuildList(RTSTR, "closure", RTNONE);
  return static_cast<int16_t>(g_answer);
}
EXPORT int16_t mvlbehi_bh_findExclude(const int64_t* set, resbuf* list) {
  note("findExclude " + setSize(set) + " " + describe(list));
  return static_cast<int16_t>(g_answer);
}
EXPORT int16_t mvlbehi_bh_editObj(const int64_t* set) {
  note("editObj " + setSize(set));
  return static_cast<int16_t>(g_answer);
}
EXPORT int16_t mvlbehi_bh_scanObj(const int64_t* first, const int64_t* second) {
  note("scanObj " + setSize(first) + " " + setSize(second));
  return static_cast<int16_t>(g_answer);
}
EXPORT char* mvlbehi_getZemloDocumentBlockname(const resbuf* list) {
  const resbuf* type = list;
  while (type && type->restype != 0) type = type->next;
  note(std::string("getZemloDocumentBlockname ") + (type ? type->resval.str : "none"));
  return g_answer ? mvl_strdup("DOCBLOCK") : nullptr;
}
EXPORT int16_t mvlbehi_bh_qnoti(void* request) {
  struct Record {
    int32_t code;
    const int64_t* set;
    int32_t zero;
  }* r = static_cast<Record*>(request);
  note("qnoti " + std::to_string(r->code) + " " + setSize(r->set) + " " + std::to_string(r->zero));
  return static_cast<int16_t>(g_answer);
}
EXPORT int16_t mvlbehi_bh_qrecalc(int32_t zero) {
  note("qrecalc " + std::to_string(zero));
  return static_cast<int16_t>(g_answer);
}
EXPORT int16_t mvl_bh_findPartner(const int64_t* entity, int16_t mode, int64_t* partner) {
  note("findPartner " + std::to_string(mode));
  // Mode 1 finds the entity itself, mode 2 nothing.
  partner[0] = mode == 1 ? entity[0] : 0;
  partner[1] = mode == 1 ? entity[1] : 0;
  return static_cast<int16_t>(g_answer);
}

// The half size of the square of one of its objects; 0 for other entities.
double hardwareSize(const int64_t* entity) {
  if (!entity) return 0;
  resbuf app{};
  app.restype = RTSTR;
  app.resval.str = const_cast<char*>("TBH_HARDWARE");
  KvRbChain list(kvdbEntGetX(entity, &app));
  for (const resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype == 1040) return rb->resval.real;
  return 0;
}

EXPORT int32_t mvlbehi_behi_isKnvBhHardware(const int64_t* entity, int32_t* flag) {
  *flag = hardwareSize(entity) > 0 ? 1 : 0;
  return 1;
}

// The object is the entity's name; the lists come back framed, each as one list.
EXPORT int32_t mvlbehi_behi_knv2contour(void* object, void* entityLists, int32_t code, int32_t) {
  const auto* entity = static_cast<const int64_t*>(object);
  note("knv2contour " + std::to_string(code));
  const double size = hardwareSize(entity);
  KvRbChain list(kvdbEntGet(entity));
  const resbuf* at = list.get();
  while (at && at->restype != 10) at = at->next;
  const resbuf* layer = list.get();
  while (layer && layer->restype != 8) layer = layer->next;
  if (!(size > 0) || !at || !layer) return 0;
  const double* c = at->resval.point;
  const double p[4][3] = {{c[0] - size, c[1] - size, 0}, {c[0] + size, c[1] - size, 0}, {c[0] + size, c[1] + size, 0},
                          {c[0] - size, c[1] + size, 0}};
  resbuf* head = nullptr;
  resbuf** tail = &head;
  for (int k = 0; k < 4; ++k) {
    *tail = kvutBuildList(RTLB, RTDXF0, "LINE", 8, layer->resval.str, 10, p[k], 11, p[(k + 1) % 4], RTLE, 0);
    while (*tail) tail = &(*tail)->next;
  }
  *static_cast<resbuf**>(entityLists) = head;
  return 1;
}

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  static KvTestSiblingModule self("MVLBH15", reinterpret_cast<void*>(&selfMarker));
  if (self.handle(msg, pkt)) return kKvRxRetOK;
  if (msg == kKvRxLoadDwg) {
    if (kvedDefun("tbh-log", 0) == RTNORM) kvedRegFunc(&logHandler, 0);
    if (kvedDefun("tbh-answer", 1) == RTNORM) kvedRegFunc(&answerHandler, 1);
    if (kvedDefun("tbh-hide-boxes", 2) == RTNORM) kvedRegFunc(&hideBoxesHandler, 2);
  }
  return kKvRxRetOK;
}
