// Dictionaries, extension records, groups and objects kept as their groups.
#include "korvane/db/kvdb_dictionary.h"

#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_internal.h"
#include "korvane/db/kvdb_schema.h"
#include "korvane/db/kvdb_tables.h"

// Maps names to objects, keeps free-form field records, collects entities into groups, and keeps
// other objects, layouts among them, as a plain list of field groups. Dictionary lookups go
// through one linear search that can count or pass over erased objects, since an erased object's
// entry stays in the list. The setters ask for write access before they change anything, and call
// noteModified afterwards. Field readers gather into a local list and swap it in at the end. A
// group keeps no name of its own and asks its owning dictionary for it. The last function adds the
// kinds, makers and spellings of these objects to the shared rows.
KVRX_DEFINE_CREATABLE(KvDbDictionary, KvDbObject, "DICTIONARY")
KVRX_DEFINE_MEMBERS(KvDbDictionaryIterator, KvRxObject)
KVRX_DEFINE_CREATABLE(KvDbXrecord, KvDbObject, "XRECORD")
KVRX_DEFINE_CREATABLE(KvDbGroup, KvDbObject, "GROUP")
KVRX_DEFINE_CREATABLE(KvDbGenericObject, KvDbObject, nullptr)
KVRX_DEFINE_CREATABLE(KvDbProxyObject, KvDbGenericObject, "KORV_PROXY_OBJECT")
KVRX_DEFINE_CREATABLE(KvDbLayout, KvDbGenericObject, "LAYOUT")

// ---------------------------------------------------------------- dictionary

KvDbDictionary::KvDbDictionary() = default;

// Returns the index of the first entry whose name kvhostNameEq accepts, or -1 for a null or
// unknown key. With includeErased false, an entry whose object is erased is passed over and the
// search goes on.
long KvDbDictionary::find(const char* key, bool includeErased) const {
  if (!key) return -1;
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (kvhostNameEq(m_entries[i].first.c_str(), key) && (includeErased || !m_entries[i].second.isErased()))
      return static_cast<long>(i);
  return -1;
}

Kv::ErrorStatus KvDbDictionary::getAt(const char* key, KvDbObjectId& id) const {
  // The output id is cleared first, so a caller that ignores the status holds a null id and not a
  // leftover one.
  id = KvDbObjectId();
  long i = find(key, false);
  if (i < 0) return Kv::eKeyNotFound;
  id = m_entries[static_cast<size_t>(i)].second;
  return Kv::eOk;
}
// Gives the first name under which the id is listed, even if the object is erased. When the id is
// not listed, key keeps whatever it held.
bool KvDbDictionary::nameAt(KvDbObjectId id, std::string& key) const {
  for (auto& e : m_entries)
    if (e.second == id) { key = e.first; return true; }
  return false;
}
bool KvDbDictionary::has(const char* key) const { return find(key, false) >= 0; }
bool KvDbDictionary::has(KvDbObjectId id) const {
  for (auto& e : m_entries)
    if (e.second == id && !id.isErased()) return true;
  return false;
}
// Counts live entries only, so the result can be smaller than m_entries.size(): three entries with
// one erased give 2.
uint32_t KvDbDictionary::numEntries() const {
  uint32_t n = 0;
  for (auto& e : m_entries) n += !e.second.isErased();
  return n;
}

static bool validKey(const char* key) {
  if (!key || !*key || std::strlen(key) > 255) return false;
  // A key is 1 to 255 bytes long with no control characters. The cast keeps bytes above 127 from
  // turning negative where char is signed, which would reject them as control characters.
  for (const char* p = key; *p; ++p)
    if (static_cast<unsigned char>(*p) < 32) return false;
  return true;
}

