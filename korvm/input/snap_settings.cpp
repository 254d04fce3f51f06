// The snap settings record, its application to the current settings, and the snap save-stack
// service with its handlers.
#include "korvm/input/snap_settings.h"

#include <strings.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "korvane/ed/kved_sysvars.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_items.h"
#include "korvm/base/save_stack.h"
#include "korvm/input/point_filters.h"
#include "korvm/input/snap_services.h"
#include "kvme/kvme_modules.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"

namespace {

// The flags of every level the handlers open and close.
constexpr int kHandlerFlags = 0x601;

// Variables the settings record governs; handlers leave them alone.
bool excluded(const char* name) {
  // The constructor of the handler skips these names together with their values. The comparison
  // ignores case, so "osmode" is skipped as well.
  static const char* const kNames[] = {"OSMODE",   "DRAGMODE",  "LASTPOINT", "AUTOSNAP", "CURSORSIZE", "POLARANG",
                                       "POLARDIST", "POLARMODE", "SNAPMODE",  "SNAPTYPE", "POLARADDANG"};
  for (const char* n : kNames)
    if (strcasecmp(n, name) == 0) return true;
  return false;
}

// Accepts only a text item with a non-null string, so the caller can use resval.str without a
// further test.
bool isText(const resbuf* rb) { return rb && rb->restype == RTSTR && rb->resval.str; }

bool setShortVar(const char* name, int v) {
  resbuf rb{};
  rb.restype = RTSHORT;
  // The value is cut to 16 bits, so callers keep it within the range of a short; apply() masks
  // OSMODE with 0x7FFF for this reason.
  rb.resval.i16 = static_cast<int16_t>(v);
  return kvedSetVar(name, &rb) == RTNORM;
}

bool setRealVar(const char* name, double v) {
  resbuf rb{};
  rb.restype = RTREAL;
  rb.resval.real = v;
  return kvedSetVar(name, &rb) == RTNORM;
}

bool setTextVar(const char* name, const char* v) {
  resbuf rb{};
  rb.restype = RTSTR;
  rb.resval.str = const_cast<char*>(v);
  return kvedSetVar(name, &rb) == RTNORM;
}

bool readShortVar(const char* name, int& v) {
  resbuf rb{};
  // On failure v keeps its old value. The callers test the result before they combine bits, so a
  // variable that cannot be read is not written either.
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSHORT) return false;
  v = rb.resval.i16;
  return true;
}

// The three custom snaps by their records' fields; a missing service is skipped.
void switchSnap(KvNvCustomSnapService* s, int16_t field, bool applyAll) {
  // With applyAll the field -1 no longer means "unchanged": it passes this test and, not being 1,
  // switches the snap off. Without applyAll -1 leaves the snap alone and 0 switches it off.
  if (!s || (!applyAll && field == -1)) return;
  if (field == 1) s->activate();
  else s->deactivate();
}

// A filter service on for 1, else off; an unchanged field or a missing service is left alone.
template <class T>
void switchFilter(T* s, int16_t field) {
  if (!s || field == -1) return;
  if (field == 1) s->activate();
  else s->deactivate();
}

// Clears the running modes in OSMODE and the three custom snaps, whose state OSMODE does not hold.
// The casts give the list one element type; an instance that could not be made is skipped.
void allSnapsOff() {
  setShortVar("OSMODE", 0);
  for (KvNvCustomSnapService* s : {static_cast<KvNvCustomSnapService*>(KvNvArcRadMode::instance()),
                                   static_cast<KvNvCustomSnapService*>(KvNvArcTanMode::instance()),
                                   static_cast<KvNvCustomSnapService*>(KvNvSymMode::instance())})
    if (s) s->deactivate();
}

// The OSMODE value the outermost level of the current save stack holds; 0 without one.
int outermostOsmode() {
  MvlSaveStack* stack = mvl_savegetstack();
  // Level 0 is the outermost, so its item holds the value from before the first command that
  // saved, not the one a nested command has set.
  MvlSaveRecord* outer = stack && stack->count() > 0 ? stack->recordAt(0) : nullptr;
  MvlSaveItem* item = outer ? outer->findItem("OSMODE") : nullptr;
  KvRbChain value;
  if (!item || item->getValueList(value.out()) != kMvlSaveOk || !value) return 0;
  // The saved value may be a short or a long; any other type counts as 0.
  return value->restype == RTSHORT ? value->resval.i16 : value->restype == RTLONG ? value->resval.i32 : 0;
}

