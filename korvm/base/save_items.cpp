// The items of the save stack: saved host variables, the text style and the UCS.
#include "korvm/base/save_items.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/kved_viewports.h"
#include "korvane/ge/kvge.h"
#include "korvm/base/late_bound.h"
#include "kvme/kvme_pm_service.h"
#include "mavren/mvl_heap.h"

namespace {

bool isPoint(int type) { return type == RTPOINT || type == RT3DPOINT; }

bool relEqual(double current, double wanted) {
  // The tolerance scales with the current value: at 100 a difference up to 0.0001 counts as equal,
  // while a current value of 0 equals nothing but 0.
  return std::fabs(current - wanted) <= std::fabs(current) * 1e-6;
}

}  // namespace

bool mvl_save_publish(const char* alias, const resbuf* value) {
  // The element is copied so that its link can be cut; one value is published, not the chain it
  // may stand in. A text is still shared with the caller's element.
  resbuf one = *value;
  one.next = nullptr;
  return kvedPutSym(alias, &one) == RTNORM;
}

// ---------------------------------------------------------------------------------------------
// Variable items.

MvlSaveDwgVarImpl::MvlSaveDwgVarImpl(const char* name, const char* alias)
    : m_name(name ? name : ""), m_publish(alias ? 1 : 0), m_alias(alias) {}

MvlSaveDwgVarImpl::~MvlSaveDwgVarImpl() { release(); }

void MvlSaveDwgVarImpl::release() {
  // m_state tells whether a value is held, and a held text is on the module heap. Clearing both
  // afterwards makes a repeated call harmless.
  if (m_state && m_value.restype == RTSTR) mvl_free(m_value.resval.str);
  m_value = resbuf{};
  m_state = 0;
}

int MvlSaveDwgVarImpl::save(int flags) {
  // The former value goes first, so when the variable cannot be read the item is left empty, not
  // with an outdated value.
  release();
  resbuf rb{};
  if (kvedGetVar(m_name.c_str(), &rb) != RTNORM) return kMvlSaveFailed;
  m_value = rb;
  m_value.next = nullptr;
  if (rb.restype == RTSTR) {
    // Kept on the module heap so that every text the item holds is released the same way.
    m_value.resval.str = mvl_strdup(rb.resval.str);
    // The host's text is released with free, while the item's own copy is released with mvl_free;
    // the two must not be mixed.
    free(rb.resval.str);
    if (!m_value.resval.str) {
      m_value = resbuf{};
      return kMvlSaveFailed;
    }
  }
  m_state = 1;
  // Flag 0x100 suppresses publishing. When publishing fails the status says so, but the value is
  // already held and can be restored.
  if (m_publish && m_alias && !(flags & 0x100) && !mvl_save_publish(m_alias, &m_value)) return kMvlSaveFailed;
  return kMvlSaveOk;
}

int MvlSaveDwgVarImpl::restore(int flags) {
  // Under flag 0x008 just blipmode and expert are restored. The test comes before the check for a
  // value, so other variables report success even when nothing was saved.
  if ((flags & 0x008) && strcasecmp(m_name.c_str(), "blipmode") != 0 && strcasecmp(m_name.c_str(), "expert") != 0)
    return kMvlSaveOk;
  if (!m_state) return kMvlSaveNoValue;
  return mvl_setvar_ifchanged(m_name.c_str(), &m_value) == RTNORM ? kMvlSaveOk : kMvlSaveFailed;
}

