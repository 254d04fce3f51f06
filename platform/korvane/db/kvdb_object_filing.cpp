// The filing of objects: the object level's groups (reactors, extension dictionary, owner) in
// DXF, and the table-driven filing of the host's kinds in the group tables.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_internal.h"
#include "korvane/db/kvdb_schema.h"
#include "korvane/db/kvdb_undo.h"

// ---------------------------------------------------------------- filing: object level

Kv::ErrorStatus KvDbObject::dxfOutFields(KvDbDxfFiler* filer) const {
  if (!m_reactors.empty()) {
    filer->writeString(102, "{KORV_REACTORS");
    for (const KvDbObjectId& r : m_reactors) filer->writeObjectId(330, r);
    filer->writeString(102, "}");
  }
  if (!m_xdict.isNull()) {
    filer->writeString(102, "{KORV_XDICTIONARY");
    filer->writeObjectId(360, m_xdict);
    filer->writeString(102, "}");
  }
  KvDbObjectId owner = ownerId();
  if (!owner.isNull()) filer->writeObjectId(330, owner);
  return filer->filerStatus();
}

// Reads the brace group after a 102 "{NAME" group.
static Kv::ErrorStatus readBraceGroup(KvDbDxfFiler* filer, std::string_view name,
                                      std::vector<KvDbObjectId>* reactors, KvDbObjectId* xdict) {
  KvDbField f;
  while (filer->readField(f) == Kv::eOk) {
    if (f.code == 102) return Kv::eOk;  // "}"
    if (name == "{KORV_REACTORS" && f.code == 330 && reactors) reactors->push_back(f.id);
    if (name == "{KORV_XDICTIONARY" && f.code == 360 && xdict) *xdict = f.id;
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbObject::dxfInFields(KvDbDxfFiler* filer) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvDbField read;  // for filers that hold no fields to point to
  for (;;) {
    const KvDbField* fp = nullptr;
    Kv::ErrorStatus es = filer->fieldRef(fp);
    if (es == Kv::eNotApplicable) {
      es = filer->readField(read);
      fp = &read;
    }
    if (es == Kv::eEndOfFile) return Kv::eOk;
    if (es != Kv::eOk) return es;
    const KvDbField& f = *fp;
    if (f.code == 5) continue;
    if (f.code == 102) {
      std::vector<KvDbObjectId> reactors;
      KvDbObjectId xdict;
      readBraceGroup(filer, f.text, &reactors, &xdict);
      // Resident objects keep their links; entity lists cannot rewire them.
      if (!m_stub) {
        if (f.text == "{KORV_REACTORS") m_reactors = reactors;
        if (f.text == "{KORV_XDICTIONARY") m_xdict = xdict;
      }
      continue;
    }
    if (f.code == 330) {
      if (!m_stub) m_ownerWhenFree = f.id;
      continue;
    }
    filer->pushBackItem();
    return Kv::eOk;
  }
}

namespace {

// A group that names a symbol table record is filed as a hard pointer to the record, tagged by
// its code shifted by this much (outside every group code), with the name behind it for a
// reader that cannot resolve the pointer. Streams written before carry the name alone.
constexpr int16_t kRecordRefShift = 2000;

// An id group by the pointer kind of its code.
void writeIdGroup(KvDbDwgFiler* filer, int code, KvDbObjectId id) {
  if (code >= 340 && code <= 349) filer->writeHardPointerId(id);
  else if (code >= 350 && code <= 359) filer->writeSoftOwnershipId(id);
  else if (code >= 360 && code <= 369) filer->writeHardOwnershipId(id);
  else filer->writeSoftPointerId(id);
}

Kv::ErrorStatus readIdGroup(KvDbDwgFiler* filer, int code, KvDbObjectId* id) {
  if (code >= 340 && code <= 349) return filer->readHardPointerId(id);
  if (code >= 350 && code <= 359) return filer->readSoftOwnershipId(id);
  if (code >= 360 && code <= 369) return filer->readHardOwnershipId(id);
  return filer->readSoftPointerId(id);
}

// A list of groups through the binary filer: the count, then each group's code and value. The
// groups of owner that name records by name (its layer, linetype, styles, block) go as pointers.
void dwgOutFieldList(KvDbDwgFiler* filer, const KvDbFieldList& list, const KvDbObject* owner = nullptr) {
  KvDbDatabase* db = owner ? owner->database() : nullptr;
  filer->writeInt32(static_cast<int32_t>(list.size()));
  for (const KvDbField& f : list) {
    if (const char* table = db ? kvdbRecordTableOfGroup(owner, f.code) : nullptr) {
      const KvDbObjectId record = kvdbFindRecord(db, table, f.text.c_str());
      if (!record.isNull()) {
        filer->writeInt16(static_cast<int16_t>(f.code + kRecordRefShift));
        filer->writeHardPointerId(record);
        filer->writeString(f.text.c_str());
        continue;
      }
    }
    filer->writeInt16(f.code);
    switch (kvutCodeKind(f.code)) {
      case KvRbKind::Real: filer->writeDouble(f.real[0]); break;
      case KvRbKind::Point: for (int i = 0; i < 3; ++i) filer->writeDouble(f.real[i]); break;
      case KvRbKind::Short:
      case KvRbKind::Long: filer->writeInt32(f.integer); break;
      case KvRbKind::Int64: filer->writeInt64(f.int64()); break;
      case KvRbKind::Text:
      case KvRbKind::Handle: filer->writeString(f.text.c_str()); break;
      case KvRbKind::Name: writeIdGroup(filer, f.code, f.id); break;
      case KvRbKind::Binary: filer->writeBytes(f.bytes.data(), f.bytes.size()); break;
      case KvRbKind::None: break;
    }
  }
}

// A record pointer's group read back: the record's name now, or the name filed with it when the
// pointer names no record of the reader's drawing.
Kv::ErrorStatus readRecordRef(KvDbDwgFiler* filer, KvDbField& f) {
  KvDbObjectId record;
  std::string text;
  if (Kv::ErrorStatus es = filer->readHardPointerId(&record)) return es;
  if (Kv::ErrorStatus es = filer->readString(&text)) return es;
  const auto* rec = record.isResident() ? KvDbSymbolTableRecord::cast(record.stub()->obj) : nullptr;
  f.text = rec && rec->getName() && *rec->getName() ? rec->getName() : text;
  return Kv::eOk;
}

Kv::ErrorStatus dwgInFieldList(KvDbDwgFiler* filer, KvDbFieldList& list) {
  int32_t n = 0;
  if (filer->readInt32(&n) || n < 0) return filer->filerStatus() ? filer->filerStatus() : Kv::eBadDxfSequence;
  // Room for an entity's usual groups at once; a count from a damaged stream sizes no more.
  list.reserve(std::min<int32_t>(n, 64));
  for (int32_t i = 0; i < n; ++i) {
    int16_t code;
    if (filer->readInt16(&code)) return filer->filerStatus();
    if (code >= kRecordRefShift && kvutCodeKind(code - kRecordRefShift) == KvRbKind::Text) {
      KvDbField f(static_cast<int16_t>(code - kRecordRefShift));
      if (Kv::ErrorStatus es = readRecordRef(filer, f)) return es;
      list.push_back(std::move(f));
      continue;
    }
    KvDbField f(code);
    Kv::ErrorStatus es = Kv::eOk;
    switch (kvutCodeKind(code)) {
      case KvRbKind::Real: es = filer->readDouble(&f.real[0]); break;
      case KvRbKind::Point:
        for (int k = 0; k < 3 && es == Kv::eOk; ++k) es = filer->readDouble(&f.real[k]);
        break;
      case KvRbKind::Short:
      case KvRbKind::Long: es = filer->readInt32(&f.integer); break;
      case KvRbKind::Int64: {
        int64_t v = 0;
        es = filer->readInt64(&v);
        f.setInt64(v);
        break;
      }
      case KvRbKind::Text:
      case KvRbKind::Handle: {
        std::string text;
        es = filer->readString(&text);
        f.text = text;
        break;
      }
      case KvRbKind::Name: es = readIdGroup(filer, code, &f.id); break;
      case KvRbKind::Binary: {
        std::vector<unsigned char> bytes;
        es = filer->readBytes(&bytes);
        f.bytes.assign(bytes.data(), bytes.data() + bytes.size());
        break;
      }
      case KvRbKind::None: es = Kv::eBadDxfSequence; break;
    }
    if (es != Kv::eOk) return es;
    list.push_back(std::move(f));
  }
  return Kv::eOk;
}

// The memo the copies made now find records through (KvDbRecordMemoScope), else none.
thread_local KvDbRecordMemo* t_recordMemo = nullptr;

KvDbObjectId findRecord(KvDbDatabase* db, const char* table, const char* name) {
  return t_recordMemo ? t_recordMemo->find(db, table, name) : kvdbFindRecord(db, table, name);
}

// A reference as a binary filer of db reads it back: found in db by its handle (a handle db
// lacks gets its stub there, as a reader's does).
KvDbObjectId readBackIn(KvDbDatabase* db, KvDbObjectId id) {
  const KvDbHandle h = id.handle();
  return h.isNull() || !db ? KvDbObjectId() : db->getIdForHandle(h, true);
}

// A list of groups as dwgOutFieldList writes it (through a filer that writes each reference as
// to(reference)) and dwgInFieldList reads it back in db, made without the stream; records is the
// object whose groups name records (owner of dwgOutFieldList), null for lists that name none.
// False where the stream would not read back so (a group of no value kind, a code that reads as
// a record's), out then half made.
template <class To>
bool refiledList(const KvDbFieldList& in, KvDbFieldList& out, const KvDbObject* records, KvDbDatabase* db, To& to) {
  KvDbDatabase* recordDb = records ? records->database() : nullptr;
  out.clear();
  out.reserve(in.size());
  for (const KvDbField& f : in) {
    if (f.code >= kRecordRefShift) return false;
    if (const char* table = recordDb ? kvdbRecordTableOfGroup(records, f.code) : nullptr) {
      const KvDbObjectId record = findRecord(recordDb, table, f.text.c_str());
      if (!record.isNull()) {
        if (kvutCodeKind(f.code) != KvRbKind::Text) return false;
        const KvDbObjectId back = readBackIn(db, to(record));
        const auto* rec = back.isResident() ? KvDbSymbolTableRecord::cast(back.stub()->obj) : nullptr;
        const char* name = rec ? rec->getName() : nullptr;
        out.emplace_back(f.code).text = name && *name ? name : f.text.c_str();
        continue;
      }
    }
    KvDbField& g = out.emplace_back(f.code);
    switch (kvutCodeKind(f.code)) {
      case KvRbKind::Real: g.real[0] = f.real[0]; break;
      case KvRbKind::Point: for (int i = 0; i < 3; ++i) g.real[i] = f.real[i]; break;
      case KvRbKind::Short:
      case KvRbKind::Long: g.integer = f.integer; break;
      case KvRbKind::Int64: g.setInt64(f.int64()); break;
      // A text is filed up to its first zero.
      case KvRbKind::Text:
      case KvRbKind::Handle: g.text = f.text.c_str(); break;
      case KvRbKind::Name: g.id = readBackIn(db, to(f.id)); break;
      case KvRbKind::Binary: g.bytes = f.bytes; break;
      case KvRbKind::None: return false;
    }
  }
  return true;
}

// The host's kinds whose binary filing is KvDbObject's alone (no dwgOutFields or dwgInFields of
// their own): their copies and refilings are made from their groups directly. The exact
// classes: a class derived from one of them (a module's) may file more.
bool filedAsObjectAlone(const KvDbObject* obj) {
  static const std::unordered_set<const KvRxClass*> kinds = {
      KvDbLine::desc(), KvDbCircle::desc(), KvDbArc::desc(), KvDbEllipse::desc(), KvDbPolyline::desc(),
      KvDb2dVertex::desc(), KvDb3dPolylineVertex::desc(), KvDbPolygonMeshVertex::desc(),
      KvDbPolyFaceMeshVertex::desc(), KvDbFaceRecord::desc(), KvDb2dPolyline::desc(), KvDb3dPolyline::desc(),
      KvDbPolygonMesh::desc(), KvDbPolyFaceMesh::desc(), KvDbSpline::desc(), KvDbXline::desc(), KvDbRay::desc(),
      KvDbXrecord::desc(), KvDbGroup::desc(), KvDbDimension::desc(), KvDbAlignedDimension::desc(),
      KvDbRotatedDimension::desc(), KvDb2LineAngularDimension::desc(), KvDbDiametricDimension::desc(),
      KvDbRadialDimension::desc(), KvDb3PointAngularDimension::desc(), KvDbOrdinateDimension::desc(),
      KvDbLeader::desc(), KvDbFcf::desc(), KvDbSequenceEnd::desc(), KvDbBlockReference::desc(), KvDbPoint::desc(),
      KvDbSolid::desc(), KvDbTrace::desc(), KvDbFace::desc(), KvDbViewport::desc(), KvDbText::desc(),
      KvDbAttributeDefinition::desc(), KvDbAttribute::desc(), KvDbMText::desc(), KvDbLayerTableRecord::desc(),
      KvDbLinetypeTableRecord::desc(), KvDbTextStyleTableRecord::desc(), KvDbRegAppTableRecord::desc(),
      KvDbUCSTableRecord::desc(), KvDbViewTableRecord::desc(), KvDbViewportTableRecord::desc(),
      KvDbDimStyleTableRecord::desc()};
  // A clone asks of copy after copy of one kind: the kind asked last is answered again at once.
  thread_local const KvRxClass* lastKind = nullptr;
  thread_local bool lastAnswer = false;
  const KvRxClass* kind = obj->isA();
  if (kind != lastKind) {
    lastAnswer = kinds.count(kind) != 0;
    lastKind = kind;
  }
  return lastAnswer;
}

}  // namespace

Kv::ErrorStatus KvDbObject::dwgOutFields(KvDbDwgFiler* filer) const {
  filer->writeSoftOwnershipId(ownerId());
  filer->writeHardOwnershipId(m_xdict);
  filer->writeInt32(static_cast<int32_t>(m_reactors.size()));
  for (const KvDbObjectId& r : m_reactors) filer->writeSoftPointerId(r);
  dwgOutFieldList(filer, m_fields, this);
  dwgOutFieldList(filer, m_tail);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbObject::dwgInFields(KvDbDwgFiler* filer) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvDbObjectId owner, xdict;
  int32_t n = 0;
  if (filer->readSoftOwnershipId(&owner) || filer->readHardOwnershipId(&xdict) || filer->readInt32(&n) || n < 0)
    return filer->filerStatus() ? filer->filerStatus() : Kv::eBadDxfSequence;
  // Grown as the ids come: a count from a damaged stream must not size anything.
  std::vector<KvDbObjectId> reactors;
  for (int32_t i = 0; i < n; ++i) {
    KvDbObjectId r;
    if (filer->readSoftPointerId(&r)) return filer->filerStatus();
    reactors.push_back(r);
  }
  KvDbFieldList lists[2];
  for (auto& list : lists)
    if (Kv::ErrorStatus es = dwgInFieldList(filer, list)) return es;
  if (!m_stub) m_ownerWhenFree = owner;
  m_xdict = xdict;
  m_reactors = std::move(reactors);
  m_fields = std::move(lists[0]);
  m_tail = std::move(lists[1]);
  ++m_tailChanges;
  ++m_groupChanges;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbObject::dxfOut(KvDbDxfFiler* filer) const {
  if (filer->wantsTypeGroup()) filer->writeString(0, dxfName());
  if (m_stub) filer->writeHandle(5, m_stub->handle);
  Kv::ErrorStatus es = dxfOutFields(filer);
  if (es != Kv::eOk) return es;
  if (filer->filerType() != KvDb::kBagFiler)
    for (const KvDbField& f : m_xdata) filer->writeField(f);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbObject::dxfIn(KvDbDxfFiler* filer) {
  Kv::ErrorStatus es = dxfInFields(filer);
  if (es == Kv::eOk) noteModified();
  return es;
}

Kv::ErrorStatus KvDbObject::dwgOut(KvDbDwgFiler* filer) const {
  Kv::ErrorStatus es = dwgOutFields(filer);
  if (es != Kv::eOk) return es;
  dwgOutFieldList(filer, m_xdata);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbObject::dwgIn(KvDbDwgFiler* filer) {
  Kv::ErrorStatus es = dwgInFields(filer);
  if (es != Kv::eOk) return es;
  KvDbFieldList x;
  if (Kv::ErrorStatus xes = dwgInFieldList(filer, x)) return xes;
  m_xdata = std::move(x);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbObject::decomposeForSave(int, KvDbObject*& replaceObj, KvDbObjectId& replaceId, bool& exchange) {
  replaceObj = nullptr;
  replaceId = KvDbObjectId();
  exchange = false;
  return Kv::eOk;
}

KvDbObjectId KvDbRecordMemo::find(KvDbDatabase* db, const char* table, const char* name) {
  if (db != m_db || !db || !name) return kvdbFindRecord(db, table, name);
  if (db->editStamp() != m_stamp) {
    m_found.clear();
    m_hasLast = false;
    m_stamp = db->editStamp();
  }
  if (!table) table = "";
  if (m_hasLast && m_lastName == name && m_lastTable == table) return m_lastFound;
  std::string key = table;
  key += '\n';
  key += name;
  auto [at, added] = m_found.try_emplace(std::move(key));
  if (added) at->second = kvdbFindRecord(db, table, name);
  m_hasLast = true;
  m_lastTable = table;
  m_lastName = name;
  m_lastFound = at->second;
  return at->second;
}

KvDbRecordMemoScope::KvDbRecordMemoScope(KvDbRecordMemo* memo) : m_before(t_recordMemo) { t_recordMemo = memo; }
KvDbRecordMemoScope::~KvDbRecordMemoScope() { t_recordMemo = m_before; }

bool kvdbRefileFields(KvDbObject* obj, KvDbDatabase* db, KvDbObjectId (*to)(const void*, KvDbObjectId),
                      const void* context) {
  if (!obj->stub() || !filedAsObjectAlone(obj) || obj->assertWriteEnabled() != Kv::eOk) return false;
  auto through = [to, context](KvDbObjectId id) { return to(context, id); };
  // In the order the filer writes and reads them (a handle db lacks gets its stub in turn).
  readBackIn(db, through(obj->ownerId()));
  const KvDbObjectId xdict = readBackIn(db, through(obj->extensionDictionary()));
  // Reactors that refile as they are (most objects have none); others are filed.
  for (const KvDbObjectId& r : obj->persistentReactors())
    if (readBackIn(db, through(r)) != r) return false;
  KvDbFieldList lists[2];
  if (!refiledList(obj->fields(), lists[0], obj, db, through) ||
      !refiledList(obj->tailFields(), lists[1], nullptr, db, through))
    return false;
  obj->setExtensionDictionaryId(xdict);
  obj->fieldsForWrite() = std::move(lists[0]);
  obj->tailFieldsForWrite() = std::move(lists[1]);
  return true;
}

namespace {
bool zeroBits(double d) { return std::bit_cast<uint64_t>(d) == 0; }

// Whether refiledList would make the group again as it is, its record aside: the value of its
// kind copied (a reference through same), every other value as a new group of its code has it.
bool zeroReals(const KvDbField& f) { return zeroBits(f.real[0]) && zeroBits(f.real[1]) && zeroBits(f.real[2]); }
template <class Same>
bool refilesAsIs(const KvDbField& f, KvRbKind kind, Same& same) {
  switch (kind) {
    case KvRbKind::Real:
    case KvRbKind::Int64:
      return zeroBits(f.real[1]) && zeroBits(f.real[2]) && f.integer == 0 && f.text.empty() && f.id.isNull() &&
             f.bytes.empty();
    case KvRbKind::Point: return f.integer == 0 && f.text.empty() && f.id.isNull() && f.bytes.empty();
    case KvRbKind::Short:
    case KvRbKind::Long: return zeroReals(f) && f.text.empty() && f.id.isNull() && f.bytes.empty();
    // A text is filed up to its first zero.
    case KvRbKind::Text:
    case KvRbKind::Handle:
      return zeroReals(f) && f.integer == 0 && !std::memchr(f.text.data(), 0, f.text.size()) && f.id.isNull() &&
             f.bytes.empty();
    case KvRbKind::Name: return zeroReals(f) && f.integer == 0 && f.text.empty() && f.bytes.empty() && same(f.id);
    case KvRbKind::Binary: return zeroReals(f) && f.integer == 0 && f.text.empty() && f.id.isNull();
    case KvRbKind::None: return false;
  }
  return false;
}
}  // namespace

bool kvdbRefileKeeps(const KvDbObject* obj, KvDbDatabase* db, KvDbObjectId (*to)(const void*, KvDbObjectId),
                     const void* context) {
  if (!obj->stub() || !db || !filedAsObjectAlone(obj)) return false;
  // A reference refiles as it is where `to` keeps it and db has it under its handle.
  auto same = [db, to, context](KvDbObjectId id) {
    if (to(context, id) != id) return false;
    if (id.isNull()) return true;
    const KvDbHandle h = id.handle();
    return !h.isNull() && db->getIdForHandle(h) == id;
  };
  if (!same(obj->ownerId()) || !same(obj->extensionDictionary())) return false;
  for (const KvDbObjectId& r : obj->persistentReactors())
    if (!same(r)) return false;
  KvDbDatabase* recordDb = obj->database();
  for (const KvDbField& f : obj->fields()) {
    if (f.code >= kRecordRefShift) return false;
    const KvRbKind kind = kvutCodeKind(f.code);
    if (const char* table = recordDb ? kvdbRecordTableOfGroup(obj, f.code) : nullptr) {
      const KvDbObjectId record = findRecord(recordDb, table, f.text.c_str());
      if (!record.isNull()) {
        if (kind != KvRbKind::Text || !same(record)) return false;
        const auto* rec = record.isResident() ? KvDbSymbolTableRecord::cast(record.stub()->obj) : nullptr;
        const char* name = rec ? rec->getName() : nullptr;
        if (f.text.view() != std::string_view(name && *name ? name : f.text.c_str()) || !refilesAsIs(f, kind, same))
          return false;
        continue;
      }
    }
    if (!refilesAsIs(f, kind, same)) return false;
  }
  for (const KvDbField& f : obj->tailFields())
    if (f.code >= kRecordRefShift || !refilesAsIs(f, kvutCodeKind(f.code), same)) return false;
  return true;
}

KvDbObject* KvDbObject::cloneObject() const {
  KvRxObject* o = isA()->create();
  KvDbObject* copy = KvDbObject::cast(o);
  if (!copy) { delete o; return nullptr; }
  // The kinds filed as objects alone are copied group by group, as the filer below would.
  if (filedAsObjectAlone(this)) {
    KvDbDatabase* db = database();
    auto same = [](KvDbObjectId id) { return id; };
    std::vector<KvDbObjectId> reactors;
    reactors.reserve(m_reactors.size());
    for (const KvDbObjectId& r : m_reactors) reactors.push_back(readBackIn(db, r));
    KvDbFieldList lists[3];
    if (refiledList(m_fields, lists[0], this, db, same) && refiledList(m_tail, lists[1], nullptr, db, same) &&
        refiledList(m_xdata, lists[2], nullptr, db, same)) {
      copy->m_reactors = std::move(reactors);
      copy->m_fields = std::move(lists[0]);
      copy->m_tail = std::move(lists[1]);
      copy->m_xdata = std::move(lists[2]);
      ++copy->m_tailChanges;
      ++copy->m_groupChanges;
      return copy;
    }
  }
  KvDbMemoryDwgFiler filer(database(), KvDb::kCopyFiler);
  if (dwgOut(&filer) != Kv::eOk) { delete copy; return nullptr; }
  filer.rewind();
  if (copy->dwgIn(&filer) != Kv::eOk) { delete copy; return nullptr; }
  copy->m_ownerWhenFree = KvDbObjectId();
  copy->m_xdict = KvDbObjectId();
  return copy;
}

KvDbObject* KvDbObject::copyOfGroups() const {
  KvRxObject* o = isA()->create();
  KvDbObject* copy = KvDbObject::cast(o);
  if (!copy) { delete o; return nullptr; }
  copy->m_fields = m_fields;
  copy->m_tail = m_tail;
  return copy;
}

Kv::ErrorStatus KvDbObject::takeGroupsOf(KvDbObject& checked) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  m_fields = std::move(checked.m_fields);
  m_tail = std::move(checked.m_tail);
  ++m_tailChanges;
  ++m_groupChanges;
  noteModified();
  return Kv::eOk;
}

// ---------------------------------------------------------------- filing: the group tables

// The first group the kind requires that the fields lack; 0 when none.
static int missingRequired(const KvDbKindSpec* kind, const KvDbFieldList& fields) {
  if (!kind) return 0;
  for (int16_t code : kind->requiredCodes) {
    bool held = false;
    for (const KvDbField& f : fields) held = held || f.code == code;
    if (!held) return code;
  }
  return 0;
}

int KvDbObject::missingRequiredGroup() const { return missingRequired(kvdbKindSpec(schemaName()), m_fields); }

Kv::ErrorStatus KvDbObject::tableDxfOut(KvDbDxfFiler* filer) const {
  if (Kv::ErrorStatus es = KvDbObject::dxfOutFields(filer)) return es;
  const KvDbKindSpec* kind = kvdbKindSpec(schemaName());
  if (!kind) {
    filer->setError(Kv::eNotImplementedYet, "no group table for this kind");
    return filer->filerStatus();
  }
  // A file never gets an object without the groups its kind requires: no program could read
  // it back as what it is.
  if (filer->filerType() == KvDb::kFileFiler) {
    if (const int missing = missingRequired(kind, m_fields)) {
      filer->setError(Kv::eInvalidInput, ("the group " + std::to_string(missing) + " it requires is missing").c_str());
      return filer->filerStatus();
    }
  }
  bool tailWritten = false;
  // The fixed groups mostly stand in the table's order: each is looked for where the one
  // before was found first (the first spec of a code only: that is where field() finds it).
  size_t next = 0;
  // The codes held, by their low six bits: most of a kind's optional groups are absent, and a
  // clear bit says so without a walk of the groups.
  uint64_t held = 0;
  for (const KvDbField& f : m_fields) held |= uint64_t{1} << (static_cast<unsigned>(f.code) & 63);
  const KvDbField* const fields = m_fields.data();
  const size_t count = m_fields.size();
  auto fieldOf = [&](const KvDbFieldSpec& fs) -> const KvDbField* {
    if (!((held >> (static_cast<unsigned>(fs.code) & 63)) & 1)) return nullptr;
    if (next < count && fields[next].code == fs.code && kvdbFieldSpec(kind, fs.code) == &fs) return &fields[next++];
    return field(fs.code);
  };
  for (const KvDbSectionSpec& sec : kind->sections) {
    filer->writeString(100, sec.marker);
    if (kind->isEntity && &sec == &kind->sections.front()) {  // the common section of entities
      bool paper = false;
      if (const std::string* layout = filer->ownerLayout(ownerId(), paper)) {
        static const KvDbField kSpace[2] = {KvDbField::ofInt(67, 0), KvDbField::ofInt(67, 1)};
        filer->writeField(kSpace[paper ? 1 : 0]);
        // The field of a drawing's one or two layouts is made again only when the name changes.
        thread_local KvDbField t_layout(410);
        KvDbField& named = t_layout;
        if (named.text.view() != std::string_view(layout->c_str())) named.text = layout->c_str();
        if (!layout->empty()) filer->writeField(named);
      }
    }
    for (const KvDbFieldSpec& fs : sec.fields) {
      if (fs.flags & kFieldTailHere) {
        for (const KvDbField& f : m_tail) filer->writeField(f);
        tailWritten = true;
      } else if (fs.flags & kFieldComputed) {
        if (fs.derive) filer->writeDouble(fs.code, fs.derive(*this));
        else if (kvutCodeKind(fs.code) == KvRbKind::Long) filer->writeInt32(fs.code, kvdbComputedValue(fs, m_tail));
        else filer->writeInt16(fs.code, static_cast<int16_t>(kvdbComputedValue(fs, m_tail)));
      } else if (const KvDbField* f = fieldOf(fs)) {
        filer->writeField(*f);
      } else if ((fs.flags & kFieldDefault) && !(fs.code == 8 && kind->isEntity && !database())) {
        // An entity outside any drawing has no layer until one is set: the default layer is a
        // drawing's.
        filer->writeField(kvdbDefaultField(fs));
      }
    }
  }
  if (!tailWritten)
    for (const KvDbField& f : m_tail) filer->writeField(f);
  return filer->filerStatus();
}

static bool isEntitySectionCode(const KvDbKindSpec* kind, int code) {
  if (!kind->isEntity || kind->sections.empty()) return false;
  for (const KvDbFieldSpec& fs : kind->sections.front().fields)
    if (fs.code == code) return true;
  return false;
}

namespace {
// The groups tableDxfIn gathers: where they are (the filer's own fields, the object's, or a
// store of the groups read one by one), in lists kept per thread from one object to the next
// (a nested read finds them taken and grows its own). They are copied once, into the object's
// lists at their exact size.
// (In the threads' static blocks, as kvdbKindSpec's memo: the library is loaded with the
// program.)
[[gnu::tls_model("initial-exec")]] thread_local std::vector<const KvDbField*> t_fixed, t_tail;
struct GatheredGroups {
  std::vector<const KvDbField*> fixed = std::move(t_fixed);
  std::vector<const KvDbField*> tail = std::move(t_tail);
  std::optional<std::deque<KvDbField>> read;  // groups of filers that hold none as fields
  GatheredGroups() {
    fixed.clear();
    tail.clear();
  }
  ~GatheredGroups() {
    fixed.clear();
    tail.clear();
    t_fixed = std::move(fixed);
    t_tail = std::move(tail);
  }
  // The next group: the filer's own, else read into the store.
  Kv::ErrorStatus next(KvDbDxfFiler* filer, const KvDbField*& f) {
    Kv::ErrorStatus es = filer->fieldRef(f);
    if (es != Kv::eNotApplicable) return es;
    KvDbField x;
    es = filer->readField(x);
    if (es != Kv::eOk) return es;
    if (!read) read.emplace();
    read->push_back(std::move(x));
    f = &read->back();
    return Kv::eOk;
  }
};
KvDbFieldList copyOf(const std::vector<const KvDbField*>& groups) {
  KvDbFieldList out;
  out.reserve(groups.size());
  for (const KvDbField* f : groups) out.push_back(*f);
  return out;
}
}  // namespace

Kv::ErrorStatus KvDbObject::tableDxfIn(KvDbDxfFiler* filer) {
  if (Kv::ErrorStatus es = KvDbObject::dxfInFields(filer)) return es;
  const KvDbKindSpec* kind = kvdbKindSpec(schemaName());
  if (!kind) {
    filer->setError(Kv::eNotImplementedYet, "no group table for this kind");
    return filer->filerStatus();
  }
  const bool bag = filer->filerType() == KvDb::kBagFiler;
  const bool fixedFromFile = kind->fixedFromFile && filer->filerType() == KvDb::kFileFiler;
  GatheredGroups gathered;
  std::vector<const KvDbField*>& fixed = gathered.fixed;
  std::vector<const KvDbField*>& tail = gathered.tail;
  for (const KvDbField& x : m_fields) fixed.push_back(&x);
  // The fixed group of the code, or null.
  auto fixedOf = [&](int code) -> const KvDbField** {
    for (const KvDbField*& x : fixed)
      if (x->code == code) return &x;
    return nullptr;
  };
  const bool anyRepeated = !kind->repeated.empty();
  bool tailGiven = false, inTail = false;
  const KvDbField* fp = nullptr;
  for (;;) {
    Kv::ErrorStatus es = gathered.next(filer, fp);
    if (es == Kv::eEndOfFile) break;
    if (es != Kv::eOk) return es;
    const KvDbField& f = *fp;
    const int code = f.code;
    if (fixedFromFile) {
      if (code == 100) continue;
      const KvDbFieldSpec* fs = kvdbFieldSpec(kind, code);
      if (fs && !fixedOf(code)) {
        fixed.push_back(&f);
        continue;
      }
    }
    if (kind->rawTail) {
      if (!inTail && code == 100 && f.text == "KvDbEntity") continue;
      if (!inTail && kind->isEntity && (code == 67 || code == 410)) continue;
      if (!inTail && isEntitySectionCode(kind, code)) {
        if (const KvDbField** cur = fixedOf(code))
          *cur = &f;
        else
          fixed.push_back(&f);
        continue;
      }
      inTail = true;
      tailGiven = true;
      tail.push_back(&f);
      continue;
    }
    if (code == 100) continue;
    if (kind->isEntity && (code == 67 || code == 410)) continue;
    // In the tail a reference is data (the boundary objects a hatch's loop names); before
    // it, the owner's, read already.
    if (code == 5 || (code == 330 && !inTail)) continue;
    if (code == 102) {
      readBraceGroup(filer, f.text, nullptr, nullptr);
      continue;
    }
    if (inTail || (kind->tailStart && code == kind->tailStart)) {
      inTail = true;
      tailGiven = true;
      tail.push_back(&f);
      continue;
    }
    if (anyRepeated && kvdbIsRepeatedCode(kind, code)) {
      tailGiven = true;
      tail.push_back(&f);
      continue;
    }
    if (const KvDbFieldSpec* fs = kvdbFieldSpec(kind, code)) {
      if (fs->flags & kFieldComputed) continue;
      if (const KvDbField** cur = fixedOf(code)) *cur = &f;
      else fixed.push_back(&f);
      continue;
    }
    // A group this kind does not have: kept from files (written back after the kind's groups),
    // ignored in entity lists.
    if (!bag) { tail.push_back(&f); tailGiven = true; }
  }
  // Required groups for objects made from data.
  if (m_stub == nullptr) {
    for (int16_t code : kind->requiredCodes) {
      if (!fixedOf(code)) {
        kvdbSetErrno(KVDB_ERRNO_MISSING_FIELD);
        filer->setError(Kv::eBadEntityList, "mandatory group missing");
        return filer->filerStatus();
      }
    }
  }
  // Value checks of the kind's groups. A layer's name is refused only for a layer made here:
  // files (and copies of what they gave) keep the names other programs allowed, and a list may
  // name a layer the drawing has.
  for (const KvDbField* x : fixed) {
    const KvDbFieldSpec* fs = kvdbFieldSpec(kind, x->code);
    if (fs && fs->check == KvDbFieldCheck::SymbolName &&
        (!bag || (x->code == 8 && filer->database() &&
                  !kvdbFindRecord(filer->database(), "LAYER", x->text.c_str()).isNull())))
      continue;
    if (int err = fs ? kvdbCheckField(*fs, *x) : 0) {
      kvdbSetErrno(err);
      filer->setError(Kv::eBadEntityList, ("bad value of group " + std::to_string(x->code)).c_str());
      return filer->filerStatus();
    }
  }
  KvDbFieldList newFixed = copyOf(fixed), newTail = tailGiven ? copyOf(tail) : KvDbFieldList();
  KvDbFieldList oldFixed = std::move(m_fields), oldTail = tailGiven ? std::move(m_tail) : m_tail;
  m_fields = std::move(newFixed);
  if (tailGiven) m_tail = std::move(newTail);
  ++m_tailChanges;
  ++m_groupChanges;
  Kv::ErrorStatus es = validateFields();
  if (es != Kv::eOk) {
    m_fields = std::move(oldFixed);
    m_tail = std::move(oldTail);
    ++m_tailChanges;
    ++m_groupChanges;
    filer->setError(es, "bad entity data");
    return es;
  }
  return Kv::eOk;
}