void restoreRecord(bool applyAll, const kvnv_snapwizardex_par* rec) {
  // Without a record nothing of it changes (as if every field said "unchanged").
  if (!rec) return;
  // Works on a copy, so that the fields handled here can be set to -1 and mvl_snapsettings_apply()
  // passes over them. The caller's record stays as it was.
  kvnv_snapwizardex_par copy(*rec);
  switchSnap(KvNvArcRadMode::instance(), copy.ArcRadSnap, applyAll);
  switchSnap(KvNvArcTanMode::instance(), copy.ArcTanSnap, applyAll);
  switchSnap(KvNvSymMode::instance(), copy.SymSnap, applyAll);
  int cur = 0;
  // Replaces only the bits 0x18 of AUTOSNAP and keeps the rest of the current value. With a
  // current value of 63 and a field of 16: 63 without 0x18 is 39, and 39 | 16 gives 55. Writing
  // the field directly would lose the other bits.
  if (copy.AUTOSNAP != -1 && readShortVar("AUTOSNAP", cur)) setShortVar("AUTOSNAP", (cur & ~0x18) | copy.AUTOSNAP);
  // The same for the three low bits of POLARMODE: a current 13 and a field of 2 give 8 | 2 = 10.
  if (copy.POLARMODE != -1 && readShortVar("POLARMODE", cur)) setShortVar("POLARMODE", (cur & ~0x7) | copy.POLARMODE);
  copy.ArcRadSnap = copy.ArcTanSnap = copy.SymSnap = -1;
  // apply() has already written OSMODE from its own argument; the record's value must not
  // overwrite it.
  copy.OSMODE = -1;
  copy.POLARMODE = copy.AUTOSNAP = -1;
  mvl_snapsettings_apply(&copy);
}

// The sign of osmode carries the meaning: positive replaces the user's modes, negative is added to
// them. Mode -1 takes the sign as given, mode 0 forces the adding form and mode 1 the replacing
// form. With 33 in the outermost level and 4 passed in mode 0, osmode becomes -4 and then 33 | 4 =
// 37; in mode 1 the result is 4.
void apply(int32_t osmode, int32_t allOff, const kvnv_snapwizardex_par* rec, int32_t mode) {
  if (allOff == 1) {
    allSnapsOff();
    return;
  }
  bool applyAll = false;
  if (mode == -1) {
    // A replacing call also decides the custom snaps, so those the record leaves at -1 are
    // switched off; an adding call leaves them alone.
    applyAll = osmode >= 0;
  } else if (mode == 0) {
    osmode = -std::abs(osmode);
  } else if (mode == 1) {
    osmode = std::abs(osmode);
    applyAll = true;
  }
  // A negative value adds its modes to the user's own.
  if (osmode < 0) osmode = outermostOsmode() | -osmode;
  // 0x8000 is the value for "leave OSMODE as it is". Every other value is cut to 15 bits, which
  // keeps it positive as a short.
  if (osmode != 0x8000) setShortVar("OSMODE", osmode & 0x7FFF);
  restoreRecord(applyAll, rec);
}

KvRxClass* g_impClass = nullptr;
KvNvSSSHandlerSrvImp* g_service = nullptr;

KvMeClassInitializer s_impInit(
    [] {
      // The parent's descriptor is dereferenced for its name, so the parent class must exist
      // before this one is created.
      return mvl_snap_create_class(g_impClass, "KvNvSSSHandlerSrvImp", KvNvSSSHandlerSrv::desc()->name());
    },
    [] { mvl_snap_delete_class(g_impClass); }, [] { return "KvNvSSSHandlerSrvImp"; },
    [] { return KvMeClassInitializer::kParentClass; });

MvlModuleCallback s_component(mvl_ssshandler_callback);

}  // namespace

// --- The record ------------------------------------------------------------------------------

