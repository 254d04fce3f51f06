// KvMe's system variables of the product, kept in the drawing: each document's database holds
// one manager, the dictionary "KvmSystemVariableManager" of the named-object dictionary, whose
// entries are the variables by name (string variables are KvImStrSysVar objects). KvMe gives a
// document's database its manager with the product's variables (KNCURSTD, the current drafting
// standard, empty at first) when it is first asked for; a drawing read from a file brings its
// own. The variables' values are filed in the objects' binary stream, so they survive a save
// and a reopen.
//
// Typed references: DbRef__KvImSysVar opens an object by id and keeps it only when it is a
// KvImSysVar (the class check uses the class descriptor "KvImSysVar").
//
// KvMeDbAccess: the guard of a piece of work on a database: it locks the database's document
// (when the database has one) for the time of the guard.
#pragma once

#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_entity.h"

class KvApDocument;

class KvImSysVar : public KvDbObject {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvImSysVar* cast(const KvRxObject* obj) {
    return obj && desc() && obj->isKindOf(desc()) ? const_cast<KvImSysVar*>(static_cast<const KvImSysVar*>(obj))
                                                  : nullptr;
  }
};

class KvImStrSysVar : public KvImSysVar {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvImStrSysVar* cast(const KvRxObject* obj) {
    return obj && desc() && obj->isKindOf(desc())
               ? const_cast<KvImStrSysVar*>(static_cast<const KvImStrSysVar*>(obj))
               : nullptr;
  }
  KvImStrSysVar() = default;
  explicit KvImStrSysVar(const char* value) : m_value(value ? value : "") {}
  const char* value() const { return m_value.c_str(); }
  // The object must be open for write.
  Kv::ErrorStatus setValue(const char* value);

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  std::string m_value;
};

class KvImSysVarManager : public KvDbDictionary {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvImSysVarManager* cast(const KvRxObject* obj) {
    return obj && desc() && obj->isKindOf(desc())
               ? const_cast<KvImSysVarManager*>(static_cast<const KvImSysVarManager*>(obj))
               : nullptr;
  }
  const char* dxfName() const override { return "KVIMSYSVARMANAGER"; }
  // The name of the manager's entry in the named-object dictionary.
  static const char* name();
  // The id of the database's manager; a document's database gets one (with the product's
  // variables) when it has none. Null when there is none.
  static KvDbObjectId get(KvDbDatabase* db);
};

// A typed reference to an open system variable.
class DbRef__KvImSysVar {
 public:
  DbRef__KvImSysVar() = default;
  // Opens the object; the reference stays empty (status eWrongObjectType) when it is no
  // KvImSysVar.
  DbRef__KvImSysVar(KvDbObjectId id, KvDb::OpenMode mode, bool openErased = false) { open(id, mode, openErased); }
  ~DbRef__KvImSysVar() { close(); }
  DbRef__KvImSysVar(const DbRef__KvImSysVar&) = delete;
  DbRef__KvImSysVar& operator=(const DbRef__KvImSysVar&) = delete;
  Kv::ErrorStatus open(KvDbObjectId id, KvDb::OpenMode mode, bool openErased = false);
  void close();
  Kv::ErrorStatus openStatus() const { return m_status; }
  KvImSysVar* get() const { return m_obj; }
  KvImSysVar* operator->() const { return m_obj; }
  explicit operator bool() const { return m_obj != nullptr; }

 private:
  KvImSysVar* m_obj = nullptr;
  Kv::ErrorStatus m_status = Kv::eNullObjectId;
};

class KvMeDbAccess {
 public:
  // transactionType: 1 plain, 2 in a transaction of KvMe's transaction manager (opened on the
  // database's document); lockMode: 0 no lock, 1 the document locked for read, 2 for write.
  KvMeDbAccess(KvDbDatabase* db, int transactionType, int lockMode);
  ~KvMeDbAccess() { close(); }
  KvMeDbAccess(const KvMeDbAccess&) = delete;
  KvMeDbAccess& operator=(const KvMeDbAccess&) = delete;
  // Ends the guard early (a second call does nothing).
  void close();
  int transactionType() const { return m_type; }
  int lockMode() const { return m_lockMode; }
  bool isOpen() const { return m_open; }
  // Opens an entity of the guard's database by id (erased ones too when openErased);
  // eWrongDatabase for an id of another database, eWrongObjectType for an object that is not an entity (left closed).
  Kv::ErrorStatus openEntity(KvDbEntity*& entity, KvDbObjectId id, KvDb::OpenMode mode, bool openErased = true);

 private:
  KvDbDatabase* m_db;
  KvApDocument* m_doc = nullptr;
  int m_type;
  int m_lockMode;
  bool m_locked = false;
  bool m_transaction = false;
  bool m_open = true;
};

// KvMe registers the classes with its root class and removes them with it.
void kvmeRegisterSysVarClasses();
void kvmeRemoveSysVarClasses();
