// Drafting objects: entities bound into objects by their extended data, seen through one
// interface, KvNvObjObject. A handle (KvNvObjObjectImpl) decides lazily, from the entity's data,
// which kind of object stands behind it: none, a simple object (one tagged entity), a complex
// object (an invisible carrier point with its member list) or an extension entity (a carrier
// holding further members of a complex object).
//
// Storage, every application named "MAVREN_" + name + "_13":
// - MVLODEF on the object's own entity: the bracketed keys HIER, MANEDIT, NOSEL, BEHIND,
//   OTHER (1070 each), REACTOR (1005 handles) and, only while non-zero, NEEDSUPDATE;
// - one type tag "MVLOBJ-<owner without its first two characters>-<type>" per type, holding
//   "{" "OWNER" owner "}";
// - MVLOLIS on carriers: "{" "ENT" member handles "}" and, when an extension follows,
//   "{" "NEXT" handle "}"; at most 100 members on the object, 1500 per extension;
// - MVLOENT on carriers: "{" "MYREF" own handle "}" (and "{" "GRP" group handle "}" on the
//   object's own carrier); MYREF "0" marks a dissolved object;
// - MVLOREF on members: the handle of the complex object's carrier, once per object.
//
// A kind object reads the entity's data once and works on its copy; changes reach the drawing
// on save, or when the handle is deleted (unless the pending changes were discarded).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/db/resbuf.h"

// Result codes of every operation of the object model.
enum : int {
  KVNV_OBJ_OK = 0,
  KVNV_OBJ_NOT_OPENED = 10,
  KVNV_OBJ_NOT_WRITABLE = 20,
  KVNV_OBJ_LOCKED_LAYER = 30,
  KVNV_OBJ_NO_MEMORY = 40,
  KVNV_OBJ_NO_BACKREF = 60,
  KVNV_OBJ_KEY_MISSING = 70,
  KVNV_OBJ_BAD_ARGUMENT = 80,
  KVNV_OBJ_NOT_FOR_KIND = 110,
  KVNV_OBJ_TYPE_ABSENT = 120,
  KVNV_OBJ_NO_REGAPP = 130,
  KVNV_OBJ_MEMBERS_NOT_WRITTEN = 140,
  KVNV_OBJ_DEFINITION_NOT_WRITTEN = 150,
  KVNV_OBJ_BAD_TYPE_TAG = 160,
  KVNV_OBJ_NO_OWN_HANDLE = 170,
  KVNV_OBJ_UNRESOLVED = 180,
  KVNV_OBJ_NOT_A_MEMBER = 190,
  KVNV_OBJ_MYREF_MISMATCH = 210,
  KVNV_OBJ_NOT_CACHED = 220,
  KVNV_OBJ_MYREF_INVALID = 230,
  KVNV_OBJ_ERASED = 250,
  KVNV_OBJ_NOT_CREATED = 260,
  KVNV_OBJ_NEEDS_COMPLEX = 270,
  KVNV_OBJ_NO_MATCH = 280,
};

// Kinds answered by getKind.
enum : int { KVNV_OBJ_KIND_NONE = 0, KVNV_OBJ_KIND_SIMPLE = 1, KVNV_OBJ_KIND_COMPLEX = 2, KVNV_OBJ_KIND_EXTENSION = 3 };

typedef std::vector<KvDbObjectId> KvNvObjIdArray;
typedef std::vector<std::string> KvNvObjTextArray;

// The application names of the object data.
const char* kvnvObjDefinitionApp();    // "MAVREN_MVLODEF_13"
const char* kvnvObjMemberListApp();    // "MAVREN_MVLOLIS_13"
const char* kvnvObjOwnReferenceApp();  // "MAVREN_MVLOENT_13"
const char* kvnvObjTypeTagPattern();   // "MAVREN_MVLOBJ-*-*_13"
const char* kvnvObjBackReferenceApp(); // "MAVREN_MVLOREF_13"
// The type tag application of (owner, type) into out; false (160 for callers) when the owner
// does not begin with "MV" (in any case) or has fewer than 3 characters, the type none, both
// together more than 15, or the name would be too long.
bool kvnvObjTypeTagName(const char* owner, const char* type, std::string& out);