Kv::ErrorStatus KvDbDictionary::setAt(const char* key, KvDbObject* obj, KvDbObjectId& id) {
  id = KvDbObjectId();
  if (!obj) return Kv::eNullObjectPointer;
  // The key, write access and database are checked before the object is added, so a refused call
  // does not leave a new object in the database without an entry.
  if (!validKey(key)) return Kv::eInvalidKey;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (!database()) return Kv::eNotInDatabase;
  if (obj == this) return Kv::eSelfReference;
  // An object that already has an id is not added again. It must belong to this dictionary's
  // database, and only its owner changes. An object without an id is added with this dictionary as
  // owner.
  if (obj->objectId().isValid()) {
    if (obj->database() != database()) return Kv::eWrongDatabase;
    id = obj->objectId();
    id.stub()->owner = objectId();
  } else {
    Kv::ErrorStatus es = database()->addKvDbObject(id, obj, objectId());
    if (es != Kv::eOk) return es;
  }
  return setAt(key, id);
}

Kv::ErrorStatus KvDbDictionary::setAt(const char* key, KvDbObjectId id) {
  if (!validKey(key)) return Kv::eInvalidKey;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (!id.isValid() || id.database() != database()) return Kv::eWrongDatabase;
  // Erased entries are searched too, so a name whose object was erased gets its old slot back
  // instead of a second entry with the same key.
  long i = find(key, true);
  if (i >= 0) {
    KvDbObjectId old = m_entries[static_cast<size_t>(i)].second;
    // Setting the same id again under its own name must not erase it, hence the comparison. An old
    // object that is not resident or is already erased is left alone, and only its entry is
    // overwritten.
    if (old != id && old.isResident() && !old.isErased()) {
      // The replaced object goes with its entry.
      old.stub()->erased = true;
      database()->notifyErased(old.stub()->obj, true);
    }
    m_entries[static_cast<size_t>(i)] = {key, id};
  } else {
    m_entries.emplace_back(key, id);
  }
  id.stub()->owner = objectId();
  noteModified();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbDictionary::remove(const char* key) {
  KvDbObjectId id;
  return remove(key, id);
}
// Takes the entry out and hands back its id; the object itself is not erased. An entry whose
// object is erased counts as not found.
Kv::ErrorStatus KvDbDictionary::remove(const char* key, KvDbObjectId& removed) {
  removed = KvDbObjectId();
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  long i = find(key, false);
  if (i < 0) return Kv::eKeyNotFound;
  removed = m_entries[static_cast<size_t>(i)].second;
  m_entries.erase(m_entries.begin() + i);
  // The owner is cleared only if it is still this dictionary. An object that another dictionary
  // has taken over since keeps its new owner.
  if (removed.isValid() && removed.stub()->owner == objectId()) removed.stub()->owner = KvDbObjectId();
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbDictionary::remove(KvDbObjectId id) {
  std::string key;
  if (!nameAt(id, key)) return Kv::eKeyNotFound;
  return remove(key.c_str());
}
Kv::ErrorStatus KvDbDictionary::setName(const char* oldKey, const char* newKey) {
  if (!validKey(newKey)) return Kv::eInvalidKey;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  long i = find(oldKey, false);
  if (i < 0) return Kv::eKeyNotFound;
  long j = find(newKey, false);
  // Finding the entry itself under the new name is allowed, so a name can be changed to another
  // spelling that kvhostNameEq treats as equal.
  if (j >= 0 && j != i) return Kv::eDuplicateKey;
  m_entries[static_cast<size_t>(i)].first = newKey;
  noteModified();
  return Kv::eOk;
}
// The iterator gets its own copy of the entries, so adding or removing names during a walk does
// not disturb it. The caller owns the returned object.
KvDbDictionaryIterator* KvDbDictionary::newIterator() const { return new KvDbDictionaryIterator(m_entries); }

Kv::ErrorStatus KvDbDictionary::dxfOutFields(KvDbDxfFiler* f) const {
  if (Kv::ErrorStatus es = KvDbObject::dxfOutFields(f)) return es;
  f->writeString(100, "KvDbDictionary");
  if (m_hardOwner) f->writeInt16(280, 1);
  f->writeInt16(281, m_mergeStyle);
  for (auto& e : m_entries) {
    if (e.second.isErased()) continue;
    // The name goes out just before its id, because dxfInFields pairs each id with the name read
    // before it.
    f->writeString(3, e.first.c_str());
    f->writeObjectId(m_hardOwner ? 360 : 350, e.second);
  }
  return f->filerStatus();
}
Kv::ErrorStatus KvDbDictionary::dxfInFields(KvDbDxfFiler* f) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = KvDbObject::dxfInFields(f)) return es;
  std::vector<std::pair<std::string, KvDbObjectId>> entries;
  std::string key;
  bool haveKey = false;
  KvDbField x;
  while (f->readField(x) == Kv::eOk) {
    switch (x.code) {
      case 280: m_hardOwner = x.integer != 0; break;
      case 281: m_mergeStyle = static_cast<int16_t>(x.integer); break;
      case 3: key = x.text; haveKey = true; break;
      case 350:
      case 360:
        // An id counts only if a name came before it, and each name serves one id. For 3 "A", 350
        // x, 350 y the result is the single entry A to x; y is dropped.
        if (haveKey) entries.emplace_back(key, x.id);
        haveKey = false;
        break;
      default: break;
    }
  }
  // Entity lists cannot rewire a resident dictionary's entries.
  if (!objectId().isValid()) m_entries = std::move(entries);
  return Kv::eOk;
}
Kv::ErrorStatus KvDbDictionary::dwgOutFields(KvDbDwgFiler* f) const {
  if (Kv::ErrorStatus es = KvDbObject::dwgOutFields(f)) return es;
  f->writeBool(m_hardOwner);
  f->writeInt16(m_mergeStyle);
  // Erased entries are counted and written as well, unlike in dxfOutFields, so the count matches
  // the pairs that follow. dwgInFields must read the same order: flag, merge style, count, then
  // name and id.
  f->writeInt32(static_cast<int32_t>(m_entries.size()));
  for (auto& e : m_entries) {
    f->writeString(e.first.c_str());
    f->writeSoftOwnershipId(e.second);
  }
  return f->filerStatus();
}
Kv::ErrorStatus KvDbDictionary::dwgInFields(KvDbDwgFiler* f) {
  if (Kv::ErrorStatus es = KvDbObject::dwgInFields(f)) return es;
  int32_t n = 0;
  Kv::ErrorStatus es;
  // Each read returns a status that is zero on success, so the chain stops at the first failure
  // and es holds that error.
  if ((es = f->readBool(&m_hardOwner)) || (es = f->readInt16(&m_mergeStyle)) || (es = f->readInt32(&n))) return es;
  if (n < 0) return Kv::eBadDxfSequence;
  std::vector<std::pair<std::string, KvDbObjectId>> entries;
  for (int32_t i = 0; i < n; ++i) {
    std::string k;
    KvDbObjectId id;
    if ((es = f->readString(&k)) || (es = f->readSoftOwnershipId(&id))) return es;
    entries.emplace_back(k, id);
  }
  // The entries are replaced only after each pair has been read, so a read that fails halfway
  // leaves the old entries in place.
  m_entries = std::move(entries);
  return Kv::eOk;
}

