// The object system's start and stop: the object types the product supplies, the object
// manager as the host service "KvNvObjService", the three reactors and the double-click filter.
#include <string>

#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/resource_text.h"
#include "korvm/hatch/hatch_unit.h"
#include "korvm/objects/edreactor.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_reactors.h"
#include "korvm/objects/obj_startup.h"
#include "korvm/objects/symbol_scale.h"
#include "mavren/mv_load.h"

namespace {

// The script types: owner "MVL", a type or a host class (exactly that class), the expression
// that loads the callbacks, the callbacks of ES, DS, DG and ER, the priority and the display
// name's string id (0: none).
struct ScriptType {
  // Each row sets either type or hostClass and leaves the other null. Rows without a type apply to
  // a host class and have negative priorities.
  const char* type;
  // Held as a function, not as a class pointer, so that the table is made of constants and the
  // class is asked for when registerBuiltInTypes runs.
  KvRxClass* (*hostClass)();
  const char* autoload;
  const char* es;
  const char* ds;
  const char* dg;
  const char* er;
  // The rescale callback. FIL and CHA are the rows that name one, and both use mvl_filrs.
  const char* rs;
  int16_t priority;
  // Passed to mvl_res_text at registration. With 0 no text is looked up and the record's display
  // name stays null.
  uint32_t displayName;
};

// A null callback goes into the record as null. Rows may share callbacks: line, circle, xline and
// ray all use mvlklinobj, and mvl_chadel serves FIL, CHA and CHAB, so a change to one script
// function can reach several types.
const ScriptType kScriptTypes[] = {
    {"CEN", nullptr, "(mvllade \"MVL\" \"mvlcen\" c:kncentline)", "mvlcenedi", "mvlcenobj", "mvlcenobj", nullptr,
     nullptr, 0, 8272},
    {"CRS", nullptr, "(mvllade \"MVL\" \"mvlcen\" c:kncencross)", "mvlcrsedi", "mvlcrsobjcpy", "mvlcrsobj",
     "mvlcrsdel", nullptr, 0, 8271},
    {"CRC", nullptr, "(mvllade \"MVL\" \"mvlcen\" mvlcrcedi)", "mvlcrcedi", "mvlcrcedi", "mvlcrcedi", "mvlcrcdel",
     nullptr, 0, 8273},
    {"REC", nullptr, "(mvllade \"MVL\" \"mvlbas4\"  c:mvlqu)", "mvlquobj-edi", "mvlquobj-cpy", "mvlquobj", nullptr,
     nullptr, 0, 8274},
    {"FIL", nullptr, "(mvllade \"MVL\" \"mvlfil\"  c:knfillet2d)", "mvl_filedi", "mvl_filcpy", "mvl_filcpy",
     "mvl_chadel", "mvl_filrs", 0, 8275},
    {"CHA", nullptr, "(mvllade \"MVL\" \"mvlfil\"  mvlfilletdim)", "mvl_filcedi", "mvl_filccpy", "mvl_filccpy",
     "mvl_chadel", "mvl_filrs", 0, 8276},
    {"FORM", nullptr, "(mvllade \"MVL\" \"mvlform\" mvlfoES)", "mvlfoES", "mvlfoDS", "mvlfoDG", nullptr, nullptr, 0,
     8277},
    {"HTC", nullptr, "(mvllade \"MVL\" \"mvlhatch\" mvlhtccall)", "mvlhtccbes", "mvlhtccbds", "mvlhtccbdg", nullptr,
     nullptr, 0, 8278},
    {nullptr, KvDbBlockReference::desc, "(mvllade \"mvl\" \"mvlhatch\" mvlhtc12-es-cb)", "mvlhtc12-es-cb",
     "mvlhtc12-ds-cb", "mvlhtc12-dg-cb", nullptr, nullptr, -900, 0},
    {nullptr, KvDbHatch::desc, "(mvllade \"MVL\" \"mvlhatch\" mvlhtccbes2)", "mvlhtccbes2", "mvlhtccbds2",
     "mvlhtccbdg2", nullptr, nullptr, -1000, 0},
    {nullptr, KvDbPolyline::desc, "(mvllade \"mvl\" \"mvlbas3\" mvlbroutrecall)", nullptr, nullptr, "mvlbroutrecall",
     nullptr, nullptr, -1000, 0},
    {"LEADER", nullptr, "(mvlkvxload \"knvsym\" nil)", "mvlobjdummy", nullptr, nullptr, nullptr, nullptr, -1000, 8308},
    {"CHAB", nullptr, "(progn (mvlkvxload \"knvsym\" nil)(mvllade \"MVL\" \"mvlfil\" mvl_chadel))", "mvlobjdummy",
     nullptr, nullptr, "mvl_chadel", nullptr, -1000, 8317},
    {nullptr, KvDbLine::desc, "(mvllade \"mvl\" \"mvlklin\" mvlklinobj)", nullptr, "mvlklinobj", "mvlklinobj", nullptr,
     nullptr, -32000, 0},
    {nullptr, KvDbCircle::desc, "(mvllade \"mvl\" \"mvlklin\" mvlklinobj)", nullptr, "mvlklinobj", "mvlklinobj",
     nullptr, nullptr, -32000, 0},
    {nullptr, KvDbXline::desc, "(mvllade \"mvl\" \"mvlklin\" mvlklinobj)", nullptr, "mvlklinobj", "mvlklinobj",
     nullptr, nullptr, -32000, 0},
    {nullptr, KvDbRay::desc, "(mvllade \"mvl\" \"mvlklin\" mvlklinobj)", nullptr, "mvlklinobj", "mvlklinobj", nullptr,
     nullptr, -32000, 0},
    {"DIM12", nullptr, "(mvllade \"MVL\" \"mvldim7\" mvl_dim12)", "mvl_dim12", "mvl_dim12", "mvlhtccbdg", nullptr,
     nullptr, 1, 0},
};

// The calculation types: their callbacks load the calculation module on first use and forward
// the record to it. 0 when a module cannot be loaded.
int32_t loadAndForward(const char* key, const char* file, int32_t (*forward)(void*), void* record) {
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  if (!loader->isModuleLoaded(key)) {
    // Runs only while the wanted module is still absent. KNVCASYM has to be in before it, and if
    // either load fails the record is not forwarded.
    if (!loader->isModuleLoaded("KNVCASYM") && !loader->loadModule("knvcasym.kvx")) return 0;
    if (!loader->loadModule(file)) return 0;
  }
  // The callback's own answer is passed on, so a 0 seen by the caller means either a failed load
  // or a 0 from the callback.
  return forward(record);
}

// The callback receives nothing but the record, so the module key, file and target function are
// fixed here, one loader function for each module. A 0 becomes status 0 in the record. An
// exception ends here and leaves the status as it stood.
void mvfscLoader(KvNvObjCallbackData* data) {
  try {
    if (!loadAndForward("MVFSC", "mvf/mvfsc.kvx", mvfscEntCallBack, data) && data) data->status = 0;
  } catch (...) {
  }
}

void mvfScrewCalcLoader(KvNvObjCallbackData* data) {
  try {
    if (!loadAndForward("MVFSCREWCALC", "mvf/mvfscrewcalc.kvx", mvfScrewCalcEntCallBack, data) && data)
      data->status = 0;
  } catch (...) {
  }
}

// Works in two passes: the table rows go in as script records, then the native rescale callbacks
// as C records. HTC appears in both, with its ES, DS and DG callbacks from the table and its
// rescale from the second pass.
void registerBuiltInTypes() {
  for (const ScriptType& t : kScriptTypes) {
    KvNvObjTypeRecord::Lisp r;
    r.owner = "MVL";
    r.type = t.type;
    r.hostClass = t.hostClass ? t.hostClass() : nullptr;
    r.autoload = t.autoload;
    r.es = t.es;
    r.ds = t.ds;
    r.dg = t.dg;
    r.er = t.er;
    r.rs = t.rs;
    r.priority = t.priority;
    // The record only points into this string, so the string has to live until mvl_objpreloadlisp
    // has returned.
    const std::string name = t.displayName ? mvl_res_text(t.displayName) : std::string();
    r.displayName = name.empty() ? nullptr : name.c_str();
    mvl_objpreloadlisp(&r);
  }
  const struct {
    const char* type;
    KvNvObjCallback rescale;
    int16_t priority;
  } natives[] = {{"RSBK", mvl_rsbk_rescale, -32768}, {"RSSYM", mvl_rssym_rescale, -1}, {"HTC", mvl_htc_rescale, -1}};
  // These records fill in the rescale callback alone, next to owner, type and priority.
  for (const auto& n : natives) {
    KvNvObjTypeRecord::C r;
    r.owner = "MVL";
    r.type = n.type;
    r.rs = n.rescale;
    r.priority = n.priority;
    mvl_objregister(&r);
  }
}

void registerCalculationTypes() {
  const char* const kDxfNames[] = {"KNVFIXEDSUPP2D", "KNVMOVESUPP2D", "KNVFORCE2D",   "KNVLINEFORCE2D",
                                   "KNVGEAR2D",      "KNVTORSION2D",  "KNVCALCNOTCH", "KNVSCREWCALCTABLE"};
  // The bound, the test for the last index and the string ids all follow the order of kDxfNames. A
  // new name has to be matched in all three.
  for (uint32_t i = 0; i < 8; ++i) {
    const bool screw = i == 7;
    // These types are recognised by a filter on the DXF name instead of a type name. The record
    // borrows the list from this holder, which lasts for one pass of the loop.
    KvRbChain filter(kvutBuildList(RTT, RTDXF0, kDxfNames[i], 0));
    if (!filter) continue;
    const KvNvObjCallback loader = screw ? mvfScrewCalcLoader : mvfscLoader;
    KvNvObjTypeRecord::C r;
    r.owner = "MVF";
    r.filter = filter.get();
    // One loader takes every message kind, since it hands the whole record on. The screw table
    // also gets it as its named callback.
    r.es = r.ds = r.dg = r.er = r.ee = r.rs = loader;
    if (screw) r.named = loader;
    // The ids run in step with the names: index 0 gives 8294, index 6 gives 8300, and the screw
    // table at index 7 has 8301.
    const std::string name = mvl_res_text(screw ? 8301 : 8294 + i);
    r.displayName = name.empty() ? nullptr : name.c_str();
    mvl_objregister(&r);
  }
}

// The built-in types are registered before the manager is published, so whoever finds the service
// finds them in place. The double-click filter comes last, when what a double click leads to is
// ready.
void start() {
  registerBuiltInTypes();
  mvl_obj_publishobjectmgr();
  mvl_obj_reactors_start();
  registerCalculationTypes();
  mvl_obj_dblclk_filter_install();
}

// Takes down in the reverse order of start: the filter and the reactors go first, so that neither
// can still call on the manager once it is deleted.
void stop() {
  mvl_obj_dblclk_filter_remove();
  mvl_obj_reactors_stop();
  mvl_obj_deleteobjectmgr();  // withdraws the service with it
}

// Events other than start and unload are answered with 0. An exception from either step becomes 1
// and does not reach the module's event dispatch.
int32_t objectSystemComponent(int32_t event) {
  try {
    if (event == kMvlModuleStart) start();
    else if (event == kMvlModuleUnload) stop();
  } catch (...) {
    return 1;
  }
  return 0;
}
// A static object, so the component is hooked up when the module's statics are constructed, with
// no call from elsewhere.
MvlModuleCallback s_objectSystemComponent(objectSystemComponent);

}  // namespace