kvnv_snapwizardex_par::kvnv_snapwizardex_par(const kvnv_snapwizardex_par& o)
    : ArcRadSnap(o.ArcRadSnap), ArcTanSnap(o.ArcTanSnap), AUTOSNAP(o.AUTOSNAP), COORDSDISPLAY(o.COORDSDISPLAY),
      CURSORSIZE(o.CURSORSIZE), IgnoreZValue(o.IgnoreZValue), OSMODE(o.OSMODE), POLARANG(o.POLARANG),
      POLARDIST(o.POLARDIST), POLARMODE(o.POLARMODE), SNAPMODE(o.SNAPMODE), SNAPTYPE(o.SNAPTYPE), SymSnap(o.SymSnap),
      UseFilter(o.UseFilter), ShowSnapInStatLine(o.ShowSnapInStatLine),
      POLARADDANG(o.POLARADDANG ? mvl_strdup(o.POLARADDANG) : nullptr) {}

kvnv_snapwizardex_par& kvnv_snapwizardex_par::operator=(const kvnv_snapwizardex_par& o) {
  if (this == &o) return *this;
  // The new text is copied before the old one is freed. Each record owns its own copy, since the
  // destructor frees it; sharing the pointer would free it twice.
  char* text = o.POLARADDANG ? mvl_strdup(o.POLARADDANG) : nullptr;
  mvl_free(POLARADDANG);
  ArcRadSnap = o.ArcRadSnap;
  ArcTanSnap = o.ArcTanSnap;
  AUTOSNAP = o.AUTOSNAP;
  COORDSDISPLAY = o.COORDSDISPLAY;
  CURSORSIZE = o.CURSORSIZE;
  IgnoreZValue = o.IgnoreZValue;
  OSMODE = o.OSMODE;
  POLARANG = o.POLARANG;
  POLARDIST = o.POLARDIST;
  POLARMODE = o.POLARMODE;
  SNAPMODE = o.SNAPMODE;
  SNAPTYPE = o.SNAPTYPE;
  SymSnap = o.SymSnap;
  UseFilter = o.UseFilter;
  ShowSnapInStatLine = o.ShowSnapInStatLine;
  POLARADDANG = text;
  return *this;
}

kvnv_snapwizardex_par::~kvnv_snapwizardex_par() { mvl_free(POLARADDANG); }

void kvnv_snapwizardex_par::setPolarAddAng(const char* text) {
  // Copying before freeing also allows text to be this record's own POLARADDANG. Null clears the
  // text, which mvl_snapsettings_apply() reads as "unchanged".
  char* copy = text ? mvl_strdup(text) : nullptr;
  mvl_free(POLARADDANG);
  POLARADDANG = copy;
}

// --- Handlers --------------------------------------------------------------------------------

struct KvNvSSSHandlerImp::Names {
  // The variables named in the list without the excluded ones; beginLevel() saves each of them on
  // the input's level.
  std::vector<std::string> list;
};

KvNvSSSHandlerImp::KvNvSSSHandlerImp(const resbuf* list) : m_names(new Names()) {
  MvlSaveStack* stack = mvl_savegetstack();
  // Outside any saved command there is nothing to bring back. With m_active 0, begin(), end() and
  // the destructor leave the save stack alone.
  if (!stack || stack->count() <= 0) {
    m_active = 0;
    return;
  }
  if (mvl_save(kHandlerFlags) != 1) {
    // No level of its own: closing one later would close the command's.
    m_active = 0;
    return;
  }
  // The values from before the outermost command come back for the time of the input.
  MvlSaveRecord* outer = stack->recordAt(0);
  // m_active is not cleared here: the level above is already open and the destructor has to close
  // it.
  if (!outer) return;
  // Runs before the list is read, so the values in the list win over the restored ones.
  outer->restoreAll(kHandlerFlags);
  // The list alternates names and values. For "ORTHOMODE", 1, "OSMODE", 4 the loop saves ORTHOMODE
  // and sets it to 1, then steps over OSMODE and its 4.
  for (const resbuf* rb = list; rb; rb = rb->next) {
    if (!isText(rb)) continue;
    const char* name = rb->resval.str;
    if (excluded(name)) {
      // Skips the value as well; a text value would otherwise be taken for the next name.
      if (rb->next) rb = rb->next;
      continue;
    }
    m_names->list.push_back(name);
    if (MvlSaveItem* item = mvl_createSaveDwgVar(name)) {
      // The item is saved before the variable is set below, so the outermost level holds the value
      // from before the list's change. Once added, the item belongs to the record; if saving or
      // adding fails it is deleted here.
      if (item->save(kHandlerFlags) != kMvlSaveOk || outer->addItem(item) != kMvlSaveOk) delete item;
    }
    if (!rb->next) break;
    rb = rb->next;
    kvedSetVar(name, rb);
  }
}

