// A stand-in of the product's sibling utility module KNVUTIL15, as far as the main module calls
// it: the space query and switch knvutil_pmspace, the corners of the visible area
// knvutil_pm_visible_vp_edges, a drawing frame's window knvutil_pmscxd and the conditional zoom
// knvutil_pmcondzoom (knvutil15.h), the scale functions knvutil_pmscreal, knvutil_pmscunru and
// knvutil_pmscget, the system overshoot of centre lines knvutil_getsystemovershoot, the simple
// note knvutil_simplenote (noted, not drawn), the date template mvl_dateformat, the frame of the
// title block at a point knvutil_pmscgetex (knvutil15.h), and the drafting-standard
// configuration service of mvlCfgSvc (knvutil15.h), whose settings tests make.
// It is a host module; at init it registers its library with the framework's module loader under
// "KNVUTIL15", so that late-bound calls find it, and at unload it withdraws it.
#include "siblings/knvutil15/knvutil15.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb_database.h"
#include "korvane/db/resbuf.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_viewports.h"
#include "korvane/rx/host_names.h"
#include "korvane/rx/kvrx.h"
#include "kvme/kvnv_title_service.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_load.h"
#include "mavren/mvl_heap.h"
#include "siblings/sibling_keep.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_system.h"

namespace {

constexpr const char* kModuleKey = "KNVUTIL15";
constexpr const char* kModuleFile = "knvutil15.kvx";

bool readShort(const char* name, int16_t& out) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSHORT) return false;
  out = rb.resval.i16;
  return true;
}

bool setShort(const char* name, int16_t value) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = value;
  return kvedSetVar(name, &rb) == RTNORM;
}

// 2 paper space, 1 model space in tiled viewports, 3 model space through a layout viewport;
// 0 without a drawing.
int32_t spaceCode() {
  int16_t tilemode = 1, cvport = 2;
  if (!kvDocManagerPtr()->curDocument() || !readShort("TILEMODE", tilemode) || !readShort("CVPORT", cvport)) return 0;
  if (tilemode != 0) return 1;
  return cvport == 1 ? 2 : 3;
}

// Model space through the layout: the viewport that was current stays, else the first one that
// is on.
void enterLayoutModelSpace() {
  int16_t cvport = 1;
  if (readShort("CVPORT", cvport) && cvport > 1) return;
  KvRbChain list;
  if (kvedVports(list.out()) != RTNORM) return;
  for (const resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype == RTSHORT && rb->resval.i16 > 1 && kvedSetCurrentVPort(rb->resval.i16) == Kv::eOk) break;
}

// A positive finite number that is the whole text; false otherwise.
bool positiveNumber(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (!end || *end || !std::isfinite(v) || v <= 0) return false;
  *out = v;
  return true;
}

// The drafting-standard configuration service, with what tests set.
class CfgService : public KnvUtilCfgService {
 public:
  KvDbDatabase* sourceDatabase() override { return m_source.get(); }
  const char* standardName() override { return m_hasStandard ? m_standard.c_str() : nullptr; }
  const char* drawingScale() override {
    auto it = m_values.find("SCALE");
    return it == m_values.end() ? nullptr : it->second.c_str();
  }
  KvDbDatabase* standardDatabase() override { return m_standardDb.get(); }
  int setValue(const char* key, const char* text) override {
    if (!key || !text) return 0;
    m_values[kvhostNameUpper(key)] = text;
    return 1;
  }
  MvlCfgObject* configurationTree(const char* application) override {
    (void)application;
    return nullptr;
  }
  // Drawings bring no tree of their own here: the module reads the drawing's stored one.
  MvlCfgObject* dwgConfigTree(const char* application, int mode) override {
    (void)application;
    (void)mode;
    return nullptr;
  }

  const char* templateName() override { return value("TEMPLATE"); }