bool MvlSaveDwgVarImpl::isChanged() {
  // Whatever cannot be compared counts as changed: no held value, an unreadable variable, a
  // different type, or a type without a branch below.
  if (!m_state) return true;
  resbuf cur{};
  if (kvedGetVar(m_name.c_str(), &cur) != RTNORM) return true;
  bool changed = true;
  if (cur.restype == RTSTR) {
    // The type is tested first, so strcmp is reached only when the held value is a text too.
    changed = m_value.restype != RTSTR || std::strcmp(cur.resval.str, m_value.resval.str) != 0;
    free(cur.resval.str);
  } else if (cur.restype != m_value.restype) {
    changed = true;
  } else if (cur.restype == RTREAL) {
    // An exact comparison, unlike the relative tolerance that mvl_setvar_ifchanged applies when
    // restoring.
    changed = cur.resval.real != m_value.resval.real;
  } else if (isPoint(cur.restype)) {
    KvGePoint3d a(cur.resval.point), b(m_value.resval.point);
    // A 2D point has no third coordinate to rely on, so both are set to 0 before comparing.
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
  // The text is lent, not copied: it lasts until the item is saved again, given another value or
  // destroyed.
  if (out) *out = m_value.resval.str;
  return kMvlSaveOk;
}

int MvlSaveDwgVarImpl::getValueList(resbuf** out) {
  if (!m_state) return kMvlSaveNoValue;
  // The caller owns the copy it receives; with a null out the copy stays in the local chain and
  // goes with it.
  KvRbChain copy(kvutCopyRb(&m_value));
  if (!copy) return kMvlSaveFailed;
  if (out) *out = copy.release();
  return kMvlSaveOk;
}

int MvlSaveDwgVarImpl::setPoint(const double* point) {
  if (!point || (m_state && !isPoint(m_value.restype))) return kMvlSaveNoValue;
  // A held RTPOINT keeps its type and an empty item becomes RT3DPOINT. Three doubles are read in
  // both cases. No release is needed, since a held text was refused above.
  int type = m_state ? static_cast<int>(m_value.restype) : static_cast<int>(RT3DPOINT);
  m_value = resbuf{};
  m_value.restype = static_cast<int16_t>(type);
  std::memcpy(m_value.resval.point, point, 3 * sizeof(double));
  m_state = 1;
  return kMvlSaveOk;
}

int MvlSaveDwgVarImpl::setString(const char* text) {
  if (!text || (m_state && m_value.restype != RTSTR)) return kMvlSaveNoValue;
  // Copied before release, because text may be the item's own, as lent by getString.
  char* copy = mvl_strdup(text);
  release();
  if (!copy) return kMvlSaveNoValue;
  m_value.restype = RTSTR;
  m_value.resval.str = copy;
  m_state = 1;
  return kMvlSaveOk;
}

int MvlSaveDwgVarImpl::setReal(double value) {
  resbuf v{};
  v.restype = RTREAL;
  v.resval.real = value;
  return setValue(&v);
}

int MvlSaveDwgVarImpl::setShort(int16_t value) {
  resbuf v{};
  v.restype = RTSHORT;
  v.resval.i16 = value;
  return setValue(&v);
}

int MvlSaveDwgVarImpl::setValue(const resbuf* value) {
  // An item that holds a value accepts a new one of the same type only; an empty item takes any
  // type.
  if (!value || (m_state && m_value.restype != value->restype)) return kMvlSaveNoValue;
  // A text goes through setString to get its own heap copy; the other types are copied with the
  // structure.
  if (value->restype == RTSTR) return setString(value->resval.str);
  release();
  m_value = *value;
  m_value.next = nullptr;
  m_state = 1;
  return kMvlSaveOk;
}

MvlSaveClayer::MvlSaveClayer(bool publish) : MvlSaveDwgVarImpl("clayer", publish ? "mvlolay" : nullptr) {}

// ---------------------------------------------------------------------------------------------
// Text style item.

int MvlSaveTextStyleImpl::save(int flags) {
  (void)flags;
  KvDbDatabase* db = kvdbWorkingDatabase();
  // Without a working drawing this reports success but captures nothing, and restore then answers
  // kMvlSaveStyleNotCaptured.
  if (!db) return kMvlSaveOk;
  KvDbTextStyleTableRecord* rec = nullptr;
  Kv::ErrorStatus es = kvdbOpenObject(rec, db->textstyle(), KvDb::kForRead);
  // Host error codes are passed on as they are, so the result is not limited to the kMvlSave
  // values.
  if (es != Kv::eOk) return static_cast<int>(es);
  m_style = rec->getName();
  m_bigFont = rec->bigFontFileName();
  m_file = rec->fileName();
  bool bold = false, italic = false;
  int charset = 0, pitchAndFamily = 0;
  // A font that cannot be read does not stop the capture: the other properties are still taken and
  // the record is closed, and this first error is reported at the end.
  Kv::ErrorStatus first = rec->font(m_typeface, bold, italic, charset, pitchAndFamily);
  m_bold = bold ? 1 : 0;
  m_italic = italic ? 1 : 0;
  m_charset = charset;
  m_pitchAndFamily = pitchAndFamily;
  m_flagBits = rec->flagBits();
  m_isShapeFile = rec->isShapeFile() ? 1 : 0;
  m_isVertical = rec->isVertical() ? 1 : 0;
  m_oblique = rec->obliquingAngle();
  m_prior = rec->priorSize();
  m_size = rec->textSize();
  m_xScale = rec->xScale();
  m_captured = 1;
  es = rec->close();
  return static_cast<int>(first != Kv::eOk ? first : es);
}

int MvlSaveTextStyleImpl::restore(int flags) {
  if (!m_captured) return kMvlSaveStyleNotCaptured;
  // Either of the flags 0x010 and 0x200 leaves the style alone and reports success.
  if (flags & (0x010 | 0x200)) return kMvlSaveOk;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return kMvlSaveMissing;
  KvDbTextStyleTable* table = nullptr;
  Kv::ErrorStatus es = db->getSymbolTable(table, KvDb::kForRead);
  if (es != Kv::eOk) return static_cast<int>(es);
  KvDbTextStyleTableRecord* rec = nullptr;
  es = table->getAt(m_style.c_str(), rec, KvDb::kForWrite);
  // The table was needed just to find the record. It is closed before the result is examined, so
  // that none of the returns below leaves it open.
  table->close();
  // A style deleted meanwhile is not made again.
  if (es == Kv::eKeyNotFound) return kMvlSaveOk;
  if (es != Kv::eOk) return static_cast<int>(es);
  es = rec->setIsShapeFile(m_isShapeFile == 1);
  // The chain stops at the first setter that fails; the properties set before it stay set.
  if (es == Kv::eOk) es = rec->setIsVertical(m_isVertical == 1);
  if (es == Kv::eOk) es = rec->setFlagBits(m_flagBits);
  if (es == Kv::eOk) es = rec->setBigFontFileName(m_bigFont.c_str());
  if (es == Kv::eOk) es = rec->setFileName(m_file.c_str());
  if (es == Kv::eOk) es = rec->setObliquingAngle(m_oblique);
  if (es == Kv::eOk) es = rec->setTextSize(m_size);
  if (es == Kv::eOk) es = rec->setXScale(m_xScale);
  if (es == Kv::eOk) es = rec->setPriorSize(m_prior);
  // The id is taken while the record is open. The record is closed before es is tested, so a
  // failed setter does not leave it open for writing.
  KvDbObjectId id = rec->objectId();
  rec->close();
  if (es != Kv::eOk) return static_cast<int>(es);
  // The style is made current again only when another one is, which spares a needless change to
  // the drawing.
  if (db->textstyle() != id) es = db->setTextstyle(id);
  return static_cast<int>(es);
}

bool MvlSaveTextStyleImpl::sameAs(const MvlSaveTextStyleImpl& o) const {
  return m_itemName == o.m_itemName && m_style == o.m_style && m_bigFont == o.m_bigFont && m_file == o.m_file &&
         m_typeface == o.m_typeface && m_bold == o.m_bold && m_italic == o.m_italic && m_charset == o.m_charset &&
         m_pitchAndFamily == o.m_pitchAndFamily && m_isShapeFile == o.m_isShapeFile &&
         m_flagBits == o.m_flagBits && m_isVertical == o.m_isVertical && m_oblique == o.m_oblique &&
         m_prior == o.m_prior && m_size == o.m_size && m_xScale == o.m_xScale;
}

bool MvlSaveTextStyleImpl::isChanged() {
  MvlSaveTextStyleImpl fresh;
  // Captures the current style into a fresh item and compares the two. A failed or empty capture
  // counts as changed.
  return fresh.save(0) != kMvlSaveOk || !fresh.isValid() || !sameAs(fresh);
}

// ---------------------------------------------------------------------------------------------
// UCS item.

namespace {
// 2 paper space, 1 model space in tiled viewports, 3 model space through layout viewports; 0
// without the sibling utility module.
int32_t spaceCode() { return knvutil_pmspace(0); }

bool isActiveRecordName(const char* name) { return name && strcasecmp(name, "*ACTIVE") == 0; }

// The number of the host's viewport whose corners these are; -1 when none matches.
int viewportNumberAt(const resbuf* vports, const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight) {
  // The list runs in threes: number, lower left corner, upper right corner. The loop condition
  // demands a whole group, and a group of other types ends the search with -1.
  for (const resbuf* rb = vports; rb && rb->next && rb->next->next; rb = rb->next->next->next) {
    const resbuf* ll = rb->next;
    const resbuf* ur = ll->next;
    if (rb->restype != RTSHORT || ll->restype != RTPOINT || ur->restype != RTPOINT) return -1;
    if (KvGePoint2d(ll->resval.point[0], ll->resval.point[1]) == lowerLeft &&
        KvGePoint2d(ur->resval.point[0], ur->resval.point[1]) == upperRight)
      return rb->resval.i16;
  }
  return -1;
}

// The number of the current viewport: the first of the host's list; -1 when there is none.
int currentViewportNumber() {
  KvRbChain list;
  if (kvedVports(list.out()) != RTNORM) return -1;
  for (const resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype == RTSHORT) return rb->resval.i16;
  return -1;
}
}  // namespace

MvlSaveUcsImpl::~MvlSaveUcsImpl() { clearViewports(); }

void MvlSaveUcsImpl::clearViewports() {
  // The entries are owned through plain pointers, so they are deleted here before the vector is
  // emptied; both a new save and the destructor come this way.
  for (MvlSaveUcsImpl* e : m_viewports) delete e;
  m_viewports.clear();
}

void MvlSaveUcsImpl::set(const double* origin, const double* xAxis, const double* yAxis, const char* name) {
  std::memcpy(m_origin, origin, sizeof m_origin);
  std::memcpy(m_x, xAxis, sizeof m_x);
  std::memcpy(m_y, yAxis, sizeof m_y);
  m_ucsName = name ? name : "";
  m_captured = 1;
}

void MvlSaveUcsImpl::setFromMatrix(const KvGeMatrix3d& matrix, const char* name) {
  KvGePoint3d o;
  KvGeVector3d x, y, z;
  // The z axis is not kept; apply rebuilds it as the cross product of x and y.
  matrix.getCoordSystem(o, x, y, z);
  double po[3], px[3], py[3];
  o.get(po);
  x.get(px);
  y.get(py);
  set(po, px, py, name);
}

bool MvlSaveUcsImpl::equals(const MvlSaveUcsImpl& o) const {
  // The geometry is compared through the library's operators and the name exactly. The viewport
  // number and the viewport entries take no part.
  return m_captured == o.m_captured && KvGePoint3d(m_origin) == KvGePoint3d(o.m_origin) &&
         KvGeVector3d(m_x).isEqualTo(KvGeVector3d(o.m_x)) && KvGeVector3d(m_y).isEqualTo(KvGeVector3d(o.m_y)) &&
         m_ucsName == o.m_ucsName;
}

int MvlSaveUcsImpl::capture(int flags) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return kMvlSaveMissing;
  // The space is settled first, because it selects which of the drawing's two UCS states is read
  // below.
  m_inPaperSpace = spaceCode() == 2 ? 1 : 0;
  int16_t tileMode = 1;
  if (mvl_getvar_short("TILEMODE", &tileMode)) m_tileMode = tileMode != 0 ? 1 : 0;
  KvDbUcsState u = db->spaceUcs(m_inPaperSpace != 0);
  std::string name;
  // An unnamed UCS has a null record id and is kept with an empty name, which apply later uses to
  // choose its way.
  if (!u.name.isNull()) {
    KvDbUCSTableRecord* rec = nullptr;
    Kv::ErrorStatus es = kvdbOpenObject(rec, u.name, KvDb::kForRead);
    if (es != Kv::eOk) return static_cast<int>(es);
    name = rec->getName();
    if ((es = rec->close()) != Kv::eOk) return static_cast<int>(es);
  }
  double o[3], x[3], y[3];
  u.origin.get(o);
  u.xAxis.get(x);
  u.yAxis.get(y);
  set(o, x, y, name.c_str());
  // apply and newViewportEntry pass 0x100 so that their own captures do not overwrite the values
  // published for the saved UCS.
  if (m_publish && !(flags & 0x100)) {
    resbuf v{};
    v.restype = RTSTR;
    // The name is lent to the element without a copy; the element must not be released.
    v.resval.str = const_cast<char*>(m_ucsName.c_str());
    if (!mvl_save_publish("mvlucna", &v)) return kMvlSaveFailed;
    const std::pair<const char*, const double*> pts[] = {{"mvluco", m_origin}, {"mvlucx", m_x}, {"mvlucy", m_y}};
    for (const auto& [alias, p] : pts) {
      v = resbuf{};
      v.restype = RT3DPOINT;
      std::memcpy(v.resval.point, p, 3 * sizeof(double));
      if (!mvl_save_publish(alias, &v)) return kMvlSaveFailed;
    }
  }
  return kMvlSaveOk;
}