KvDbDictionaryIterator::KvDbDictionaryIterator(std::vector<std::pair<std::string, KvDbObjectId>> entries)
    : m_entries(std::move(entries)) {
  // Starts on the first live entry, so name() and objectId() can be used before the first next().
  skipErased();
}
void KvDbDictionaryIterator::skipErased() {
  while (m_pos < m_entries.size() && m_entries[m_pos].second.isErased()) ++m_pos;
}
const char* KvDbDictionaryIterator::name() const { return done() ? "" : m_entries[m_pos].first.c_str(); }
KvDbObjectId KvDbDictionaryIterator::objectId() const { return done() ? KvDbObjectId() : m_entries[m_pos].second; }
bool KvDbDictionaryIterator::done() const { return m_pos >= m_entries.size(); }
// Moves to the next live entry and tells whether there is one. With A, B erased and C, the walk
// starts at 0, the first call goes to 1, skips to 2 and returns true, and the second reaches 3 and
// returns false.
bool KvDbDictionaryIterator::next() {
  if (done()) return false;
  ++m_pos;
  skipErased();
  return !done();
}
// Does not skip erased entries, so it can stop on one. If the id is not in the copy, the position
// stays where it was.
bool KvDbDictionaryIterator::setPosition(KvDbObjectId id) {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].second == id) { m_pos = i; return true; }
  return false;
}

