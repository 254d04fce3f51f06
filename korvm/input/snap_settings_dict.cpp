// The drawing's snap settings dictionary, its entity filter objects and the per-document
// accessors of the dictionary.
#include "korvm/input/snap_settings_dict.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/ed/kved_documents.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/input/snap_services.h"
#include "kvme/kvme_modules.h"
#include "kvme/kvme_services.h"

namespace {

constexpr const char* kDictName = "KNVSNAPSETTINGS";
// Subclass marker of the DXF data: dxfOutFields writes it under group code 100 and dxfInFields
// refuses an object whose data does not start with it, so both must use the same text.
constexpr const char* kMarker = "KvKnvFilterDat";
// Who made the filter objects, for programs that read them without this module.
constexpr const char* kAppDescription = "\"KorvM|Product Description: Korv Mechanical|Company: Korv\"";

KvRxClass* g_class = nullptr;

KvMeClassInitializer s_classInit(
    [] {
      KvDbObject::desc();
      // A repeated call hands back the class already made instead of registering a second one
      // under the same name.
      if (!g_class)
        g_class = kvrxNewClass("KvKnvFilterDat", "KvDbObject", []() -> KvRxObject* { return new KvKnvFilterDat; },
                               "KVKNVFILTERDAT", kAppDescription, KvDb::kDHL_CURRENT, KvDb::kMReleaseCurrent, 0);
      return g_class;
    },
    [] { mvl_snap_delete_class(g_class); }, [] { return "KvKnvFilterDat"; }, [] { return "KvDbObject"; });

// The current document's accessor, kept by the dispatcher per document.
KvNvSnapSettingsDict* g_current = nullptr;

class KvNvSnapSettingsDictReactor : public KvNvSnapCompanions {
 protected:
  // The accessor is owned through slot 0 of its document; detach takes it from the same slot and
  // deletes it, so the two slot numbers must stay equal.
  void attach(KvApDocument* doc) override { keep(0, new KvNvSnapSettingsDict(doc), doc); }
  void detach(KvApDocument* doc) override { delete static_cast<KvNvSnapSettingsDict*>(take(0, doc)); }
};

KvNvSnapSettingsDictReactor* g_reactor = nullptr;

}  // namespace

// Names that differ only in case compare as equal in both directions, so a map with this order
// holds one entry for "HATCH" and "Hatch".
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

bool isBlankString(const char* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t') return false;
  return true;
}

// --- KvKnvFilterDat ------------------------------------------------------------------------

KvRxClass* KvKnvFilterDat::desc() { return g_class; }
// Without a registered class the object reports its base class, so callers get a usable descriptor
// instead of null.
KvRxClass* KvKnvFilterDat::isA() const { return g_class ? g_class : KvDbObject::desc(); }

// Null texts become empty strings here, not the "*" that KvNvSnapFilter puts in place of a blank
// pattern.
KvKnvFilterDat::KvKnvFilterDat(const char* objectType, const char* layer, const char* linetype, const char* color,
                               const char* container, bool active)
    : m_objectType(objectType ? objectType : ""),
      m_layer(layer ? layer : ""),
      m_linetype(linetype ? linetype : ""),
      m_color(color ? color : ""),
      m_container(container ? container : ""),
      m_active(active) {}

// The reference points into the object: it must not outlive it, and a later setObjectType changes
// the text behind it. The other text getters work the same way.
const std::string& KvKnvFilterDat::objectType() const {
  assertReadEnabled();
  return m_objectType;
}
const std::string& KvKnvFilterDat::layer() const {
  assertReadEnabled();
  return m_layer;
}
const std::string& KvKnvFilterDat::linetype() const {
  assertReadEnabled();
  return m_linetype;
}
const std::string& KvKnvFilterDat::color() const {
  assertReadEnabled();
  return m_color;
}
const std::string& KvKnvFilterDat::container() const {
  assertReadEnabled();
  return m_container;
}
bool KvKnvFilterDat::active() const {
  assertReadEnabled();
  return m_active;
}

namespace {
// Shared by the five text setters. A null text is stored as an empty one; when write access is
// refused the field keeps its value and the caller gets no status.
void setText(const KvKnvFilterDat* obj, std::string& field, const char* s) {
  if (obj->assertWriteEnabled() == Kv::eOk) field = s ? s : "";
}
}  // namespace

void KvKnvFilterDat::setObjectType(const char* s) { setText(this, m_objectType, s); }
void KvKnvFilterDat::setLayer(const char* s) { setText(this, m_layer, s); }
void KvKnvFilterDat::setLinetype(const char* s) { setText(this, m_linetype, s); }
void KvKnvFilterDat::setColor(const char* s) { setText(this, m_color, s); }
void KvKnvFilterDat::setContainer(const char* s) { setText(this, m_container, s); }
void KvKnvFilterDat::setActive(bool on) {
  if (assertWriteEnabled() == Kv::eOk) m_active = on;
}