int MvlSaveUcsImpl::save(int flags) {
  clearViewports();
  // This comes before the viewports are collected, since newViewportEntry copies the space and
  // tile mode found here into the entries. In paper space, or with space code 0, no viewports are
  // collected.
  int status = capture(flags);
  if (status != kMvlSaveOk) return status;
  switch (spaceCode()) {
    case 3: return collectLayoutViewports();
    case 1: return collectTiledViewports();
    default: return kMvlSaveOk;
  }
}

MvlSaveUcsImpl* MvlSaveUcsImpl::newViewportEntry(int number, bool saved, const KvGePoint3d& origin,
                                                 const KvGeVector3d& xAxis, const KvGeVector3d& yAxis,
                                                 KvDbObjectId ucsRecord) {
  MvlSaveUcsImpl* e = new (std::nothrow) MvlSaveUcsImpl();
  if (!e) return nullptr;
  e->m_vpNumber = number;
  e->m_savedWithViewport = saved ? 1 : 0;
  e->m_inPaperSpace = m_inPaperSpace;
  e->m_tileMode = m_tileMode;
  // A viewport without a UCS of its own gets the UCS current in the space; restore passes over
  // such an entry unless it belongs to the current viewport.
  if (!saved) {
    if (e->capture(0x100) != kMvlSaveOk) {
      delete e;
      return nullptr;
    }
    return e;
  }
  std::string name;
  if (!ucsRecord.isNull()) {
    KvDbUCSTableRecord* rec = nullptr;
    if (kvdbOpenObject(rec, ucsRecord, KvDb::kForRead) != Kv::eOk) {
      delete e;
      return nullptr;
    }
    name = rec->getName();
    rec->close();
    e->m_ucsRecord = ucsRecord;
  }
  double o[3], x[3], y[3];
  origin.get(o);
  xAxis.get(x);
  yAxis.get(y);
  e->set(o, x, y, name.c_str());
  return e;
}