// The extended data of a new simple object of the (owner, type) pairs, made without an entity:
// its definition and one type tag per pair. 0 with the chain in *out (the caller's); 160 for a
// tag that cannot be built, 150 for pairs of different counts.
int kvnvObjSimpleObjectData(const KvNvObjTextArray& owners, const KvNvObjTextArray& types, resbuf** out);
// The id of a handle text in the database; null when the text is no handle or names nothing.
KvDbObjectId kvnvObjIdOfHandle(KvDbDatabase* db, const char* text);

// Operation codes of the messages and the bits of a handler's action mask.
enum : int {
  KVNV_OBJ_OP_EDIT = 1,
  KVNV_OBJ_OP_COPY = 2,
  KVNV_OBJ_OP_RECALL = 4,
  KVNV_OBJ_OP_RESCALE = 8,
  KVNV_OBJ_OP_RESCALE_END = 16,
  KVNV_OBJ_OP_ERASE = 32,
  KVNV_OBJ_OP_ERASE_END = 64,
  KVNV_OBJ_OP_NAMED = 128,
};

class KvNvObjObject {
 public:
  explicit KvNvObjObject(KvDbObjectId id = KvDbObjectId()) : m_id(id) {}
  virtual ~KvNvObjObject() = default;
  KvNvObjObject(const KvNvObjObject&) = delete;
  KvNvObjObject& operator=(const KvNvObjObject&) = delete;

  virtual int getHierarchy(int16_t& value) = 0;
  virtual int getReactors(KvNvObjIdArray& out) = 0;
  virtual int getManualEdit(int16_t& value) = 0;
  virtual int getTypes(KvNvObjTextArray& owners, KvNvObjTextArray& types) = 0;
  virtual int getNoSelect(int16_t& value) = 0;
  virtual int getBehind(int16_t& value) = 0;
  virtual int getOther(int16_t& value) = 0;
  virtual int getMembers(KvNvObjIdArray& out, bool skipErased) = 0;
  virtual int getKind(int& kind) = 0;
  virtual int isErased(bool& erased) = 0;
  virtual int addType(const char* owner, const char* type) = 0;
  virtual int removeType(const char* owner, const char* type) = 0;
  virtual int hasType(const char* owner, const char* type, bool& found) = 0;
  virtual int setHierarchy(int16_t value) = 0;
  virtual int setMembers(const KvNvObjIdArray& ids) = 0;
  virtual int exchangeMembers(const KvNvObjIdArray& add, const KvNvObjIdArray& remove) = 0;
  virtual int setReactors(const KvNvObjIdArray& ids) = 0;
  virtual int setForeignXdata(const char* application, const resbuf* values, int16_t mode) = 0;
  virtual int setManualEdit(int16_t value) = 0;
  virtual int setBehind(int16_t value) = 0;
  virtual KvDbObjectId objectId() { return m_id; }
  virtual int save() = 0;
  virtual int dissolve(bool removeBackReferences) = 0;
  virtual int erase(bool tellOtherObjects) = 0;
  virtual int check(KvDbObjectId entity, int16_t flags) = 0;
  virtual int clearGroup(bool eraseGroup) = 0;
  virtual int setNeedsUpdate(int16_t value) = 0;
  virtual int getNeedsUpdate(int16_t& value) = 0;

 protected:
  KvDbObjectId m_id;
};

class KvNvObjProxyObjectImpl;

// The handle every caller holds.
class KvNvObjObjectImpl : public KvNvObjObject {
 public:
  // A handle that resolves the entity's kind when first asked.
  explicit KvNvObjObjectImpl(KvDbObjectId id);
  // A handle whose resolution starts from the given chain: copied from its first 1001 entry,
  // or, with adopt, taken over (*chain is cleared).
  KvNvObjObjectImpl(KvDbObjectId id, resbuf** chain, bool adopt);
  // Empty: for the creation operations.
  KvNvObjObjectImpl();
  // A handle of a kind resolved already, taken over (null: resolved when first asked).
  KvNvObjObjectImpl(KvDbObjectId id, std::unique_ptr<KvNvObjObject> kind);
  // Known to carry no object: no resolution at all.
  static KvNvObjObjectImpl* noObject(KvDbObjectId id);
  ~KvNvObjObjectImpl() override;  // deleting the kind object saves its pending changes