  const char* textValue(const char* key) override {
    if (!key) return nullptr;
    if (m_hasUserName && strcasecmp(key, "mvl@User@UserName") == 0) return m_userName.c_str();
    MvlCfgObject* object = mvl_cfggetat(nullptr, key);
    try {
      if (!object || !object->getString(m_text)) return nullptr;
    } catch (...) {  // out of memory: no text
      return nullptr;
    }
    return m_text.c_str();
  }
  void setUserName(const char* name) {
    m_hasUserName = name != nullptr;
    m_userName = name ? name : "";
  }

  void setStandard(const char* name) {
    m_hasStandard = name != nullptr;
    m_standard = name ? name : "";
  }
  void setScale(const char* text) {
    if (text) m_values["SCALE"] = text;
    else m_values.erase("SCALE");
  }
  const char* value(const char* key) {
    if (!key) return nullptr;
    auto it = m_values.find(kvhostNameUpper(key));
    return it == m_values.end() ? nullptr : it->second.c_str();
  }
  std::unique_ptr<KvDbDatabase>& standardDb() { return m_standardDb; }
  std::unique_ptr<KvDbDatabase>& source() { return m_source; }
  void reset() {
    m_hasStandard = false;
    m_standard.clear();
    m_values.clear();
    m_standardDb.reset();
    m_source.reset();
    setUserName(nullptr);
  }

 private:
  bool m_hasStandard = false;
  bool m_hasUserName = false;
  std::string m_userName, m_text;
  std::string m_standard;
  std::map<std::string, std::string> m_values;
  std::unique_ptr<KvDbDatabase> m_standardDb, m_source;
};

CfgService& service() {
  static CfgService s;
  return s;
}

int readInto(std::unique_ptr<KvDbDatabase>& slot, const char* path) {
  if (!path) {
    slot.reset();
    return 1;
  }
  std::string error;
  KvDbDatabase* db = kvedReadDrawing(path, &error);
  if (!db) return 0;
  slot.reset(db);
  return 1;
}

// What a test set as the product's date template.
std::string& dateFormat() {
  static std::string format;
  return format;
}

bool& frameLookup() {
  static bool on = true;
  return on;
}

using TitleData = int16_t (*)(const int64_t*, resbuf**);

// The frame of a title block from the title-block module's data: the entity under "HRA" of its
// "XDATA" sublist. false when the module or the data give none.
bool titleFrame(TitleData data, const KvDbObjectId& title, kds_name frame) {
  kds_name name = {0, 0};
  if (kvdbGetKdsName(name, title) != Kv::eOk) return false;
  resbuf* list = nullptr;
  const int status = data(name, &list);
  KvRbChain owned(list);
  if (status != 1) return false;
  bool inXdata = false;
  for (const resbuf* rb = owned.get(); rb; rb = rb->next) {
    if (rb->restype != RTSTR || !rb->resval.str) continue;
    if (std::strcmp(rb->resval.str, "XDATA") == 0) inXdata = true;
    else if (inXdata && std::strcmp(rb->resval.str, "HRA") == 0 && rb->next && rb->next->restype == RTSTR)
      return kvdbHandEnt(rb->next->resval.str, frame) == RTNORM;
  }
  return false;
}

// A title block's frame and its extents (world, x and y; none when it has none).
struct Frame {
  int64_t name[2];
  bool bounded;
  double lo[2], hi[2];
};

// The frames of the title blocks in the title iterator's order, and what answered them.
struct Frames {
  KvNvTitleService* service = nullptr;
  TitleData data = nullptr;
  std::vector<Frame> list;
};

// The frames of each drawing, kept between lookups (siblings/sibling_keep.h).
KvSiblingKeep<Frames>& keptFrames() {
  static KvSiblingKeep<Frames> kept;
  return kept;
}

