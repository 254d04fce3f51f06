// The per-document save/restore stack, its records and items.
#include "korvm/base/save_stack.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_editor.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ge/kvge.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/script_call.h"
#include "korvm/app/command_registry.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

struct VarRow {
  const char* name;
  const char* alias;
};

// The saved variables and their script aliases. Rows 0-15 are variable items, 16 the layer
// item, 17-20 the aliases the UCS item publishes.
const VarRow kRows[] = {
    {"blipmode", "mvlblip"}, {"expert", "mvlexper"}, {"gridmode", "mvlgrid"},
    {"limcheck", "mvllim"},  {"orthomode", "mvlorth"}, {"osmode", "mvlosmo"},
    {"regenmode", "mvlregmo"}, {"snapmode", "mvlsnap"}, {"cecolor", nullptr},
    {"celtype", nullptr},    {"pickstyle", "mvlsvpck"}, {"plinewid", nullptr},
    {"attreq", nullptr},     {"cmddia", nullptr},      {"osnapcoord", "mvlosnapcoord"},
    {"celweight", nullptr},  {"clayer", "mvlolay"},    {"ucsname", "mvlucna"},
    {"ucsorg", "mvluco"},    {"ucsxdir", "mvlucx"},    {"ucsydir", "mvlucy"},
};
const int kShortRows[] = {0, 1, 3, 4, 5, 7, 11, 10, 14};