  int getHierarchy(int16_t& value) override;
  int getReactors(KvNvObjIdArray& out) override;
  int getManualEdit(int16_t& value) override;
  int getTypes(KvNvObjTextArray& owners, KvNvObjTextArray& types) override;
  int getNoSelect(int16_t& value) override;
  int getBehind(int16_t& value) override;
  int getOther(int16_t& value) override;
  int getMembers(KvNvObjIdArray& out, bool skipErased) override;
  int getKind(int& kind) override;
  int isErased(bool& erased) override;
  int addType(const char* owner, const char* type) override;
  int removeType(const char* owner, const char* type) override;
  int hasType(const char* owner, const char* type, bool& found) override;
  int setHierarchy(int16_t value) override;
  int setMembers(const KvNvObjIdArray& ids) override;
  int exchangeMembers(const KvNvObjIdArray& add, const KvNvObjIdArray& remove) override;
  int setReactors(const KvNvObjIdArray& ids) override;
  int setForeignXdata(const char* application, const resbuf* values, int16_t mode) override;
  int setManualEdit(int16_t value) override;
  int setBehind(int16_t value) override;
  KvDbObjectId objectId() override;
  int save() override;
  int dissolve(bool removeBackReferences) override;
  int erase(bool tellOtherObjects) override;
  int check(KvDbObjectId entity, int16_t flags) override;
  int clearGroup(bool eraseGroup) override;
  int setNeedsUpdate(int16_t value) override;
  int getNeedsUpdate(int16_t& value) override;

  // Rewrites the member list when reading it found repeated members (complex objects only,
  // else 270).
  virtual int compactMembers();
  // Makes the entity a simple object; 0, 160 when a type tag cannot be built (an owner not
  // beginning with "MV" among them), 260 when it could not be made with that entity (also when
  // the entity already is an object: simple, carrier or extension entity), 40. A refusal
  // writes nothing.
  int createSimpleObject(KvDbObjectId entity, const KvNvObjTextArray& owners, const KvNvObjTextArray& types,
                         const KvNvObjIdArray& reactors, const char* foreignApp, const resbuf* foreignValues,
                         int16_t noSelect, int16_t other);
  // Makes a complex object of the members on a new carrier; 0, 160 (as above, nothing made),
  // 260, 40.
  int createComplexObject(const KvNvObjIdArray& members, const KvNvObjTextArray& owners,
                          const KvNvObjTextArray& types, const KvNvObjIdArray& reactors, const char* foreignApp,
                          const resbuf* foreignValues, int16_t hierarchy, int16_t noSelect, int16_t other);
  // The ids of the extension chain, with or without the object's own id (complex only, else 270).
  int getExtensionIds(KvNvObjIdArray& out, bool extensionsOnly);
  // Forgets the changes not saved yet, so that deleting the handle leaves the drawing as it is.
  void discardChanges();

 private:
  friend class KvNvObjProxyObjectImpl;
  // The kind object, resolving first; null with 180.
  KvNvObjObject* kind(int& status);
  std::unique_ptr<KvNvObjObject> m_kind;
  std::unique_ptr<KvNvObjProxyObjectImpl> m_proxyHolder;
};

// The array of objects the manager answers.
class KvNvObjObjectArray {
 public:
  virtual ~KvNvObjObjectArray() = default;
  virtual int appendIds(KvNvObjIdArray& out) = 0;
  virtual void sortByHierarchy(bool ascending) = 0;
  virtual int length() = 0;
  virtual KvNvObjObject* at(int index) = 0;
};

class KvNvObjObjectArrayImpl : public KvNvObjObjectArray {
 public:
  ~KvNvObjObjectArrayImpl() override;
  int appendIds(KvNvObjIdArray& out) override;
  void sortByHierarchy(bool ascending) override;
  int length() override { return static_cast<int>(m_entries.size()); }
  KvNvObjObject* at(int index) override;

  bool remove(KvNvObjObject* object);
  void appendId(KvDbObjectId id);
  void addIds(const KvNvObjIdArray& ids);
  // A handle of the id resolving from a copy of the chain.
  void appendWithChain(KvDbObjectId id, const resbuf* chain);
  void appendObject(KvNvObjObject* object);
  void deleteAll();

 private:
  struct Entry {
    KvDbObjectId id;
    KvNvObjObject* object;
  };
  std::vector<Entry> m_entries;
};