// Serves layout viewports and viewport table records alike. It closes the viewport it is given, so
// the caller must not use it afterwards.
template <class Viewport>
void MvlSaveUcsImpl::addViewportEntry(Viewport* vp, int number) {
  bool saved = vp->isUcsSavedWithViewport();
  KvGePoint3d o;
  KvGeVector3d x, y;
  KvDbObjectId ucsRecord;
  // getUcs is called just for a viewport that keeps its own UCS; for others the coordinates stay
  // at their defaults and newViewportEntry ignores them.
  bool readable = !saved || vp->getUcs(o, x, y) == Kv::eOk;
  if (saved) ucsRecord = vp->ucsName();
  vp->close();
  // A viewport whose UCS cannot be read is left out; the others are still restored.
  if (!readable) return;
  if (MvlSaveUcsImpl* e = newViewportEntry(number, saved, o, x, y, ucsRecord)) m_viewports.push_back(e);
}

int MvlSaveUcsImpl::collectLayoutViewports() {
  std::vector<KvDbObjectId> ids;
  if (!ptrKvNvPMService || !ptrKvNvPMService->getViewports(ids)) return kMvlSaveFailed;
  for (const KvDbObjectId& id : ids) {
    KvDbViewport* vp = nullptr;
    // A viewport that cannot be opened is skipped, and the rest are still collected.
    if (kvdbOpenObject(vp, id, KvDb::kForRead) != Kv::eOk) continue;
    addViewportEntry(vp, vp->number());
  }
  return kMvlSaveOk;
}