// The filing operations check access as a debugging aid only: the host files objects it has
// not opened (drawing files, copies), and their data must go out all the same.
Kv::ErrorStatus KvKnvFilterDat::dwgOutFields(KvDbDwgFiler* f) const {
  assertReadEnabled();
  if (Kv::ErrorStatus es = KvDbObject::dwgOutFields(f)) return es;
  // The version goes out ahead of the data so that dwgInFields can decide whether it knows the
  // layout before it reads a text.
  if (Kv::ErrorStatus es = f->writeInt16(kVersion)) return es;
  // The binary form has no field codes: the order alone tells the texts apart, so this list and
  // the one in dwgInFields must change together, along with kVersion.
  for (const std::string* s : {&m_objectType, &m_layer, &m_linetype, &m_color, &m_container})
    if (Kv::ErrorStatus es = f->writeString(s->c_str())) return es;
  if (Kv::ErrorStatus es = f->writeBool(m_active)) return es;
  return f->filerStatus();
}

Kv::ErrorStatus KvKnvFilterDat::dwgInFields(KvDbDwgFiler* f) {
  assertWriteEnabled();
  if (Kv::ErrorStatus es = KvDbObject::dwgInFields(f)) return es;
  int16_t version = 0;
  if (Kv::ErrorStatus es = f->readInt16(&version)) return es;
  // Versions up to 15 are all read with the same layout. A 16 would stop here with none of the
  // patterns read, and the status asks the host to keep the object as a proxy.
  if (version > kVersion) {
    f->setFilerStatus(Kv::eMakeMeProxy);
    return f->filerStatus();
  }
  for (std::string* s : {&m_objectType, &m_layer, &m_linetype, &m_color, &m_container}) {
    if (Kv::ErrorStatus es = f->readString(s)) return es;
    // The limit itself is allowed: a text of 2048 bytes passes and one of 2049 ends the reading.
    if (s->size() > kMaxPattern) {
      f->setFilerStatus(Kv::eBadDxfSequence);
      return f->filerStatus();
    }
  }
  if (Kv::ErrorStatus es = f->readBool(&m_active)) return es;
  return f->filerStatus();
}

Kv::ErrorStatus KvKnvFilterDat::dxfOutFields(KvDbDxfFiler* f) const {
  assertReadEnabled();
  if (Kv::ErrorStatus es = KvDbObject::dxfOutFields(f)) return es;
  if (Kv::ErrorStatus es = f->writeString(100, kMarker)) return es;
  if (Kv::ErrorStatus es = f->writeInt16(70, kVersion)) return es;
  // The codes follow the list order: object type 1, layer 2, linetype 3, color 4 and container 5.
  // dxfInFields turns the code back into an index, so reordering one list alone would swap
  // patterns.
  int code = 1;
  for (const std::string* s : {&m_objectType, &m_layer, &m_linetype, &m_color, &m_container})
    if (Kv::ErrorStatus es = f->writeString(code++, s->c_str())) return es;
  if (Kv::ErrorStatus es = f->writeInt16(290, m_active ? 1 : 0)) return es;
  return f->filerStatus();
}