bool sameText(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

bool isPoint(int type) { return type == RTPOINT || type == RT3DPOINT; }

bool relEqual(double current, double wanted) {
  return std::fabs(current - wanted) <= std::fabs(current) * 1e-6;
}

// The current document's stack, switched by the dispatcher with the document.
MvlSaveStackImpl* g_currentStack = nullptr;
int g_slot = -1;

class MvlItemIter : public MvlSaveItemIterator {
 public:
  explicit MvlItemIter(std::vector<MvlSaveItem*> items) : m_items(std::move(items)) {}
  MvlSaveItem* item() override { return m_pos > 0 && m_pos <= m_items.size() ? m_items[m_pos - 1] : nullptr; }
  bool next() override { return ++m_pos <= m_items.size(); }

 private:
  std::vector<MvlSaveItem*> m_items;
  size_t m_pos = 0;
};

void printItemFailure(bool restoring, const char* itemName) {
  const char* text = nullptr;
  if (mvl_msg("mvlbasc3", restoring ? 19 : 20, &text) == 1 && text && *text)
    mvl_printf("\n%s %s", text, itemName ? itemName : "");
  else
    mvl_printf("\nCould not %s the saved value of %s.", restoring ? "restore" : "save",
               itemName ? itemName : "");
}

// Puts one value (its link ignored) as a script symbol.
bool putSymbol(const char* alias, const resbuf* value) {
  resbuf one = *value;
  one.next = nullptr;
  return kvedPutSym(alias, &one) == RTNORM;
}

bool readPoint(const char* var, double* out) {
  resbuf rb{};
  if (kvedGetVar(var, &rb) != RTNORM) return false;
  if (!isPoint(rb.restype)) {
    if (rb.restype == RTSTR) free(rb.resval.str);
    return false;
  }
  std::memcpy(out, rb.resval.point, 3 * sizeof(double));
  if (rb.restype == RTPOINT) out[2] = 0;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stack.

MvlSaveStackImpl::~MvlSaveStackImpl() {
  for (MvlSaveRecord* r : m_records) delete r;
}

int MvlSaveStackImpl::push(int flags) {
  MvlSaveRecordImpl* rec = new (std::nothrow) MvlSaveRecordImpl(this, flags);
  if (!rec) return kMvlSaveFailed;
  try {
    m_records.push_back(rec);
  } catch (...) {
    delete rec;
    return kMvlSaveFailed;
  }
  int status = kMvlSaveOk;
  auto addOne = [&](MvlSaveItem* item, int failStatus) {
    if (status != kMvlSaveOk) {
      delete item;
      return;
    }
    if (!item) {
      status = kMvlSaveMissing;
      return;
    }
    int st = rec->addItem(item);
    if (st != kMvlSaveOk) {
      delete item;
      status = failStatus ? failStatus : st;
    }
  };
  auto addRow = [&](int row) {
    const VarRow& r = kRows[row];
    MvlSaveDwgVarImpl* item = nullptr;
    try {
      item = new MvlSaveDwgVarImpl(r.name, publishAliases ? r.alias : nullptr);
    } catch (...) {
      item = nullptr;  // out of memory: the push fails with 15
    }
    addOne(item, 0);
  };
  if (flags & 0x100) {
    for (int row : kShortRows) addRow(row);
  } else {
    for (int row = 0; row <= 15; ++row) addRow(row);
    MvlSaveClayer* layer = nullptr;
    try {
      layer = new MvlSaveClayer(publishAliases != 0);
    } catch (...) {
      layer = nullptr;
    }
    addOne(layer, kMvlSaveMissing);
    addOne(new (std::nothrow) MvlSaveUcsImpl(publishAliases != 0), 0);
  }
  if (status == kMvlSaveOk) status = rec->saveAll(flags);
  if (status != kMvlSaveOk) {
    m_records.pop_back();
    delete rec;
  }
  return status;
}

int MvlSaveStackImpl::pop(int flags) {
  if (!(flags & 0x001)) {
    while (m_records.size() > 1) {
      delete m_records.back();
      m_records.pop_back();
    }
  }
  if (m_records.empty()) return kMvlSaveOk;
  MvlSaveRecord* top = m_records.back();
  int status = top->restoreAll(flags);
  m_records.pop_back();
  delete top;
  return status;
}

MvlSaveRecord* MvlSaveStackImpl::recordAt(int index) {
  int n = count();
  if (index < 0) index += n;
  return index >= 0 && index < n ? m_records[index] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Record.

MvlSaveRecordImpl::~MvlSaveRecordImpl() {
  for (MvlSaveItem* i : m_items) delete i;
}

int MvlSaveRecordImpl::addItem(MvlSaveItem* item) {
  if (!item || findItem(item->name())) return kMvlSaveFailed;
  try {
    m_items.push_back(item);
  } catch (...) {
    return kMvlSaveFailed;
  }
  return kMvlSaveOk;
}

int MvlSaveRecordImpl::removeItem(const char* name) {
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (sameText((*it)->name(), name)) {
      m_items.erase(it);
      return kMvlSaveOk;
    }
  }
  return kMvlSaveFailed;
}

MvlSaveItem* MvlSaveRecordImpl::findItem(const char* name) {
  for (MvlSaveItem* i : m_items)
    if (sameText(i->name(), name)) return i;
  return nullptr;
}

MvlSaveItemIterator* MvlSaveRecordImpl::newItemIterator() {
  try {
    return new MvlItemIter(m_items);
  } catch (...) {
    return nullptr;
  }
}

MvlSaveStack* MvlSaveRecordImpl::stack() { return m_stack; }

int MvlSaveRecordImpl::walk(bool restoring, int flags) {
  MvlSaveItemIterator* it = newItemIterator();
  if (!it) return kMvlSaveNoIterator;
  int last = kMvlSaveOk;
  while (it->next()) {
    MvlSaveItem* item = it->item();
    int st = kMvlSaveFailed;
    try {
      st = restoring ? item->restore(flags) : item->save(flags);
    } catch (...) {
      st = kMvlSaveFailed;  // an item out of memory fails alone, like any other failure
    }
    if (st != kMvlSaveOk) {
      printItemFailure(restoring, item->name());
      last = st;
    }
  }
  delete it;
  return last;
}

int MvlSaveRecordImpl::restoreAll(int flags) { return walk(true, flags); }
int MvlSaveRecordImpl::saveAll(int flags) { return walk(false, flags); }

// ---------------------------------------------------------------------------------------------
// Variable items.

MvlSaveDwgVarImpl::MvlSaveDwgVarImpl(const char* name, const char* alias)
    : m_name(name ? name : ""), m_publish(alias ? 1 : 0), m_alias(alias) {}

MvlSaveDwgVarImpl::~MvlSaveDwgVarImpl() { release(); }

void MvlSaveDwgVarImpl::release() {
  if (m_state && m_value.restype == RTSTR) mvl_free(m_value.resval.str);
  m_value = resbuf{};
  m_state = 0;
}

int MvlSaveDwgVarImpl::save(int flags) {
  release();
  resbuf rb{};
  if (kvedGetVar(m_name.c_str(), &rb) != RTNORM) return kMvlSaveFailed;
  m_value = rb;
  m_value.next = nullptr;
  if (rb.restype == RTSTR) {
    // Kept on the module heap so that every text the item holds is released the same way.
    m_value.resval.str = mvl_strdup(rb.resval.str);
    free(rb.resval.str);
    if (!m_value.resval.str) {
      m_value = resbuf{};
      return kMvlSaveFailed;
    }
  }
  m_state = 1;
  if (m_publish && m_alias && !(flags & 0x100) && !putSymbol(m_alias, &m_value)) return kMvlSaveFailed;
  return kMvlSaveOk;
}

int MvlSaveDwgVarImpl::restore(int flags) {
  if ((flags & 0x008) && !sameText(m_name.c_str(), "blipmode") && !sameText(m_name.c_str(), "expert"))
    return kMvlSaveOk;
  if (!m_state) return kMvlSaveNoValue;
  return mvl_setvar_ifchanged(m_name.c_str(), &m_value) == RTNORM ? kMvlSaveOk : kMvlSaveFailed;
}

bool MvlSaveDwgVarImpl::isChanged() {
  if (!m_state) return true;
  resbuf cur{};
  if (kvedGetVar(m_name.c_str(), &cur) != RTNORM) return true;
  bool changed = true;
  if (cur.restype == RTSTR) {
    changed = m_value.restype != RTSTR || std::strcmp(cur.resval.str, m_value.resval.str) != 0;
    free(cur.resval.str);
  } else if (cur.restype != m_value.restype) {
    changed = true;
  } else if (cur.restype == RTREAL) {
    changed = cur.resval.real != m_value.resval.real;
  } else if (isPoint(cur.restype)) {
    KvGePoint3d a(cur.resval.point), b(m_value.resval.point);
    if (cur.restype == RTPOINT) a.z = b.z = 0;
    changed = !(a == b);
  } else if (cur.restype == RTSHORT) {
    changed = cur.resval.i16 != m_value.resval.i16;
  } else if (cur.restype == RTLONG) {
    changed = cur.resval.i32 != m_value.resval.i32;
  }
  return changed;
}

int MvlSaveDwgVarImpl::getString(const char** out) {
  if (!m_state || m_value.restype != RTSTR) return kMvlSaveNoValue;
  if (out) *out = m_value.resval.str;
  return kMvlSaveOk;
}

int MvlSaveDwgVarImpl::getValueList(resbuf** out) {
  if (!m_state) return kMvlSaveNoValue;
  resbuf* copy = kvutCopyRb(&m_value);
  if (!copy) return kMvlSaveFailed;
  if (out) *out = copy;
  else kvutRelRb(copy);
  return kMvlSaveOk;
}

int MvlSaveDwgVarImpl::setPoint(const double* point) {
  if (!point || (m_state && !isPoint(m_value.restype))) return kMvlSaveNoValue;
  int type = m_state ? static_cast<int>(m_value.restype) : static_cast<int>(RT3DPOINT);
  m_value = resbuf{};
  m_value.restype = static_cast<int16_t>(type);
  std::memcpy(m_value.resval.point, point, 3 * sizeof(double));
  m_state = 1;
  return kMvlSaveOk;
}

int MvlSaveDwgVarImpl::setString(const char* text) {
  if (!text || (m_state && m_value.restype != RTSTR)) return kMvlSaveNoValue;
  char* copy = mvl_strdup(text);
  release();
  if (!copy) return kMvlSaveNoValue;
  m_value.restype = RTSTR;
  m_value.resval.str = copy;
  m_state = 1;
  return kMvlSaveOk;
}

int MvlSaveDwgVarImpl::setReal(double value) {
  if (m_state && m_value.restype != RTREAL) return kMvlSaveNoValue;
  m_value = resbuf{};
  m_value.restype = RTREAL;
  m_value.resval.real = value;
  m_state = 1;
  return kMvlSaveOk;
}

int MvlSaveDwgVarImpl::setShort(int16_t value) {
  if (m_state && m_value.restype != RTSHORT) return kMvlSaveNoValue;
  m_value = resbuf{};
  m_value.restype = RTSHORT;
  m_value.resval.i16 = value;
  m_state = 1;
  return kMvlSaveOk;
}

int MvlSaveDwgVarImpl::setValue(const resbuf* value) {
  if (!value || (m_state && m_value.restype != value->restype)) return kMvlSaveNoValue;
  if (value->restype == RTSTR) return setString(value->resval.str);
  release();
  m_value = *value;
  m_value.next = nullptr;
  m_state = 1;
  return kMvlSaveOk;
}

MvlSaveClayer::MvlSaveClayer(bool publish) : MvlSaveDwgVarImpl("clayer", publish ? "mvlolay" : nullptr) {}

// ---------------------------------------------------------------------------------------------
// Text style item. The host's style records keep name, font files, flags and sizes; the font
// description of system fonts is not part of them, so it is neither captured nor compared.

int MvlSaveTextStyleImpl::save(int flags) {
  (void)flags;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return kMvlSaveOk;
  KvDbTextStyleTableRecord* rec = nullptr;
  Kv::ErrorStatus es = kvdbOpenObject(rec, db->textstyle(), KvDb::kForRead);
  if (es != Kv::eOk || !rec) return es != Kv::eOk ? static_cast<int>(es) : kMvlSaveFailed;
  m_style = rec->getName();
  m_bigFont = rec->bigFontFileName() ? rec->bigFontFileName() : "";
  m_file = rec->fileName() ? rec->fileName() : "";
  m_flagBits = rec->flags();
  m_oblique = rec->obliquingAngle();
  m_prior = rec->priorSize();
  m_size = rec->textSize();
  m_xScale = rec->xScale();
  m_captured = 1;
  rec->close();
  return kMvlSaveOk;
}

int MvlSaveTextStyleImpl::restore(int flags) {
  if (!m_captured) return kMvlSaveStyleNotCaptured;
  if (flags & (0x010 | 0x200)) return kMvlSaveOk;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return kMvlSaveMissing;
  KvDbTextStyleTable* table = nullptr;
  Kv::ErrorStatus es = db->getSymbolTable(table, KvDb::kForRead);
  if (es != Kv::eOk || !table) return es != Kv::eOk ? static_cast<int>(es) : kMvlSaveFailed;
  KvDbTextStyleTableRecord* rec = nullptr;
  es = table->getAt(m_style.c_str(), rec, KvDb::kForWrite);
  table->close();
  // A style deleted meanwhile is not made again.
  if (es != Kv::eOk || !rec) return kMvlSaveOk;
  es = rec->setFlags(m_flagBits);
  if (es == Kv::eOk) es = rec->setFileName(m_file.c_str());
  if (es == Kv::eOk) es = rec->setTextSize(m_size);
  if (es == Kv::eOk) es = rec->setXScale(m_xScale);
  rec->close();
  if (es != Kv::eOk) return static_cast<int>(es);
  resbuf name{};
  name.restype = RTSTR;
  name.resval.str = const_cast<char*>(m_style.c_str());
  return mvl_setvar_ifchanged("TEXTSTYLE", &name) == RTNORM ? kMvlSaveOk : kMvlSaveFailed;
}

bool MvlSaveTextStyleImpl::sameAs(const MvlSaveTextStyleImpl& o) const {
  return m_captured == o.m_captured && m_style == o.m_style && m_bigFont == o.m_bigFont &&
         m_file == o.m_file && m_flagBits == o.m_flagBits && m_oblique == o.m_oblique &&
         m_prior == o.m_prior && m_size == o.m_size && m_xScale == o.m_xScale;
}

bool MvlSaveTextStyleImpl::isChanged() {
  MvlSaveTextStyleImpl fresh;
  return fresh.save(0) != kMvlSaveOk || !fresh.isValid() || !sameAs(fresh);
}

// ---------------------------------------------------------------------------------------------
// UCS item. The host keeps one current UCS per drawing (no layout viewports of their own), so
// the item captures and applies that one.

void MvlSaveUcsImpl::set(const double* origin, const double* xAxis, const double* yAxis, const char* name) {
  std::memcpy(m_origin, origin, sizeof m_origin);
  std::memcpy(m_x, xAxis, sizeof m_x);
  std::memcpy(m_y, yAxis, sizeof m_y);
  m_ucsName = name ? name : "";
  m_captured = 1;
}

bool MvlSaveUcsImpl::equals(const MvlSaveUcsImpl& o) const {
  return m_captured == o.m_captured && KvGePoint3d(m_origin) == KvGePoint3d(o.m_origin) &&
         KvGeVector3d(m_x).isEqualTo(KvGeVector3d(o.m_x)) && KvGeVector3d(m_y).isEqualTo(KvGeVector3d(o.m_y)) &&
         m_ucsName == o.m_ucsName;
}

int MvlSaveUcsImpl::capture(int flags) {
  if (!kvdbWorkingDatabase()) return kMvlSaveMissing;
  resbuf rb{};
  if (kvedGetVar("TILEMODE", &rb) == RTNORM && rb.restype == RTSHORT) m_tileMode = rb.resval.i16 != 0;
  double o[3], x[3], y[3];
  if (!readPoint("UCSORG", o) || !readPoint("UCSXDIR", x) || !readPoint("UCSYDIR", y)) return kMvlSaveFailed;
  std::string name;
  resbuf nm{};
  if (kvedGetVar("UCSNAME", &nm) == RTNORM && nm.restype == RTSTR) {
    name = nm.resval.str;
    free(nm.resval.str);
  }
  set(o, x, y, name.c_str());
  if (m_publish && !(flags & 0x100)) {
    resbuf v{};
    v.restype = RTSTR;
    v.resval.str = const_cast<char*>(m_ucsName.c_str());
    if (!putSymbol("mvlucna", &v)) return kMvlSaveFailed;
    const std::pair<const char*, const double*> pts[] = {{"mvluco", m_origin}, {"mvlucx", m_x}, {"mvlucy", m_y}};
    for (const auto& [alias, p] : pts) {
      v = resbuf{};
      v.restype = RT3DPOINT;
      std::memcpy(v.resval.point, p, 3 * sizeof(double));
      if (!putSymbol(alias, &v)) return kMvlSaveFailed;
    }
  }
  return kMvlSaveOk;
}

int MvlSaveUcsImpl::apply(int flags) {
  if (!m_captured) return kMvlSaveUcsNotCaptured;
  MvlSaveUcsImpl live;
  int st = live.capture(flags | 0x100);
  if (st != kMvlSaveOk) return st;
  if (live.equals(*this)) return kMvlSaveOk;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return kMvlSaveMissing;
  if (db->setUcs(KvGePoint3d(m_origin), KvGeVector3d(m_x), KvGeVector3d(m_y)) != Kv::eOk)
    return kMvlSaveUcsRefused;
  return kMvlSaveOk;
}

int MvlSaveUcsImpl::restore(int flags) {
  if (!kvdbWorkingDatabase()) return kMvlSaveMissing;
  if (flags & (0x004 | 0x200)) return kMvlSaveOk;
  resbuf rb{};
  if (kvedGetVar("TILEMODE", &rb) == RTNORM && rb.restype == RTSHORT && (rb.resval.i16 != 0) != (m_tileMode != 0))
    return kMvlSaveOk;
  return apply(flags);
}

bool MvlSaveUcsImpl::isChanged() {
  MvlSaveUcsImpl fresh;
  return fresh.save(0) != kMvlSaveOk || !fresh.equals(*this);
}

// ---------------------------------------------------------------------------------------------
// Functions.

MvlSaveStack* mvl_savegetstack(KvApDocument* doc) {
  if (!doc) return g_currentStack;
  MvDisp* disp = mvl_disp_get();
  if (!disp || g_slot < 0) return nullptr;
  return static_cast<MvlSaveStackImpl*>(disp->getDocValue(g_slot, doc));
}

MvlSaveItem* mvl_createSaveDwgVar(const char* name) {
  try {
    return name ? new MvlSaveDwgVarImpl(name) : nullptr;
  } catch (...) {
    return nullptr;
  }
}
MvlSaveItem* mvl_createSaveTextStyle(void) { return new (std::nothrow) MvlSaveTextStyleImpl(); }
MvlSaveItem* mvl_createSaveUCS(void) { return new (std::nothrow) MvlSaveUcsImpl(); }
int mvl_is_savestack(void) { return 1; }
int mvl_savestackvar(void) { return 0; }
int mvl_viewstackvar(void) { return 0; }

namespace {
const VarRow* findAlias(const char* alias) {
  for (const VarRow& r : kRows)
    if (r.alias && sameText(r.alias, alias)) return &r;
  return nullptr;
}
}  // namespace

resbuf* mvl_viewstackvar1(const char* alias) {
  const VarRow* row = alias ? findAlias(alias) : nullptr;
  MvlSaveStack* stack = mvl_savegetstack();
  if (!row || !stack || stack->count() == 0) return nullptr;
  MvlSaveRecord* rec = stack->recordAt(0);
  MvlSaveItem* item = rec ? rec->findItem(row->name) : nullptr;
  resbuf* copy = nullptr;
  if (!item || item->getValueList(&copy) != kMvlSaveOk) return nullptr;
  return copy;
}

int mvl_savestackvar1(const char* alias, const resbuf* value, int allLevels) {
  if (!alias || !value) return 0;
  MvlSaveStack* stack = mvl_savegetstack();
  if (!stack || stack->count() == 0) return -1;
  const VarRow* row = findAlias(alias);
  if (!row) return -1;
  bool changed = false;
  int levels = allLevels ? stack->count() : 1;
  for (int i = 0; i < levels; ++i) {
    MvlSaveRecord* rec = stack->recordAt(i);
    if (!rec) return 0;
    MvlSaveItem* item = rec->findItem(row->name);
    if (!item) continue;
    resbuf* copy = nullptr;
    if (item->getValueList(&copy) != kMvlSaveOk || !copy) return 0;
    bool sameType = copy->restype == value->restype;
    kvutRelRb(copy);
    if (!sameType || !putSymbol(row->alias, value)) return 0;
    resbuf one = *value;
    one.next = nullptr;
    if (item->setValue(&one) != kMvlSaveOk) return 0;
    changed = true;
  }
  return changed ? 1 : -1;
}

int mvl_st(void) {
  MvlSaveStack* stack = mvl_savegetstack();
  if (!stack || stack->count() == 0) return 0;
  MvlSaveRecord* top = stack->recordAt(-1);
  if (!top) return 1;
  if (MvlSaveItem* old = top->findItem("TEXTSTYLE")) {
    if (top->removeItem("TEXTSTYLE") != kMvlSaveOk) return 0;
    delete old;
  }
  MvlSaveTextStyleImpl* item = new (std::nothrow) MvlSaveTextStyleImpl();
  if (!item) return 0;
  if (item->save(0) != kMvlSaveOk || top->addItem(item) != kMvlSaveOk) {
    delete item;
    return 0;
  }
  return 1;
}

int mvl_ru(void) {
  static const std::pair<const char*, const char*> kVars[] = {
      {"OSMODE", "mvlosmo"},   {"SNAPMODE", "mvlsnap"},  {"ORTHOMODE", "mvlorth"},
      {"LIMCHECK", "mvllim"},  {"PICKSTYLE", "mvlsvpck"}, {"OSNAPCOORD", "mvlosnapcoord"},
  };
  for (const auto& [var, alias] : kVars) {
    resbuf* v = mvl_viewstackvar1(alias);
    if (!v) continue;
    int st = kvedSetVar(var, v);
    kvutRelRb(v);
    if (st != RTNORM) return 0;
  }
  return 1;
}

int mvl_setvar_ifchanged(const char* name, const resbuf* value) {
  if (!name || !value) return RTERROR;
  resbuf cur{};
  if (kvedGetVar(name, &cur) != RTNORM) return kvedSetVar(name, value);
  bool equal = false;
  if (cur.restype == RTREAL) {
    equal = value->restype == RTREAL && relEqual(cur.resval.real, value->resval.real);
  } else if (isPoint(cur.restype)) {
    equal = isPoint(value->restype);
    for (int i = 0; equal && i < 3; ++i) {
      double c = cur.restype == RTPOINT && i == 2 ? 0 : cur.resval.point[i];
      double w = value->restype == RTPOINT && i == 2 ? 0 : value->resval.point[i];
      equal = relEqual(c, w);
    }
  } else if (cur.restype == RTSHORT) {
    equal = value->restype == RTSHORT && cur.resval.i16 == value->resval.i16;
  } else if (cur.restype == RTSTR) {
    equal = value->restype == RTSTR && value->resval.str &&
            std::strcmp(cur.resval.str, value->resval.str) == 0;
    free(cur.resval.str);
  }
  return equal ? RTNORM : kvedSetVar(name, value);
}

// ---------------------------------------------------------------------------------------------
// Per-document stacks and the script functions of the stack.

namespace {

void bindNewStack(KvApDocument* doc, bool makeCurrent) {
  MvDisp* disp = mvl_disp_get();
  if (!disp || !doc) return;
  MvlSaveStackImpl* stack = new (std::nothrow) MvlSaveStackImpl();
  if (!stack) return;
  delete static_cast<MvlSaveStackImpl*>(disp->getDocValue(g_slot, doc));
  disp->setDocValue(g_slot, stack, doc);
  if (makeCurrent) g_currentStack = stack;
}

void dropStack(KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get();
  if (!disp || !doc) return;
  MvlSaveStackImpl* stack = static_cast<MvlSaveStackImpl*>(disp->getDocValue(g_slot, doc));
  if (g_currentStack == stack) g_currentStack = nullptr;
  delete stack;
  disp->setDocValue(g_slot, nullptr, doc);
}

class MvlMDIReactor : public KvApDocManagerReactor {
 public:
  void documentCreated(KvApDocument* doc) override { bindNewStack(doc, true); }
  void documentToBeDestroyed(KvApDocument* doc) override { dropStack(doc); }
};

MvlMDIReactor* g_mdiReactor = nullptr;

int32_t mvl_savestack_module(int32_t event) {
  MvDisp* disp = mvl_disp_get();
  if (!disp) return 0;
  KvApDocManager* dm = kvDocManagerPtr();
  if (event == kMvlModuleStart && !g_mdiReactor) {
    g_slot = disp->addValueSlot(nullptr);
    disp->bindCurrentValue(g_slot, reinterpret_cast<void**>(&g_currentStack));
    g_mdiReactor = new MvlMDIReactor();
    disp->addHostReactor(g_mdiReactor, "MvlMDIReactor", 3, 0.5);
    // Documents open before the module came get their stacks as well.
    if (dm)
      for (KvApDocument* doc : dm->documents()) bindNewStack(doc, doc == dm->curDocument());
  } else if (event == kMvlModuleUnload && g_mdiReactor) {
    disp->removeHostReactor(g_mdiReactor);
    delete g_mdiReactor;
    g_mdiReactor = nullptr;
    if (dm)
      for (KvApDocument* doc : dm->documents()) dropStack(doc);
    disp->unbindCurrentValue(g_slot);
    g_currentStack = nullptr;
  }
  return 0;
}

MvlModuleCallback s_saveStackModule(mvl_savestack_module);

int fnGssv() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  if (!args || args->restype != RTSTR || !args->next || args->next->next) return mvl_returnrserr();
  int r = mvl_savestackvar1(args->resval.str, args->next, 0);
  if (r == 0) return mvl_returnrserr();
  if (r == -1) mvl_retnil();
  else mvl_retval(args->next);
  return mvl_returnrsrslt();
}

int fnRu() {
  mvl_set_mvl_trace(1);
  if (!mvl_ru()) return mvl_returnrserr();
  mvl_retvoid();
  return mvl_returnrsrslt();
}

int fnSt() {
  mvl_set_mvl_trace(1);
  if (mvl_st() != 1) return mvl_returnrserr();
  mvl_retvoid();
  return mvl_returnrsrslt();
}

int fnStackLevel() {
  mvl_set_mvl_trace(1);
  MvlSaveStack* stack = mvl_savegetstack();
  if (!stack) {
    mvl_retnil();
    return mvl_returnrsrslt();
  }
  for (int i = 0; i < stack->count(); ++i) {
    MvlSaveRecordImpl* rec = dynamic_cast<MvlSaveRecordImpl*>(stack->recordAt(i));
    mvl_printf("\nStackRecord: %i, mode: %i", i, rec ? rec->mode() : 0);
  }
  mvl_retvoid();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor kGssv = {"mvlgssv", MVL_CMD_LISPFUNC, fnGssv, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor kRu = {"mvlru", MVL_CMD_LISPFUNC, fnRu, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor kSt = {"mvlst", MVL_CMD_LISPFUNC, fnSt, nullptr, nullptr, nullptr};
const mvl_cmd_descriptor kStackLevel = {"mvlstacklevel", MVL_CMD_LISPFUNC, fnStackLevel, nullptr, nullptr, nullptr};
mvl_cmd_node* s_gssv = mvl_cmd_add_static(&kGssv);
mvl_cmd_node* s_ru = mvl_cmd_add_static(&kRu);
mvl_cmd_node* s_st = mvl_cmd_add_static(&kSt);
mvl_cmd_node* s_stackLevel = mvl_cmd_add_static(&kStackLevel);

}  // namespace