int MvlSaveUcsImpl::collectTiledViewports() {
  KvRbChain vports;
  if (kvedVports(vports.out()) != RTNORM) return kMvlSaveFailed;
  // The table records are read below, so the host first writes its present viewports into them.
  if (kvedVports2VportTableRecords() != Kv::eOk) return kMvlSaveFailed;
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbViewportTable* table = nullptr;
  if (!db || db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return db ? kMvlSaveFailed : 35;
  KvDbSymbolTableIterator* it = nullptr;
  table->newIterator(it);
  for (; it && !it->done(); it->step()) {
    KvDbViewportTableRecord* rec = nullptr;
    if (it->getRecord(rec, KvDb::kForRead) != Kv::eOk) continue;
    // Records under other names are not part of the active arrangement, so they are closed and
    // skipped.
    if (!isActiveRecordName(rec->getName())) {
      rec->close();
      continue;
    }
    // The number is found by matching the record's corners with the host's list; addViewportEntry
    // then closes the record.
    addViewportEntry(rec, viewportNumberAt(vports.get(), rec->lowerLeftCorner(), rec->upperRightCorner()));
  }
  delete it;
  table->close();
  return kMvlSaveOk;
}

int MvlSaveUcsImpl::apply(int flags) {
  if (!m_captured) return kMvlSaveUcsNotCaptured;
  MvlSaveUcsImpl live;
  int st = live.capture(flags | 0x100);
  if (st != kMvlSaveOk) return st;
  // When the wanted UCS is already current nothing is set, which also leaves the UCS history
  // untouched.
  if (live.equals(*this)) return kMvlSaveOk;
  KvGeVector3d x(m_x), y(m_y);
  KvGeMatrix3d ucs;
  ucs.setCoordSystem(KvGePoint3d(m_origin), x, y, x.crossProduct(y).normal());
  int16_t cmdActive = 0;
  // An unreadable CMDACTIVE counts as a running command. Otherwise the two lowest bits decide: 1,
  // 2 or 3 means running, while 4 does not. kvedCommand is issued only in the branch without a
  // running command.
  bool commandRunning = !mvl_getvar_short("CMDACTIVE", &cmdActive) || (cmdActive & 0x3) != 0;
  if (!commandRunning) {
    if (kvedSetCurrentUCS(ucs) != Kv::eOk) return kMvlSaveUcsRefused;
    // A named UCS is saved under its name again, so that it is current by that name.
    if (!m_ucsName.empty() &&
        (!mvl_setvar_short("EXPERT", 4, false) ||
         kvedCommand(RTSTR, "_.UCS", RTSTR, "_S", RTSTR, m_ucsName.c_str(), RTNONE) != RTNORM))
      return kMvlSaveFailed;
    return kMvlSaveOk;
  }
  if (m_ucsName.empty()) return kvedSetCurrentUCS(ucs) == Kv::eOk ? kMvlSaveOk : kMvlSaveUcsRefused;
  // A command runs: a named UCS is looked for in the UCS history, quietly.
  int16_t icon = 0, grid = 0;
  // The icon and grid settings are remembered and switched off so that stepping through the
  // history does not redraw them; they are put back after the loop.
  if (!mvl_getvar_short("UCSICON", &icon) || !mvl_getvar_short("GRIDMODE", &grid) ||
      !mvl_setvar_short("UCSICON", 0, false) || !mvl_setvar_short("GRIDMODE", 0, false))
    return kMvlSaveFailed;
  int result = kMvlSaveOk;
  for (;;) {
    // Each pass steps one UCS back. When the host has no previous one left, the coordinates are
    // set directly and the loop ends.
    if (kvedRestorePreviousUCS() != Kv::eOk) {
      result = kvedSetCurrentUCS(ucs) == Kv::eOk ? kMvlSaveOk : kMvlSaveUcsRefused;
      break;
    }
    MvlSaveUcsImpl now;
    // Ends on a match or on a failed capture. The assignment leaves kMvlSaveOk in result for a
    // match and the error for a failure.
    if ((result = now.capture(flags | 0x100)) != kMvlSaveOk || now.equals(*this)) break;
  }
  if (!mvl_setvar_short("UCSICON", icon, false) || !mvl_setvar_short("GRIDMODE", grid, false)) result = kMvlSaveFailed;
  return result;
}

int MvlSaveUcsImpl::restore(int flags) {
  if (!kvdbWorkingDatabase()) return kMvlSaveMissing;
  if (flags & (0x004 | 0x200)) return kMvlSaveOk;
  // A UCS saved in the other space, or below under another tile mode, is left alone and counts as
  // success, since it does not belong to what is current now.
  if ((spaceCode() == 2) != (m_inPaperSpace != 0)) return kMvlSaveOk;
  int16_t tileMode = 1;
  if (mvl_getvar_short("TILEMODE", &tileMode) && (tileMode != 0) != (m_tileMode != 0)) return kMvlSaveOk;
  if (m_inPaperSpace) return apply(flags);
  // Remembered before any switch, so that the user's viewport can be made current again at the
  // end.
  int current = currentViewportNumber();
  if (current < 0) return kMvlSaveFailed;
  int last = kMvlSaveOk;
  bool switched = false;
  MvlSaveUcsImpl* currentEntry = nullptr;
  for (MvlSaveUcsImpl* e : m_viewports) {
    if (e->m_vpNumber == current) {
      // The current viewport's entry is put off until the others are done and the host has been
      // switched back, because apply works on whichever viewport is current.
      if (!currentEntry) currentEntry = e;
      continue;
    }
    if (!e->m_savedWithViewport) continue;
    // A viewport that cannot be made current is noted as a failure, and the remaining ones are
    // still restored.
    if (kvedSetCurrentVPort(e->m_vpNumber) != Kv::eOk) {
      last = kMvlSaveFailed;
      continue;
    }
    switched = true;
    if (int st = e->apply(flags)) last = st;
  }
  if (switched && kvedSetCurrentVPort(current) != Kv::eOk) return kMvlSaveFailed;
  // Without an entry of the current viewport (no viewports collected), the UCS this item holds
  // is the current viewport's.
  int st = currentEntry ? currentEntry->apply(flags) : apply(flags);
  // A failure in another viewport outranks the result of the current one, so it is not hidden by a
  // late success.
  return last != kMvlSaveOk ? last : st;
}

bool MvlSaveUcsImpl::isChanged() {
  MvlSaveUcsImpl fresh;
  // Viewport entries are collected by the fresh save but not compared; the item's own UCS decides.
  return fresh.save(0) != kMvlSaveOk || !fresh.equals(*this);
}

// ---------------------------------------------------------------------------------------------
// Functions.

MvlSaveItem* mvl_createSaveDwgVar(const char* name) {
  try {
    // The constructor builds a string and can throw, so exceptions are turned into null here. The
    // caller owns the item.
    return name ? new MvlSaveDwgVarImpl(name) : nullptr;
  } catch (...) {
    return nullptr;
  }
}
MvlSaveItem* mvl_createSaveTextStyle(void) { return new (std::nothrow) MvlSaveTextStyleImpl(); }
MvlSaveItem* mvl_createSaveUCS(void) { return new (std::nothrow) MvlSaveUcsImpl(); }

int mvl_setvar_ifchanged(const char* name, const resbuf* value) {
  if (!name || !value) return RTERROR;
  resbuf cur{};
  // When the current value cannot be read there is nothing to compare, so the variable is simply
  // set.
  if (kvedGetVar(name, &cur) != RTNORM) return kvedSetVar(name, value);
  bool equal = false;
  if (cur.restype == RTREAL) {
    equal = value->restype == RTREAL && relEqual(cur.resval.real, value->resval.real);
  } else if (isPoint(cur.restype)) {
    equal = isPoint(value->restype);
    for (int i = 0; equal && i < 3; ++i) {
      // 2D and 3D points compare with a missing z taken as 0: (1,2) equals (1,2,0), while (1,2,5)
      // is written.
      double c = cur.restype == RTPOINT && i == 2 ? 0 : cur.resval.point[i];
      double w = value->restype == RTPOINT && i == 2 ? 0 : value->resval.point[i];
      equal = relEqual(c, w);
    }
  } else if (cur.restype == RTSHORT) {
    equal = value->restype == RTSHORT && cur.resval.i16 == value->resval.i16;
  } else if (cur.restype == RTSTR) {
    equal = value->restype == RTSTR && value->resval.str &&
            std::strcmp(cur.resval.str, value->resval.str) == 0;
    // The text that kvedGetVar handed over must be freed whether or not it matched.
    free(cur.resval.str);
  }
  // A type without a branch above, such as RTLONG, leaves equal false and is therefore written
  // each time.
  return equal ? RTNORM : kvedSetVar(name, value);
}

bool mvl_getvar_short(const char* name, int16_t* out) {
  resbuf rb{};
  if (!name || kvedGetVar(name, &rb) != RTNORM) return false;
  if (rb.restype != RTSHORT) {
    // A refused value can still carry a text from the host, which has to be freed. On failure *out
    // is untouched, so callers such as capture can preset a default.
    if (rb.restype == RTSTR) free(rb.resval.str);
    return false;
  }
  if (out) *out = rb.resval.i16;
  return true;
}

bool mvl_getvar_real(const char* name, double* out) {
  resbuf rb{};
  if (!name || kvedGetVar(name, &rb) != RTNORM) return false;
  // No conversion takes place: a variable that holds an RTSHORT fails here although its value is a
  // number.
  if (rb.restype != RTREAL) {
    if (rb.restype == RTSTR) free(rb.resval.str);
    return false;
  }
  if (out) *out = rb.resval.real;
  return true;
}

bool mvl_setvar_short(const char* name, int16_t value, bool ifChanged) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = value;
  // Without ifChanged the value is written even when it equals the current one.
  return (ifChanged ? mvl_setvar_ifchanged(name, &rb) : kvedSetVar(name, &rb)) == RTNORM;
}
