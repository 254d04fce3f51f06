// KvMe's system-variable manager, its variables, the typed reference and the access guard.
#include "kvme/kvme_sysvar_manager.h"

#include "korvane/db/kvdb_filer.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/rx/kvrx_object.h"
#include "kvme/kvme_services.h"

namespace {

// The key of the manager in a drawing's named objects dictionary. Drawings already saved hold it,
// so with another text their managers would not be found.
constexpr const char* kManagerName = "KvmSystemVariableManager";
constexpr const char* kAppName = "\"KvMe|Product Description: KvMe object framework|Company: Quarrion\"";
// The product's variables a new manager holds: name and initial text.
constexpr const char* kStringVariables[][2] = {{"KNCURSTD", ""}};

// The descriptors once registered; they stay the objects' classes after KvMe removed them
// (objects of the classes may outlive the registration, and must still file as what they are).
KvRxClass* s_managerClass = nullptr;
KvRxClass* s_variableClass = nullptr;
KvRxClass* s_stringClass = nullptr;

// Whether the database is the one of an open host document.
bool isDocumentDatabase(const KvDbDatabase* db) {
  // Lets get tell the drawing of an open document from a database that is only held in memory; a
  // manager is added to the former alone.
  KvApDocManager* dm = kvDocManagerPtr();
  if (!dm) return false;
  for (KvApDocument* doc : dm->documents())
    if (doc && doc->database() == db) return true;
  return false;
}

}  // namespace

KvRxClass* KvImSysVar::desc() { return s_variableClass; }
// Before the classes are registered the host parent's descriptor stands in; KvImStrSysVar falls
// back through this one in the same way.
KvRxClass* KvImSysVar::isA() const { return desc() ? desc() : KvDbObject::desc(); }
KvRxClass* KvImStrSysVar::desc() { return s_stringClass; }
KvRxClass* KvImStrSysVar::isA() const { return desc() ? desc() : KvImSysVar::isA(); }
KvRxClass* KvImSysVarManager::desc() { return s_managerClass; }
KvRxClass* KvImSysVarManager::isA() const { return desc() ? desc() : KvDbDictionary::desc(); }

void kvmeRegisterSysVarClasses() {
  auto keep = [](KvRxClass*& slot, KvRxClass* made) {
    // A registration that yields no class leaves the slot alone, so the descriptor from an earlier
    // one is not lost.
    if (made) slot = made;
  };
  keep(s_managerClass, kvrxNewClass("KvImSysVarManager", KvDbDictionary::desc()->name(),
                                    []() -> KvRxObject* { return new KvImSysVarManager; }, "KVIMSYSVARMANAGER",
                                    kAppName, 25, 2, 0));
  // Has to be registered before KvImStrSysVar, which names it as its parent. It gets no factory,
  // so only the string class can be created by class.
  keep(s_variableClass, kvrxNewClass("KvImSysVar", KvDbObject::desc()->name(), nullptr, "KVIMSYSVAR", kAppName, 25, 2, 0));
  keep(s_stringClass, kvrxNewClass("KvImStrSysVar", "KvImSysVar", []() -> KvRxObject* { return new KvImStrSysVar; },
                                   "KVIMSTRSYSVAR", kAppName, 25, 2, 0));
}

// A descriptor is deleted only while the registry still finds that same one under its name. The
// static pointers are not cleared, which is why get checks the registry too and does not stop at a
// null test.
void kvmeRemoveSysVarClasses() {
  // Children before their parents.
  for (KvRxClass* c : {s_stringClass, s_variableClass, s_managerClass})
    if (c && kvrxClassByName(c->name()) == c) kvrxDeleteClass(c);
}

Kv::ErrorStatus KvImStrSysVar::setValue(const char* value) {
  // eOk is zero, so the condition holds for errors only and passes them straight to the caller.
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  m_value = value ? value : "";
  return Kv::eOk;
}

// The parent's fields go first and the text follows; dwgInFields has to read in exactly this
// order, or every later field of the stream is misread.
Kv::ErrorStatus KvImStrSysVar::dwgOutFields(KvDbDwgFiler* filer) const {
  if (Kv::ErrorStatus es = KvDbObject::dwgOutFields(filer)) return es;
  if (Kv::ErrorStatus es = filer->writeString(m_value.c_str())) return es;
  return filer->filerStatus();
}

Kv::ErrorStatus KvImStrSysVar::dwgInFields(KvDbDwgFiler* filer) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = KvDbObject::dwgInFields(filer)) return es;
  // Read into a local first, so that a failed read leaves the present value untouched.
  std::string value;
  if (Kv::ErrorStatus es = filer->readString(&value)) return es;
  m_value = value;
  return filer->filerStatus();
}

// The value travels in the binary stream; DXF groups of its own it has none.
Kv::ErrorStatus KvImStrSysVar::dxfOutFields(KvDbDxfFiler* filer) const {
  // Only the bag filer gets the parent's groups; other DXF filers are told that the object does
  // not apply.
  if (filer->filerType() != KvDb::kBagFiler) return Kv::eNotApplicable;
  return KvDbObject::dxfOutFields(filer);
}