// The entity's extents (world, x and y); false when it has none.
bool extentsOf(const kds_name frame, double lo[2], double hi[2]) {
  KvDbObjectId id;
  KvDbEntity* entity = nullptr;
  if (kvdbGetObjectId(id, frame) != Kv::eOk || kvdbOpenObject(entity, id, KvDb::kForRead) != Kv::eOk || !entity)
    return false;
  KvDbExtents ext;
  const bool has = entity->getGeomExtents(ext) == Kv::eOk && ext.isValid();
  entity->close();
  if (has) {
    lo[0] = ext.minPoint().x, lo[1] = ext.minPoint().y;
    hi[0] = ext.maxPoint().x, hi[1] = ext.maxPoint().y;
  }
  return has;
}

// The frames of the title blocks the service's new iterator walks; false without an iterator.
bool collectFrames(Frames& frames) {
  KvNvTitleIterator* it = frames.service->newTitleIterator();
  if (!it) return false;
  // A new iterator already stands on the first title block: starting it again would collect
  // the title blocks twice.
  for (; !it->done(); it->step()) {
    KvDbObjectId title;
    Frame f{};
    if (it->titleId(title) != Kv::eOk || !titleFrame(frames.data, title, f.name)) continue;
    f.bounded = extentsOf(f.name, f.lo, f.hi);
    frames.list.push_back(f);
  }
  it->release();
  return true;
}

// The first title block's frame whose extents (borders included) hold the world point; false
// when none does.
bool frameAt(const double* point, kds_name frame) {
  auto* service = KvNvTitleService::cast(kvrxGetService(KVNV_TITLE_SERVICE_NAME));
  void* cell = nullptr;
  const bool resolved = mv_load_GetMWLObject()->resolveFunction("KNVTITLE", "mvl_titgetdata", &cell) != nullptr;
  auto data = resolved ? reinterpret_cast<TitleData>(cell) : nullptr;
  if (!service || !data) return false;
  const Frames* frames = keptFrames().find();
  Frames made;
  if (!frames || frames->service != service || frames->data != data) {
    made.service = service;
    made.data = data;
    if (!collectFrames(made)) return false;
    keptFrames().keep(made);
    frames = &made;
  }
  for (const Frame& f : frames->list)
    if (f.bounded && point[0] >= f.lo[0] && point[0] <= f.hi[0] && point[1] >= f.lo[1] && point[1] <= f.hi[1]) {
      frame[0] = f.name[0];
      frame[1] = f.name[1];
      return true;
    }
  return false;
}

}  // namespace