KvNvSSSHandlerImp::~KvNvSSSHandlerImp() {
  if (m_active) {
    // An input level still open lies above the constructor's level and has to be closed first, or
    // the mvl_unsave() below would close the wrong one.
    if (m_state == 2) end();
    try {
      mvl_unsave(kHandlerFlags);
    } catch (...) {
    }
  }
  m_state = 1;
  delete m_names;
}

void KvNvSSSHandlerImp::begin() {
  try {
    beginLevel();
  } catch (...) {
  }
}

void KvNvSSSHandlerImp::end() {
  try {
    endLevel();
  } catch (...) {
  }
}

void KvNvSSSHandlerImp::beginLevel() {
  if (!m_active) return;
  // State 2 means that an input level is open. A second begin() closes it first, so one handler
  // never has two of them.
  if (m_state == 2) end();
  // If no level is opened, the state is not set to 2 and the matching end() does not close
  // somebody else's level.
  if (mvl_save(kHandlerFlags) != 1) return;
  MvlSaveStack* stack = mvl_savegetstack();
  // Index -1 is the newest level, the one just opened.
  MvlSaveRecord* top = stack ? stack->recordAt(-1) : nullptr;
  if (top)
    for (const std::string& name : m_names->list)
      if (MvlSaveItem* item = mvl_createSaveDwgVar(name.c_str())) {
        if (item->save(kHandlerFlags) != kMvlSaveOk || top->addItem(item) != kMvlSaveOk) delete item;
      }
  m_state = 2;
}

void KvNvSSSHandlerImp::endLevel() {
  if (!m_active || m_state != 2) return;
  MvlSaveStack* stack = mvl_savegetstack();
  MvlSaveRecord* top = stack ? stack->recordAt(-1) : nullptr;
  MvlSaveRecord* outer = stack ? stack->recordAt(0) : nullptr;
  if (top) {
    // The names are collected first and the items removed after the iterator is deleted, so the
    // record does not change while it is being walked.
    std::vector<std::string> noted;
    if (MvlSaveItemIterator* it = top->newItemIterator()) {
      while (it->next()) {
        MvlSaveItem* item = it->item();
        if (!item || !item->name()) continue;
        noted.push_back(item->name());
        // Only changed variables are carried outwards. If a variable was 0 before the command and
        // the user sets it to 1 during the input, the outermost item is saved again with 1, and
        // its later restore gives 1 instead of 0.
        if (!item->isChanged()) continue;
        // What the user changed during the input survives the command.
        if (outer && outer != top)
          if (MvlSaveItem* kept = outer->findItem(item->name())) kept->save(kHandlerFlags);
        // The grid mode is also noted in the levels in between, so that closing them does not
        // bring the old value back. With four levels these are 1 and 2: level 0 was handled above
        // and level 3 is the one being closed.
        if (strcasecmp(item->name(), "gridmode") == 0)
          for (int i = 1; i < stack->count() - 1; ++i)
            if (MvlSaveRecord* r = stack->recordAt(i))
              if (MvlSaveItem* g = r->findItem("gridmode")) g->save(kHandlerFlags);
      }
      delete it;
    }
    // Closing the level then restores nothing.
    for (const std::string& name : noted) {
      // The item is fetched before the removal because it cannot be found by name afterwards. It
      // is deleted only if the record has let go of it; otherwise the record still owns it.
      MvlSaveItem* item = top->findItem(name.c_str());
      if (top->removeItem(name.c_str()) == kMvlSaveOk) delete item;
    }
  }
  mvl_unsave(kHandlerFlags);
  m_state = 3;
}

// --- The service -----------------------------------------------------------------------------

KvRxClass* KvNvSSSHandlerSrvImp::desc() { return g_impClass; }
KvRxClass* KvNvSSSHandlerSrvImp::isA() const { return g_impClass ? g_impClass : KvNvSSSHandlerSrv::desc(); }