// ---------------------------------------------------------------- extension record

KvDbXrecord::KvDbXrecord() = default;

static bool xrecordCode(int code) {
  // These codes are refused whatever kvutCodeKind says of them; other codes pass if it knows a
  // kind for them.
  if (code < 0 || code == 5 || code == 105 || code == 1001) return false;
  return kvutCodeKind(code) != KvRbKind::None;
}

Kv::ErrorStatus KvDbXrecord::dxfOutFields(KvDbDxfFiler* f) const {
  if (Kv::ErrorStatus es = KvDbObject::dxfOutFields(f)) return es;
  f->writeString(100, "KvDbXrecord");
  // The merge style is written directly after the marker, the one place where dxfInFields takes a
  // 280 group as the style and not as data.
  f->writeInt16(280, m_mergeStyle);
  for (const KvDbField& x : m_tail) f->writeField(x);
  return f->filerStatus();
}
Kv::ErrorStatus KvDbXrecord::dxfInFields(KvDbDxfFiler* f) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = KvDbObject::dxfInFields(f)) return es;
  KvDbFieldList data;
  bool first = true, afterMarker = false;
  KvDbField x;
  while (f->readField(x) == Kv::eOk) {
    if (x.code == 100 && x.text == "KvDbXrecord") { afterMarker = true; first = true; continue; }
    // Only a 280 group right after the marker is the merge style. For the marker, 280 = 1, 280 =
    // 7, the style becomes 1 and the second 280 is kept as data.
    if (first && afterMarker && x.code == 280) { m_mergeStyle = static_cast<int16_t>(x.integer); first = false; continue; }
    first = false;
    // Groups with a refused code are dropped here without an error, whereas setFromRbChain fails
    // on them.
    if (!xrecordCode(x.code)) continue;
    data.push_back(std::move(x));
  }
  m_tail = std::move(data);
  noteModified();
  return Kv::eOk;
}
// Builds a new chain from the kept fields and passes it to the caller through release(). Null
// means either an empty record or a failed append.
resbuf* KvDbXrecord::rbChain() const {
  KvRbChain head;
  KvRbAppender out(head);
  for (const KvDbField& x : m_tail)
    if (!out.append(x.toResbuf())) return nullptr;
  return head.release();
}
Kv::ErrorStatus KvDbXrecord::rbChain(resbuf** chain, KvDbDatabase*) const {
  if (!chain) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertReadEnabled()) return es;
  *chain = rbChain();
  // A null chain is an error only when there were fields to convert; an empty record gives eOk
  // with a null chain.
  return (*chain || m_tail.empty()) ? Kv::eOk : Kv::eOutOfMemory;
}
Kv::ErrorStatus KvDbXrecord::setFromRbChain(const resbuf* chain, KvDbDatabase*) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvDbFieldList data;
  for (const resbuf* rb = chain; rb; rb = rb->next) {
    // One refused code ends the call before m_tail is touched, so the old data stays whole. A null
    // chain is valid and empties the record.
    if (!xrecordCode(rb->restype)) return Kv::eInvalidInput;
    KvDbField x;
    kvdbFieldFromRb(x, rb);
    data.push_back(std::move(x));
  }
  m_tail = std::move(data);
  noteModified();
  return Kv::eOk;
}

// ---------------------------------------------------------------- group