extern "C" {

// The presets of the drafting standard for a configuration section being edited: the stand-in
// changes nothing in it and only asks whether to take them (a message box: Yes answers 1).
int32_t mvl_prslv_dialog(void* configuration, void* parentWindow) {
  if (!configuration) return 0;
  return MessageBoxA(parentWindow, "Take the presets of the drafting standard?", "Presets", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES
             ? 1
             : 0;
}

// mode 0 answers the space code; 1, 2 and 3 switch to that space and answer the space code then
// in force (unchanged when the switch cannot be made); any other mode answers 0.
int32_t knvutil_pmspace(int32_t mode) {
  if (mode < 0 || mode > 3 || !kvDocManagerPtr()->curDocument()) return 0;
  if (mode == 1) {
    setShort("TILEMODE", 1);
  } else if (mode == 2 || mode == 3) {
    int16_t tilemode = 1;
    if (readShort("TILEMODE", tilemode) && tilemode != 0) setShort("TILEMODE", 0);
    if (mode == 2) setShort("CVPORT", 1);
    else enterLayoutModelSpace();
  }
  return spaceCode();
}

// The lower-left and upper-right corners of the area the current view shows, in user
// coordinates: the view's height about its centre, as wide as the screen's proportions make it.
// 1, or 0 without a drawing.
int32_t knvutil_pm_visible_vp_edges(double* lowerLeft, double* upperRight) {
  if (!lowerLeft || !upperRight || !kvDocManagerPtr()->curDocument()) return 0;
  KvEdView view = kvedGetView();
  double width = view.height;
  resbuf screen{};
  if (kvedGetVar("SCREENSIZE", &screen) == RTNORM && (screen.restype == RTPOINT || screen.restype == RT3DPOINT) &&
      screen.resval.point[1] > 0)
    width = view.height * screen.resval.point[0] / screen.resval.point[1];
  resbuf display{}, user{};
  display.restype = user.restype = RTSHORT;
  display.resval.i16 = 2;
  user.resval.i16 = 1;
  const double corners[2][3] = {{view.centre[0] - width / 2, view.centre[1] - view.height / 2, 0},
                                {view.centre[0] + width / 2, view.centre[1] + view.height / 2, 0}};
  return kvedTrans(corners[0], &display, &user, 0, lowerLeft) == RTNORM &&
                 kvedTrans(corners[1], &display, &user, 0, upperRight) == RTNORM
             ? 1
             : 0;
}

// A drawing frame's window (knvutil15.h): kind 1 with the extents of the first closed polyline of
// the block, through the reference; kind 2 for another block reference; kind 0 for anything else.
// 1 answered (the kind says what), 0 without a drawing or a place for the answers.
int32_t knvutil_pmscxd(const int64_t* frame, double* corner1, double* corner2, int32_t* kind) {
  if (!frame || !corner1 || !corner2 || !kind || !kvDocManagerPtr()->curDocument()) return 0;
  *kind = 0;
  KvDbObjectId id;
  kds_name name = {frame[0], frame[1]};
  KvDbBlockReference* ref = nullptr;
  if (kvdbGetObjectId(id, name) != Kv::eOk || kvdbOpenObject(ref, id, KvDb::kForRead) != Kv::eOk || !ref) return 1;
  const KvGeMatrix3d toWorld = ref->blockTransform();
  KvDbBlockTableRecord* block = nullptr;
  if (kvdbOpenObject(block, ref->blockTableRecord(), KvDb::kForRead) != Kv::eOk || !block) {
    ref->close();
    return 1;
  }
  *kind = 2;
  for (const KvDbObjectId& e : block->entityIds()) {
    KvDbPolyline* pl = nullptr;
    if (kvdbOpenObject(pl, e, KvDb::kForRead) != Kv::eOk || !pl) continue;
    if (pl->isClosed() && pl->numVerts() >= 2) {
      double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      for (unsigned i = 0; i < pl->numVerts(); ++i) {
        KvGePoint3d p;
        if (pl->getPointAt(i, p) != Kv::eOk) continue;
        p = toWorld * p;
        const double c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
      }
      if (lo[0] <= hi[0]) {
        std::copy(lo, lo + 3, corner1);
        std::copy(hi, hi + 3, corner2);
        *kind = 1;
      }
    }
    pl->close();
    if (*kind == 1) break;
  }
  block->close();
  ref->close();
  return 1;
}

// The conditional zoom (knvutil15.h): 1 when the window (world corners) lies inside the current
// view, 2 after ZOOM Window showed it, 0 when it could not be shown. The other four values are
// not used.
int32_t knvutil_pmcondzoom(const double* corner1, const double* corner2, double, double, double, double) {
  if (!corner1 || !corner2 || !kvDocManagerPtr()->curDocument()) return 0;
  resbuf world{}, display{}, user{};
  world.restype = display.restype = user.restype = RTSHORT;
  world.resval.i16 = 0;
  display.resval.i16 = 2;
  user.resval.i16 = 1;
  double lo[3], hi[3];
  if (!knvutil_pm_visible_vp_edges(lo, hi)) return 0;
  // The view's corners and the window's, both in the display system.
  double vl[3], vh[3], a[3], b[3];
  if (kvedTrans(lo, &user, &display, 0, vl) != RTNORM || kvedTrans(hi, &user, &display, 0, vh) != RTNORM ||
      kvedTrans(corner1, &world, &display, 0, a) != RTNORM || kvedTrans(corner2, &world, &display, 0, b) != RTNORM)
    return 0;
  auto inside = [&](const double* p) {
    return p[0] >= std::min(vl[0], vh[0]) && p[0] <= std::max(vl[0], vh[0]) && p[1] >= std::min(vl[1], vh[1]) &&
           p[1] <= std::max(vl[1], vh[1]);
  };
  if (inside(a) && inside(b)) return 1;
  double u1[3], u2[3];
  if (kvedTrans(corner1, &world, &user, 0, u1) != RTNORM || kvedTrans(corner2, &world, &user, 0, u2) != RTNORM) return 0;
  return kvedCommand(RTSTR, "_.ZOOM", RTSTR, "_W", RT3DPOINT, u1, RT3DPOINT, u2, RTNONE) == RTNORM ? 2 : 0;
}

// The drawing scale factor of a scale text (knvutil15.h): 1 with the factor, 0 for a text that
// is no scale text (the factor is left as it is).
int32_t knvutil_pmscreal(char* scaleText, double* factor) {
  if (!scaleText || !factor) return 0;
  std::string text = scaleText;
  size_t colon = text.find(':');
  double sheet = 0, model = 0;
  if (colon == std::string::npos || !positiveNumber(text.substr(0, colon), &sheet) ||
      !positiveNumber(text.substr(colon + 1), &model))
    return 0;
  double f = model / sheet;
  if (!std::isfinite(f) || f <= 0) return 0;
  *factor = f;
  return 1;
}

// A dimension scale turned into the drawing scale factor and its scale text (knvutil15.h; a new
// text the caller releases with mvl_free): 1, or 0 for a scale that is not positive and finite.
int32_t knvutil_pmscunru(double dimscale, double* factor, char** scaleText) {
  if (!factor || !scaleText || !std::isfinite(dimscale) || dimscale <= 0) return 0;
  char text[64];
  if (dimscale >= 1) std::snprintf(text, sizeof text, "1:%g", dimscale);
  else std::snprintf(text, sizeof text, "%g:1", 1 / dimscale);
  char* copy = mvl_strdup(text);
  if (!copy) return 0;
  *factor = dimscale;
  *scaleText = copy;
  return 1;
}

// The drawing scale at a point (world coordinates): the factor of the drawing scale text that is
// set (knvutil15.h), 1.0 without one. word, when given, receives 0. 1, or 0 without a drawing or
// a place for the scale.
int32_t knvutil_pmscget(const double* point, double* scale, int32_t* word) {
  if (!point || !scale || !kvDocManagerPtr()->curDocument()) return 0;
  double factor = 1.0;
  if (const char* text = service().drawingScale()) {
    std::string copy = text;
    if (!knvutil_pmscreal(copy.data(), &factor)) factor = 1.0;
  }
  *scale = factor;
  if (word) *word = 0;
  return 1;
}

// The system overshoot (knvutil15.h). 1, or 0 without a drawing or a request.
int32_t knvutil_getsystemovershoot(void* request) {
  auto* r = static_cast<KnvUtilOvershootRequest*>(request);
  if (!r || !kvDocManagerPtr()->curDocument() || !std::isfinite(r->length)) return 0;
  double factor = r->scale;
  if (!(factor > 0)) {
    resbuf rb{};
    factor = kvedGetVar("DIMSCALE", &rb) == RTNORM && rb.restype == RTREAL ? rb.resval.real : 0;
    if (!(factor > 0)) factor = 1;
  }
  r->overshoot = std::min(std::max(std::fabs(r->length) / 10, 2.0), 5.0) * factor;
  return 1;
}

// Notes the simple note's fields (text, sort, arrow, style, alignment, start point or nil,
// the number of points) in the command log. 1, or 0 without a record.
int32_t knvutil_simplenote(void* request) {
  const auto* r = static_cast<const KnvUtilSimpleNote*>(request);
  if (!r) return 0;
  int32_t points = 0;
  for (const resbuf* rb = r->points; rb; rb = rb->next)
    if (rb->restype == RTPOINT || rb->restype == RT3DPOINT) ++points;
  KvRbChain values(kvutBuildList(RTSTR, r->text ? r->text : "", RTSTR, r->sort ? r->sort : "", RTSHORT, r->arrow,
                                  RTSHORT, r->style, RTSHORT, r->align, RTNONE));
  resbuf* tail = values.get();
  while (tail && tail->next) tail = tail->next;
  if (tail)
    tail->next = r->start ? kvutBuildList(RT3DPOINT, r->start, RTLONG, points, RTNONE)
                          : kvutBuildList(RTNIL, RTLONG, points, RTNONE);
  kvedCmdLogAdd("KNVUTIL_SIMPLENOTE", values.get());
  return 1;
}

// The frame of the title block at a point (knvutil15.h): 1 when it ran, the frame in the
// request (null when none holds the point); 0 for another type than "TIT", without a drawing or
// with the lookup switched off.
int32_t knvutil_pmscgetex(void* request) {
  auto* r = static_cast<KnvUtilFrameRequest*>(request);
  if (!r || !frameLookup() || !r->type || std::strcmp(r->type, "TIT") != 0 || !kvDocManagerPtr()->curDocument())
    return 0;
  r->frame[0] = r->frame[1] = 0;
  resbuf user{}, world{};
  user.restype = world.restype = RTSHORT;
  user.resval.i16 = 1;
  world.resval.i16 = 0;
  double point[3];
  if (kvedTrans(r->point, &user, &world, 0, point) != RTNORM) return 0;
  kds_name frame = {0, 0};
  try {
    if (frameAt(point, frame)) {
      r->frame[0] = frame[0];
      r->frame[1] = frame[1];
    }
  } catch (...) {  // out of memory: the lookup did not run
    return 0;
  }
  return 1;
}

void* mvlCfgSvc(void) { return static_cast<KnvUtilCfgService*>(&service()); }

// The product's date template (a heap text for the caller), none unless a test set one.
char* mvl_dateformat(void) { return dateFormat().empty() ? nullptr : mvl_strdup(dateFormat().c_str()); }
void knvutil_test_set_dateformat(const char* format) { dateFormat() = format ? format : ""; }
void knvutil_test_set_user_name(const char* name) { service().setUserName(name); }
void knvutil_test_set_frame_lookup(int on) { frameLookup() = on != 0; }

void knvutil_test_set_standard(const char* name) { service().setStandard(name); }
void knvutil_test_set_scale(const char* scaleText) { service().setScale(scaleText); }
int knvutil_test_set_standard_drawing(const char* dxf) { return readInto(service().standardDb(), dxf); }
int knvutil_test_set_source_drawing(const char* dxf) { return readInto(service().source(), dxf); }
const char* knvutil_test_value(const char* key) { return service().value(key); }
void knvutil_test_reset(void) {
  service().reset();
  dateFormat().clear();
  frameLookup() = true;
}

int kvrxEntryPoint(int msg, void* pkt) {
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  switch (msg) {
    case kKvRxInitApp: {
      HMODULE self = GetModuleHandleA(kModuleFile);
      if (!self || !loader->registerModule(kModuleKey, self)) return kKvRxRetError;
      kvrxRegisterAppMDIAware(pkt);
      kvrxUnlockApplication(pkt);
      keptFrames().start();
      return kKvRxRetOK;
    }
    case kKvRxUnloadApp:
      keptFrames().stop();
      loader->withdrawModule(kModuleKey);
      // The drawings it read go with it; what it was told by tests is forgotten.
      knvutil_test_reset();
      return kKvRxRetOK;
    default:
      return kKvRxRetOK;
  }
}

}  // extern "C"