// Null means no memory or an exception in the constructor. Outside a saved command a handler is
// still returned, but an inactive one.
KvNvSSSHandler* KvNvSSSHandlerSrvImp::createHandler(const resbuf* list) {
  try {
    return new (std::nothrow) KvNvSSSHandlerImp(list);
  } catch (...) {
    return nullptr;
  }
}

void KvNvSSSHandlerSrvImp::restoreSnapSettings(int32_t osmode, int32_t mode, int32_t allOff,
                                               kvnv_snapwizardex_par* rec) {
  try {
    // The configuration decides whether commands may touch the snaps: 1 applies the arguments, 3
    // switches all snaps off, and any other value does so only when allOff is 1. Without the key
    // nothing happens, even with allOff 1.
    const int16_t* def = static_cast<const int16_t*>(mvl_cfgget(nullptr, "MVL@OSWIZ@OSMODEDEF"));
    if (!def) return;
    if (*def == 1) apply(osmode, allOff, rec, mode);
    else if (*def == 3 || allOff == 1) allSnapsOff();
  } catch (...) {
  }
}

extern "C" {

// Answers 1 when every requested variable was set, also for a null record, and 0 at the first one
// that fails. There is no rollback: fields handled before the failure stay applied and the later
// ones are not reached. The status of the snap and filter switches does not count.
int mvl_snapsettings_apply(const kvnv_snapwizardex_par* rec) {
  if (!rec) return 1;
  try {
    switchSnap(KvNvArcRadMode::instance(), rec->ArcRadSnap, false);
    switchSnap(KvNvArcTanMode::instance(), rec->ArcTanSnap, false);
    if (rec->AUTOSNAP != -1 && !setShortVar("AUTOSNAP", rec->AUTOSNAP)) return 0;
    // The size is held between 1 and 100: a field of 0 sets 1 and 250 sets 100.
    if (rec->CURSORSIZE != -1 &&
        !setShortVar("CURSORSIZE", rec->CURSORSIZE < 1 ? 1 : rec->CURSORSIZE > 100 ? 100 : rec->CURSORSIZE))
      return 0;
    switchFilter(KvNvIgnoreZCoordFilterModeImp::instance(), rec->IgnoreZValue);
    if (rec->OSMODE != -1 && !setShortVar("OSMODE", static_cast<int16_t>(rec->OSMODE))) return 0;
    // For the text a null pointer means "unchanged", as -1 does for the number fields; an empty
    // text is still written.
    if (rec->POLARADDANG && !setTextVar("POLARADDANG", rec->POLARADDANG)) return 0;
    if (rec->POLARANG != -1.0 && !setRealVar("POLARANG", rec->POLARANG)) return 0;
    if (rec->POLARDIST != -1.0 && !setRealVar("POLARDIST", rec->POLARDIST)) return 0;
    if (rec->POLARMODE != -1 && !setShortVar("PolarMode", rec->POLARMODE)) return 0;
    switchFilter(KvNvOsmodeInfoModeImp::instance(), rec->ShowSnapInStatLine);
    if (rec->SNAPMODE != -1 && !setShortVar("SnapMode", rec->SNAPMODE)) return 0;
    if (rec->SNAPTYPE != -1 && !setShortVar("SnapType", rec->SNAPTYPE)) return 0;
    switchSnap(KvNvSymMode::instance(), rec->SymSnap, false);
    switchFilter(KvNvExcludeEntitiesImp::instance(), rec->UseFilter);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Answers 1 only when this call made and published the service. A repeated start finds g_service
// set and answers 0 without making another.
int32_t mvl_ssshandler_callback(int32_t event) {
  try {
    if (event == kMvlModuleStart && !g_service) {
      g_service = new (std::nothrow) KvNvSSSHandlerSrvImp();
      if (!g_service) return 0;
      mvl_snap_publish(KVNV_SSSHANDLER_SNAP_SERVICE, g_service);
      return 1;
    }
    if (event == kMvlModuleUnload && g_service) {
      // The name leaves the service dictionary before the object is deleted, so that no lookup
      // finds a dead pointer. Clearing g_service lets a later start make a new one.
      mvl_snap_withdraw(KVNV_SSSHANDLER_SNAP_SERVICE);
      delete g_service;
      g_service = nullptr;
    }
  } catch (...) {
    mvl_report_exception();
  }
  return 0;
}
}