KvDbGroup::KvDbGroup() = default;
KvDbGroup::KvDbGroup(const char* d, bool selectable) : m_description(d ? d : ""), m_selectable(selectable) {}
Kv::ErrorStatus KvDbGroup::setDescription(const char* d) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  m_description = d ? d : "";
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbGroup::setSelectable(bool s) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  m_selectable = s;
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbGroup::setAnonymous() {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  m_anonymous = true;
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbGroup::append(KvDbObjectId id) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // Only a resident entity can join, since the cast needs the loaded object behind the id.
  if (!id.isResident() || !KvDbEntity::cast(id.stub()->obj)) return Kv::eInvalidInput;
  if (has(id)) return Kv::eAlreadyInDb;
  m_members.push_back(id);
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbGroup::remove(KvDbObjectId id) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  for (auto it = m_members.begin(); it != m_members.end(); ++it)
    if (*it == id) { m_members.erase(it); noteModified(); return Kv::eOk; }
  return Kv::eKeyNotFound;
}
Kv::ErrorStatus KvDbGroup::clear() {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  m_members.clear();
  noteModified();
  return Kv::eOk;
}
bool KvDbGroup::has(KvDbObjectId id) const {
  for (auto& m : m_members)
    if (m == id) return true;
  return false;
}
// Erased members stay in m_members but are not counted, so this can be smaller than the stored
// list.
uint32_t KvDbGroup::numEntities() const { return static_cast<uint32_t>(allEntityIds().size()); }
std::vector<KvDbObjectId> KvDbGroup::allEntityIds() const {
  std::vector<KvDbObjectId> out;
  for (auto& m : m_members)
    if (!m.isErased()) out.push_back(m);
  return out;
}
// Looks itself up by id in the owning dictionary. The result is empty if the owner is not
// resident, is not a dictionary or does not list this group.
std::string KvDbGroup::name() const {
  std::string key;
  KvDbObjectId owner = ownerId();
  if (owner.isResident())
    if (auto* d = KvDbDictionary::cast(owner.stub()->obj)) d->nameAt(objectId(), key);
  return key;
}
Kv::ErrorStatus KvDbGroup::dxfOutFields(KvDbDxfFiler* f) const {
  if (Kv::ErrorStatus es = KvDbObject::dxfOutFields(f)) return es;
  f->writeString(100, "KvDbGroup");
  f->writeString(300, m_description.c_str());
  f->writeInt16(70, m_anonymous ? 1 : 0);
  f->writeInt16(71, m_selectable ? 1 : 0);
  for (auto& m : m_members)
    if (!m.isErased()) f->writeObjectId(340, m);
  return f->filerStatus();
}
Kv::ErrorStatus KvDbGroup::dxfInFields(KvDbDxfFiler* f) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = KvDbObject::dxfInFields(f)) return es;
  std::vector<KvDbObjectId> members;
  bool any = false;
  KvDbField x;
  while (f->readField(x) == Kv::eOk) {
    switch (x.code) {
      case 300: m_description = x.text; break;
      case 70: m_anonymous = x.integer != 0; break;
      case 71: m_selectable = x.integer != 0; break;
      case 340: members.push_back(x.id); any = true; break;
      default: break;
    }
  }
  // A field list without any 340 group leaves the members of a group that has an id as they are,
  // so a list that only changes the description does not empty it. Use clear() for that.
  if (any || !objectId().isValid()) m_members = std::move(members);
  noteModified();
  return Kv::eOk;
}

// ---------------------------------------------------------------- objects kept as groups

KvDbGenericObject::KvDbGenericObject(const char* dxfName) : KvDbKeptGroups(dxfName, "KORV_PROXY_OBJECT") {}