Kv::ErrorStatus KvKnvFilterDat::dxfInFields(KvDbDxfFiler* f) {
  assertWriteEnabled();
  // An error the filer already holds is kept, as it tells more about the cause; the general one is
  // set only when the filer still says eOk. The reads below follow the same rule.
  if (KvDbObject::dxfInFields(f) != Kv::eOk || !f->atSubclassData(kMarker)) {
    if (f->filerStatus() == Kv::eOk) f->setError(Kv::eBadDxfSequence, "KVKNVFILTERDAT without its data");
    return f->filerStatus();
  }
  resbuf rb{};
  if (f->readItem(&rb) != Kv::eOk) {
    if (f->filerStatus() == Kv::eOk) f->setError(Kv::eBadDxfSequence, "KVKNVFILTERDAT without its version");
    return f->filerStatus();
  }
  // The version must be the first item after the marker. Another code in its place is treated like
  // a version that is too new, because the layout of what follows is then unknown.
  if (rb.restype != 70 || rb.resval.i16 > kVersion) {
    f->setError(Kv::eMakeMeProxy, "KVKNVFILTERDAT of an unknown version");
    return Kv::eMakeMeProxy;
  }
  std::string* texts[] = {&m_objectType, &m_layer, &m_linetype, &m_color, &m_container};
  // After the version the items may come in any order. A missing one leaves its member as it was,
  // and of a repeated one the last counts. Reaching the end of the data is the normal way out, not
  // an error.
  for (;;) {
    const Kv::ErrorStatus es = f->readItem(&rb);
    if (es == Kv::eEndOfFile) return f->filerStatus();
    if (es != Kv::eOk) {
      if (f->filerStatus() == Kv::eOk) f->setError(Kv::eBadDxfSequence, "KVKNVFILTERDAT data unreadable");
      return Kv::eBadDxfSequence;
    }
    // Code 3, for example, goes to texts[2], the linetype; a null string is taken as an empty
    // pattern.
    if (rb.restype >= 1 && rb.restype <= 5) {
      const char* text = rb.resval.str ? rb.resval.str : "";
      if (std::strlen(text) > kMaxPattern) {
        f->setError(Kv::eBadDxfSequence, "KVKNVFILTERDAT pattern too long");
        return Kv::eBadDxfSequence;
      }
      *texts[rb.restype - 1] = text;
    } else if (rb.restype == 290) {
      m_active = rb.resval.i16 == 1;
    } else {
      // This item is not one of the filter's, so it is given back for whoever reads next; without
      // that it would be lost.
      f->pushBackItem();
      return f->filerStatus();
    }
  }
}

Kv::ErrorStatus KvKnvFilterDat::decomposeForSave(int version, KvDbObject*& replaceObj, KvDbObjectId& replaceId,
                                                 bool& exchangeXData) {
  KvMeDoc* doc = KvMeService::service()->currentDoc();
  const int downgrade = doc ? doc->downgradeSaveVer() : 0;
  if (downgrade == 1 || downgrade == 2) return Kv::eOk;
  // Erasing needs write access. When it is refused the object stays in the drawing and the save
  // goes on, since eOk is returned either way.
  if (assertWriteEnabled() != Kv::eOk) return Kv::eOk;
  // At version 21 the object is erased and no replacement is named; at 22 it is left alone. The
  // output arguments are set only on the erasing path.
  if (version <= 21) {
    replaceObj = nullptr;
    replaceId = KvDbObjectId();
    exchangeXData = false;
    erase();
  }
  return Kv::eOk;
}

// --- The accessor --------------------------------------------------------------------------

KvNvSnapSettingsDict::KvNvSnapSettingsDict(KvDbDatabase* db) : m_db(db ? db : kvdbWorkingDatabase()) {}

// Only the document is settled here; its database is looked up by database() at the first use.
// With no document manager m_doc stays null, and database() then takes the host's working
// database.
KvNvSnapSettingsDict::KvNvSnapSettingsDict(KvApDocument* doc) : m_doc(doc) {
  if (!m_doc && kvDocManagerPtr()) m_doc = kvDocManagerPtr()->curDocument();
}

KvNvSnapSettingsDict* KvNvSnapSettingsDict::current() { return g_current; }

void KvNvSnapSettingsDict::startDocuments() {
  if (g_reactor) return;
  g_reactor = new KvNvSnapSettingsDictReactor();
  // The base class gets the address of g_current, which is what current() returns. After a failed
  // start the reactor is deleted and the pointer cleared, so a later call can try again.
  if (!g_reactor->start("KvNvSnapSettingsDictReactor", {reinterpret_cast<void**>(&g_current)})) {
    delete g_reactor;
    g_reactor = nullptr;
  }
}

void KvNvSnapSettingsDict::stopDocuments() {
  if (!g_reactor) return;
  // Stopped before it is deleted, while the object that detach belongs to still exists.
  g_reactor->stop();
  delete g_reactor;
  g_reactor = nullptr;
}

KvDbDatabase* KvNvSnapSettingsDict::database() {
  // The first database found is kept for the accessor's life, so a later change of the working
  // database has no effect on it; while none is found, each call looks again.
  if (!m_db) m_db = m_doc ? m_doc->database() : kvdbWorkingDatabase();
  return m_db;
}