Kv::ErrorStatus KvImStrSysVar::dxfInFields(KvDbDxfFiler*) { return Kv::eNotApplicable; }

const char* KvImSysVarManager::name() { return kManagerName; }

// Finds the drawing's manager or, for an open document, makes one with its initial variables. A
// caller has to expect a null id, for example for a database outside the open documents that holds
// no manager yet.
KvDbObjectId KvImSysVarManager::get(KvDbDatabase* db) {
  if (!db) return KvDbObjectId::kNull;
  KvDbDictionary* nod = nullptr;
  if (kvdbOpenObject(nod, db->namedObjectsDictionaryId(), KvDb::kForRead) != Kv::eOk) return KvDbObjectId::kNull;
  KvDbObjectId id;
  // A new manager only while the classes are registered (a drawing must be able to read it).
  if (nod->getAt(kManagerName, id) == Kv::eOk || !isDocumentDatabase(db) || !desc() ||
      kvrxClassByName(desc()->name()) != desc()) {
    nod->close();
    return id;
  }
  // The dictionary was opened for read, so that a plain lookup needs no write access; only adding
  // a manager asks for it.
  if (nod->upgradeOpen() != Kv::eOk) {
    nod->close();
    return KvDbObjectId::kNull;
  }
  auto* manager = new KvImSysVarManager;
  if (nod->setAt(kManagerName, manager, id) != Kv::eOk) {
    // Until setAt succeeds the object belongs to this function and is deleted. Afterwards the
    // database owns it, and it may only be closed.
    delete manager;
    nod->close();
    return KvDbObjectId::kNull;
  }
  nod->close();
  for (const auto& variable : kStringVariables) {
    auto* v = new KvImStrSysVar(variable[1]);
    KvDbObjectId vid;
    // The same ownership rule holds for each variable. One that cannot be added is dropped, and
    // the manager is kept and its id returned all the same.
    if (manager->setAt(variable[0], v, vid) != Kv::eOk) delete v;
    else v->close();
  }
  manager->close();
  return id;
}

Kv::ErrorStatus DbRef__KvImSysVar::open(KvDbObjectId id, KvDb::OpenMode mode, bool openErased) {
  // Lets go of the object held so far, so that one reference never keeps two objects open.
  close();
  KvDbObject* obj = nullptr;
  m_status = kvdbOpenKvDbObject(obj, id, mode, openErased);
  if (m_status != Kv::eOk) return m_status;
  m_obj = KvImSysVar::cast(obj);
  if (!m_obj) {
    // The object is open although it is of the wrong kind. Since m_obj is null, the reference's
    // own close would not reach it, so it is closed through obj.
    obj->close();
    m_status = Kv::eWrongObjectType;
  }
  return m_status;
}

void DbRef__KvImSysVar::close() {
  if (m_obj) m_obj->close();
  // Cleared so that a repeated close does nothing; m_status keeps the result of the last open.
  m_obj = nullptr;
}

KvMeDbAccess::KvMeDbAccess(KvDbDatabase* db, int transactionType, int lockMode)
    : m_db(db), m_type(transactionType), m_lockMode(lockMode) {
  // Finds the open document of db, then takes the lock and only after that opens the transaction.
  // Lock mode 1 reads, 2 writes and other values take none; only transaction type 2 opens a
  // transaction. A database without a document gets neither, but openEntity still works on it.
  KvApDocManager* dm = kvDocManagerPtr();
  if (dm && db)
    for (KvApDocument* doc : dm->documents())
      if (doc && doc->database() == db) m_doc = doc;
  if (m_doc && (lockMode == 1 || lockMode == 2))
    m_locked = dm->lockDocument(m_doc, lockMode == 1 ? kKvDocLockRead : kKvDocLockWrite) == RTNORM;
  if (m_doc && transactionType == 2)
    if (KvMeDoc* me = KvMeService::service()->documentOf(m_doc))
      m_transaction = me->transactionManager()->openTransaction() == 0;
}

Kv::ErrorStatus KvMeDbAccess::openEntity(KvDbEntity*& entity, KvDbObjectId id, KvDb::OpenMode mode,
                                         bool openErased) {
  // Set to null before the checks, so that a refused id does not leave the caller with an old
  // pointer.
  entity = nullptr;
  if (id.isNull()) return Kv::eNullObjectId;
  // An id from another drawing is refused, as the lock and transaction held here do not cover it.
  if (!m_db || id.database() != m_db) return Kv::eWrongDatabase;
  return kvdbOpenObject(entity, id, mode, openErased);
}

void KvMeDbAccess::close() {
  if (!m_open) return;
  // Cleared before the work, so that a second call neither commits nor unlocks again.
  m_open = false;
  // Undoes the constructor in reverse: the transaction is committed while the document is still
  // locked. The record is only looked up, since a newly made one would have no transaction to end.
  if (m_transaction)
    if (KvMeDoc* me = KvMeService::service()->document(m_doc)) me->transactionManager()->closeTransaction(true);
  if (m_locked)
    if (KvApDocManager* dm = kvDocManagerPtr()) dm->unlockDocument(m_doc);
}