// Files want a layout's plot settings first: readers expect that subclass in front of the
// layout's own. A layout made without it gets the settings of a layout never set up.
static void writeDefaultPlotSettings(KvDbDxfFiler* f) {
  f->writeString(100, "KvDbPlotSettings");
  for (int code : {1, 2, 4, 6}) f->writeString(code, code == 2 ? "none_device" : "");
  for (int code : {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 140, 141}) f->writeDouble(code, 0.0);
  f->writeDouble(142, 1.0);
  f->writeDouble(143, 1.0);
  f->writeInt16(70, 688);
  f->writeInt16(72, 0);
  f->writeInt16(73, 0);
  f->writeInt16(74, 5);
  f->writeString(7, "");
  f->writeInt16(75, 16);
  f->writeDouble(147, 1.0);
  f->writeDouble(148, 0.0);
  f->writeDouble(149, 0.0);
}

Kv::ErrorStatus KvDbLayout::dxfOutFields(KvDbDxfFiler* f) const {
  // The default plot settings are added only when writing a file; other filers get the groups as
  // they are kept.
  if (f->filerType() != KvDb::kFileFiler) return KvDbGenericObject::dxfOutFields(f);
  // Calls KvDbObject directly, past KvDbGenericObject, because the loop below writes the kept
  // groups itself.
  if (Kv::ErrorStatus es = KvDbObject::dxfOutFields(f)) return es;
  bool plotSettings = false;
  for (const KvDbField& x : m_tail) {
    // Remembers that plot settings came before the layout marker, so they are not written twice.
    // If the groups start with the layout marker, the defaults go out first and then the marker.
    // Without a layout marker nothing is added.
    if (x.code == 100 && x.text == "KvDbPlotSettings") plotSettings = true;
    else if (x.code == 100 && x.text == "KvDbLayout" && !plotSettings) writeDefaultPlotSettings(f);
    f->writeField(x);
  }
  return f->filerStatus();
}

const char* KvDbLayout::getLayoutName() const {
  for (const KvDbField& x : m_tail)
    if (x.code == 1) return x.text.c_str();
  return "";
}
int KvDbLayout::tabOrder() const {
  for (const KvDbField& x : m_tail)
    if (x.code == 71) return x.integer;
  return 0;
}
KvDbObjectId KvDbLayout::getBlockTableRecordId() const {
  // The layout's block record: the 330 group after the layout's own subclass marker.
  bool inLayout = false;
  for (const KvDbField& x : m_tail) {
    // Each subclass marker switches the flag on or off, so a 330 group in front of the layout's
    // part is not mistaken for the block record. For 330 A, marker KvDbLayout, 330 B, the result
    // is B.
    if (x.code == 100) inLayout = x.text == "KvDbLayout";
    else if (inLayout && x.code == 330) return x.id;
  }
  return KvDbObjectId();
}

// ---------------------------------------------------------------- rows

void kvdbDictionaryRows(KvDbKindRows& rows) {
  // Kinds kept as their groups: everything in order.
  KvDbKindSpec o;
  o.name = "*GENERIC_OBJECT";
  o.isEntity = false;
  o.rawTail = true;
  rows.kinds.push_back(o);
  using kvdbrow::make;
  // The new rows go at the end, so makers already in the list stay. The names are the ones given
  // to the class definitions at the top and must stay in step with them.
  rows.makers.insert(rows.makers.end(), {{"DICTIONARY", make<KvDbDictionary>, false},
                                         {"XRECORD", make<KvDbXrecord>, false},
                                         {"GROUP", make<KvDbGroup>, false},
                                         {"LAYOUT", make<KvDbLayout>, false}});
  // A layout's limits are 2D; a dictionary's keys are spelled the file's way.
  rows.spellings.push_back({"LAYOUT", 5, {10, 11}});
  for (const char* name : {"DICTIONARY", "ACDBDICTIONARYWDFLT"}) rows.spellings.push_back({name, 5, {}, 0, 0, 3});
  // Proxies of module classes that are not there carry the file format's own type name.
  rows.spellings.push_back({"KORV_PROXY_OBJECT", 5, {}, 0, 0, 0, "ACAD_PROXY_OBJECT"});
  // Files keep a multiline style's start and end angles in degrees.
  rows.spellings.push_back({.dxfName = "MLINESTYLE", .degreeAngles = {51, 52}});
}