// On 0 id names the dictionary. Only the current document's accessor may create a missing one;
// another accessor gets 2 and leaves its database unchanged.
int KvNvSnapSettingsDict::getDictionaryId(KvDbObjectId& id) {
  id = KvDbObjectId();
  KvDbDatabase* db = database();
  if (!db) return 1;
  // Looked up for read: every point request looks, and an object opened for write counts as a
  // change of the drawing.
  KvDbDictionary* nod = nullptr;
  if (kvdbOpenObject(nod, db->namedObjectsDictionaryId(), KvDb::kForRead) != Kv::eOk) return 1;
  if (nod->getAt(kDictName, id) == Kv::eOk) {
    nod->close();
    return 0;
  }
  // The order matters: write access is asked for last, only when the dictionary will really be
  // made. An entry that exists although getAt failed is an error and is not replaced by a new
  // dictionary.
  if (this != current() || nod->has(kDictName) || nod->upgradeOpen() != Kv::eOk) {
    nod->close();
    return this != current() ? 2 : 1;
  }
  // Made at the first point request with the default filters: the drawing's own bookkeeping, no
  // change of the user's (a command that makes nothing leaves the drawing unchanged).
  const int dbmod = db->dbmod();
  // makeDictionary closes nod on every path, so it must not be used after this call. The mark is
  // put back after the default filters are in, which covers their changes too.
  const int made = makeDictionary(nod, id);
  if (db->dbmod() != dbmod) kvdbSetDbmod(db, dbmod);
  return made;
}

int KvNvSnapSettingsDict::makeDictionary(KvDbDictionary* nod, KvDbObjectId& id) {
  auto* dict = new (std::nothrow) KvDbDictionary();
  if (!dict) {
    nod->close();
    return 1;
  }
  // Until setAt succeeds the new dictionary belongs to this method and is deleted on failure;
  // afterwards the database owns it and it is only closed.
  if (nod->setAt(kDictName, dict, id) != Kv::eOk) {
    delete dict;
    nod->close();
    return 1;
  }
  // Both dictionaries are closed before the filters are added, because getDictionaryId and setAt
  // open them again themselves.
  dict->close();
  nod->close();
  return addDefaultFilters();
}

int KvNvSnapSettingsDict::addDefaultFilters() {
  KvNvSnapFilterList* list = KvNvSnapFilterList::current();
  // A missing filter list counts as a failure, just as an error from addDefaults does.
  return list && list->addDefaults() == 0 ? 0 : 1;
}

// Calls fn with the name, id and opened object of each entry. The object is closed here, so fn
// must not close it. For the current accessor a missing dictionary is first made, and its default
// filters are then visited as well.
template <class Fn>
int KvNvSnapSettingsDict::forEachEntry(KvDb::OpenMode mode, Fn fn) {
  KvDbObjectId dictId;
  if (int st = getDictionaryId(dictId)) return st;
  if (dictId.isNull()) return 1;
  KvDbDictionary* dict = nullptr;
  if (kvdbOpenObject(dict, dictId, KvDb::kForRead) != Kv::eOk) return 1;
  KvDbDictionaryIterator* it = dict->newIterator();
  // The iterator is used without the dictionary being held open, so fn can erase entries while the
  // walk goes on.
  dict->close();
  if (!it) return 1;
  for (; !it->done(); it->next()) {
    KvDbObject* obj = nullptr;
    // One entry that cannot be opened ends the walk with 1; what fn did to the entries before it
    // stays done.
    if (kvdbOpenKvDbObject(obj, it->objectId(), mode) != Kv::eOk) {
      delete it;
      return 1;
    }
    fn(it->name(), it->objectId(), obj);
    obj->close();
  }
  delete it;
  return 0;
}

int KvNvSnapSettingsDict::setAt(const char* name, KvDbObject* obj, KvDbObjectId& id) {
  KvDbObjectId dictId;
  if (int st = getDictionaryId(dictId)) return st;
  if (dictId.isNull()) return 1;
  KvDbDictionary* dict = nullptr;
  if (kvdbOpenObject(dict, dictId, KvDb::kForWrite) != Kv::eOk) return 1;
  // The status is held back so that the dictionary is closed on failure too. Success needs both
  // eOk and a valid id.
  const Kv::ErrorStatus es = dict->setAt(name, obj, id);
  dict->close();
  return es == Kv::eOk && !id.isNull() ? 0 : 1;
}

int KvNvSnapSettingsDict::eraseEntriesOfClass(const KvRxClass* cls) {
  return forEachEntry(KvDb::kForWrite, [&](const char*, KvDbObjectId, KvDbObject* obj) {
    // Only objects of exactly this class are erased; entries of derived or other classes in the
    // same dictionary stay.
    if (obj->isA() == cls) obj->erase();
  });
}

int KvNvSnapSettingsDict::collectEntriesOfClass(const KvRxClass* cls, FilterEntryIdMap& map) {
  return forEachEntry(KvDb::kForRead, [&](const char* name, KvDbObjectId id, KvDbObject* obj) {
    // The map is added to, not cleared first. A name already in it, in whatever case, gets the new
    // id but keeps its old spelling.
    if (obj->isA() == cls) map[name] = id;
  });
}
