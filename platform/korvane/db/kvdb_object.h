// Database objects: statuses, open modes, handles, object ids and the object base class.
//
// Every object of a drawing lives in its KvDbDatabase and is reached through its KvDbObjectId.
// Objects are opened (kvdbOpenKvDbObject / kvdbOpenObject) for read or write and closed with
// close(); the database owns them, close never deletes a database-resident object. An object
// that was never added to a database is the creator's: close() answers eNotInDatabase and the
// creator deletes it.
//
// Open rules: any number of readers, or one writer; a write open while readers or a writer
// exist answers eWasOpenForRead / eWasOpenForWrite; erased objects open only with openErased
// (else eWasErased, 80); entities on a locked layer refuse write opens (eOnLockedLayer, 87)
// unless opened with the database's unlocked-layer permission (internal). The database
// notifies its reactors of appends, modifications (on closing a write open) and erase/unerase.
//
// Data of the host's own kinds is kept as ordered DXF groups (KvDbField) described by a table
// per kind; the typed accessors of the classes read and write those groups. One reader and one
// writer per kind: dxfInFields/dxfOutFields over a KvDbDxfFiler serve entity lists and files.
#pragma once

#include <bit>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "korvane/db/kvdb_field_values.h"
#include "korvane/db/kvgi_drawable.h"
#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"
#include "korvane/kv/kv_status.h"
#include "korvane/rx/kvrx_object.h"

class KvDbDatabase;
class KvDbObject;
class KvDbDxfFiler;
class KvDbDwgFiler;
struct KvDbStub;

namespace KvDb {
enum OpenMode { kForRead = 0, kForWrite = 1, kForNotify = 2 };
enum Visibility { kVisible = 0, kInvisible = 1 };
enum FilerType {
  kFileFiler = 0,      // drawing files
  kCopyFiler = 1,      // copies, clones, swaps
  kUndoFiler = 2,
  kBagFiler = 3,       // entity lists (kvdbEntGet/Mod/Make)
  kIdXlateFiler = 4,
  kPageFiler = 5,
  kDeepCloneFiler = 6,
  kIdFiler = 7,
  kPurgeFiler = 8,
  kWblockCloneFiler = 9,
};
// Values of the drawing-file versions the host knows (for decomposeForSave and filers).
enum DwgVersion { kDHL_1015 = 23, kDHL_1018 = 25, kDHL_CURRENT = 25, kDHL_MC0_0 = 0 };
enum MaintenanceReleaseVersion { kMReleaseCurrent = 2 };
}  // namespace KvDb

// A drawing's persistent handle: an unsigned 64-bit number, written as hexadecimal text in
// upper case without leading zeros ("1F"). Handle 0 is the null handle.
class KvDbHandle {
 public:
  KvDbHandle() = default;
  KvDbHandle(uint64_t v) : m_value(v) {}
  // From hexadecimal text; text that is not hexadecimal (or longer than 16 digits) gives 0.
  explicit KvDbHandle(const char* hex);
  bool isNull() const { return m_value == 0; }
  uint64_t value() const { return m_value; }
  // Writes the text into buf (at least 17 characters); answers buf.
  char* getIntoAsciiBuffer(char* buf) const;
  std::string text() const;
  static bool parse(const char* hex, uint64_t& out);
  KvDbHandle& operator++() { ++m_value; return *this; }
  bool operator==(const KvDbHandle& h) const { return m_value == h.m_value; }
  bool operator!=(const KvDbHandle& h) const { return m_value != h.m_value; }
  bool operator<(const KvDbHandle& h) const { return m_value < h.m_value; }

 private:
  uint64_t m_value = 0;
};

// The id of an object in its database: a pointer-sized value that stays valid as long as the
// database lives (also after the object is erased). kds_name word 0 is asOldId().
class KvDbObjectId {
 public:
  KvDbObjectId() = default;
  static const KvDbObjectId kNull;
  bool isNull() const { return m_stub == nullptr; }
  // True when the id names an object (or a reserved handle) of a live database.
  bool isValid() const;
  bool isErased() const;
  // True when the object of this id exists (not only a reserved handle).
  bool isResident() const;
  KvDbHandle handle() const;
  KvDbDatabase* database() const;
  // The id as the pointer-sized word of an entity name; 0 for the null id.
  int64_t asOldId() const { return reinterpret_cast<int64_t>(m_stub); }
  // An id from an entity-name word; a word that names no live object gives the null id.
  KvDbObjectId& setFromOldId(int64_t oldId);
  static KvDbObjectId fromOldId(int64_t oldId) { KvDbObjectId id; id.setFromOldId(oldId); return id; }
  bool operator==(const KvDbObjectId& o) const { return m_stub == o.m_stub; }
  bool operator!=(const KvDbObjectId& o) const { return m_stub != o.m_stub; }
  bool operator<(const KvDbObjectId& o) const;  // by handle, then address
  explicit operator bool() const { return m_stub != nullptr; }

  KvDbStub* stub() const { return m_stub; }
  explicit KvDbObjectId(KvDbStub* s) : m_stub(s) {}

 private:
  KvDbStub* m_stub = nullptr;
};

// One DXF group of an object's data: the code, and the value of the code's kind
// (kvutCodeKind): reals and points in real[], 16/32-bit integers in integer, 64-bit integers
// (codes 160-169) in the bits of real[0] (int64() and ofInt64, exact to the last digit), texts
// and handle texts in text, object references (Name-kind codes 330-369) in id, binary in bytes.
// Texts and bytes take a word each (kvdb_field_values.h): a group is 56 bytes.
struct KvDbField {
  int16_t code = 0;
  int32_t integer = 0;
  double real[3] = {0, 0, 0};
  KvDbFieldText text;
  KvDbObjectId id;
  KvDbFieldBytes bytes;

  KvDbField() = default;
  explicit KvDbField(int c) : code(static_cast<int16_t>(c)) {}
  static KvDbField ofReal(int c, double v) { KvDbField f(c); f.real[0] = v; return f; }
  static KvDbField ofPoint(int c, const KvGePoint3d& p) { KvDbField f(c); f.real[0] = p.x; f.real[1] = p.y; f.real[2] = p.z; return f; }
  static KvDbField ofInt(int c, int32_t v) { KvDbField f(c); f.integer = v; return f; }
  static KvDbField ofInt64(int c, int64_t v) { KvDbField f(c); f.setInt64(v); return f; }
  static KvDbField ofText(int c, const char* s) { KvDbField f(c); f.text = s ? s : ""; return f; }
  static KvDbField ofId(int c, KvDbObjectId id) { KvDbField f(c); f.id = id; return f; }
  int64_t int64() const { return std::bit_cast<int64_t>(real[0]); }
  void setInt64(int64_t v) { real[0] = std::bit_cast<double>(v); }
  KvGePoint3d point() const { return {real[0], real[1], real[2]}; }
  KvGeVector3d vector() const { return {real[0], real[1], real[2]}; }
  // A new result buffer of this group (object references become entity names); null when
  // memory runs out.
  resbuf* toResbuf() const;
  // Fills rb with this group without copying: its text or bytes point into the field, valid
  // while the field lives unchanged (filers that present groups they hold).
  void fill(resbuf* rb) const;
  // From a result buffer whose restype is a group code; false for a code without a value kind.
  bool fromResbuf(const resbuf* rb);
  bool operator==(const KvDbField& o) const;
};
static_assert(sizeof(KvDbField) <= 56, "a group is kept small: drawings hold millions");
typedef std::vector<KvDbField, KvDbGroupAllocator<KvDbField>> KvDbFieldList;

// Every object can draw itself (kvgi_drawable.h); the entities do (kvdb_entity.h).
class KvDbObject : public KvGiDrawable {
 public:
  KVRX_DECLARE_MEMBERS(KvDbObject);
  KvDbObject();
  ~KvDbObject() override;
  KvDbObject(const KvDbObject&) = delete;
  KvDbObject& operator=(const KvDbObject&) = delete;
  // A drawing's objects live in the blocks of its groups (regions the kernel may back with huge
  // pages): a large drawing's walks miss the translation buffer far less. An object made by
  // new (std::nothrow) comes from the heap, whose own delete frees it if its constructor throws.
  static void* operator new(size_t bytes) { return kvdbGroupBlockTake(bytes); }
  static void* operator new(size_t bytes, const std::nothrow_t& t) noexcept { return ::operator new(bytes, t); }
  static void operator delete(void* p, size_t bytes) noexcept { kvdbObjectBlockGive(p, bytes); }
  static void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

  // Identity.
  KvDbObjectId objectId() const;
  KvDbObjectId ownerId() const;
  Kv::ErrorStatus setOwnerId(KvDbObjectId owner);
  KvDbDatabase* database() const;
  KvDbHandle objectHandle() const;
  void getKvDbHandle(KvDbHandle& h) const { h = objectHandle(); }
  // The DXF name of the object's kind ("LINE", "DICTIONARY", ...).
  virtual const char* dxfName() const;

  // Open state.
  bool isReadEnabled() const;
  bool isWriteEnabled() const;
  bool isNotifyEnabled() const { return false; }
  bool isNewObject() const;
  bool isErased() const;
  Kv::ErrorStatus upgradeOpen();
  Kv::ErrorStatus downgradeOpen();
  // Ends this open; a write open tells the database's reactors that the object was modified.
  // A database-resident object is never deleted by close; one outside a database answers
  // eNotInDatabase.
  Kv::ErrorStatus close();
  // Checks used by setters: eOk, or eNotOpenForWrite / eNotOpenForRead. For objects outside a
  // database every access is allowed.
  Kv::ErrorStatus assertWriteEnabled() const;
  Kv::ErrorStatus assertReadEnabled() const;

  // Erase (true) or unerase (false); needs a write open. Entities erase their sub-entities
  // with them. eWasErased / eWasNotErased when nothing changes. subErase is asked first: a
  // status other than eOk refuses the change.
  Kv::ErrorStatus erase(bool doErase = true);
  // The class's part of an erase or unerase: erase calls it before the state changes; undo
  // calls it once a step it takes back has changed the object's erased state (the database's
  // isUndoing() is true then, and the object's state is already the new one). Classes that
  // override it call the base first. The base answers eOk.
  virtual Kv::ErrorStatus subErase(bool erasing);
  // Exchanges the identities (ids and handles) of this object and the other (write open here;
  // the other must not be open): each object takes the other's id, handle and owner. Extended
  // data and extension dictionaries move with the objects, unless swapXdata / swapExtDict ask
  // to exchange them as well (then they stay with the ids).
  Kv::ErrorStatus swapIdWith(KvDbObjectId otherId, bool swapXdata = false, bool swapExtDict = false);

  // Extended data. xData answers a new chain (caller releases with kvutRelRb): the 1001 group
  // of each application followed by its groups, in the order they were set; with an
  // application name only that application's block (null when it has none). setXData takes
  // one or more blocks (a leading -3 is skipped): each block replaces that application's data
  // in place (new applications are appended), a block of the 1001 group alone removes it.
  // Refused, with nothing changed: unregistered applications (eRegappIdNotFound), a group that
  // is not an extended-data group or unbalanced 1002 braces (eInvalidXData), more than 16383
  // bytes of extended data on the object (eXdataSizeExceeded). Entity names (type 5006) in the
  // data are stored as 1005 handles.
  resbuf* xData(const char* appName = nullptr) const;
  Kv::ErrorStatus setXData(const resbuf* xdata);
  // The stored extended data, for filers (application names are 1001 groups).
  const KvDbFieldList& xDataFields() const { return m_xdata; }
  // Size of the extended data in bytes as counted against the limit.
  static size_t xDataSize(const KvDbFieldList& xdata);
  static constexpr size_t kMaxXDataSize = 16383;

  // Extension dictionary.
  KvDbObjectId extensionDictionary() const { return m_xdict; }
  // Creates the extension dictionary when there is none (needs a write open and a database).
  Kv::ErrorStatus createExtensionDictionary();
  // Releases an empty extension dictionary (erases it).
  Kv::ErrorStatus releaseExtensionDictionary();
  void setExtensionDictionaryId(KvDbObjectId id) { m_xdict = id; }
  // Persistent reactors (ids of objects told about changes; kept and filed only).
  const std::vector<KvDbObjectId>& persistentReactors() const { return m_reactors; }
  void addPersistentReactor(KvDbObjectId id);
  void removePersistentReactor(KvDbObjectId id);

  // Filing. dxfOutFields/dxfInFields of this class file the object-level groups (102 reactor
  // and extension-dictionary groups and 330 owner) and stop at the first subclass marker;
  // every subclass files its own groups after its 100 marker. dwgOut/dwgIn file the same data
  // through the binary filer. The host's kinds use their group tables (see kvdb_filer.h).
  virtual Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const;
  virtual Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer);
  virtual Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const;
  virtual Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer);
  // Whole-object filing: dxfOut writes 0 type (only for filers that ask for it), 5 handle and
  // the fields; for filers other than the entity-list filer the extended data follows as 1001
  // blocks. dxfIn reads the fields; a file reader sets the extended data it read with
  // setXData (or setXDataFields) afterwards.
  Kv::ErrorStatus dxfOut(KvDbDxfFiler* filer) const;
  Kv::ErrorStatus dxfIn(KvDbDxfFiler* filer);
  Kv::ErrorStatus dwgOut(KvDbDwgFiler* filer) const;
  Kv::ErrorStatus dwgIn(KvDbDwgFiler* filer);
  // Called before saving in an older format: an object may answer a replacement or erase
  // itself. The host's kinds answer eOk and no replacement.
  virtual Kv::ErrorStatus decomposeForSave(int version, KvDbObject*& replaceObj,
                                           KvDbObjectId& replaceId, bool& exchangeXData);

  // A copy of this object outside any database (same class, data, extended data; no id,
  // no owner, no extension dictionary); null when the class cannot be created.
  KvDbObject* cloneObject() const;
  // A change read from an entity list is checked on a copy before it is made. Kinds whose data
  // read from lists is their groups alone (groupsAreItsData) copy just the groups, and once the
  // copy passed, its groups move into this object (write open) instead of the list being read
  // again. copyOfGroups is null when the class cannot be created.
  virtual bool groupsAreItsData() const { return false; }
  KvDbObject* copyOfGroups() const;
  Kv::ErrorStatus takeGroupsOf(KvDbObject& checked);

  // Group data of the host's kinds (see the class comment): the fixed groups, and the
  // repeated groups kept in order (vertices, knots, boundary data, groups of kinds kept raw).
  const KvDbFieldList& fields() const { return m_fields; }
  const KvDbFieldList& tailFields() const { return m_tail; }
  // Counts as a change of the repeated groups: make the change before asking the object again.
  KvDbFieldList& tailFieldsForWrite() {
    ++m_tailChanges;
    ++m_groupChanges;
    return m_tail;
  }
  // Grows with every change of the repeated groups made from outside the kind's own setters
  // (tailFieldsForWrite, reading, taking checked groups): an index a kind keeps into them is
  // good while this stays as it was when the index was made.
  uint32_t tailChanges() const { return m_tailChanges; }
  // Grows with every change of the object's groups made through this class (setField,
  // removeField, fieldForWrite, fieldsForWrite, tailFieldsForWrite, reading, taking checked
  // groups) and with every write open and undo step that puts it back: what a kind works out
  // from its groups is good while this stays as it was when it was worked out.
  uint32_t groupChanges() const { return m_groupChanges; }
  KvDbFieldList& fieldsForWrite() {
    ++m_groupChanges;
    return m_fields;
  }
  // The nth group with the code in the kind's fixed data (nth counts from 0); null when absent.
  const KvDbField* field(int code, int nth = 0) const;
  KvDbField* fieldForWrite(int code, int nth = 0);
  // Sets (or adds, in table order) the fixed group; answers assertWriteEnabled's status.
  Kv::ErrorStatus setField(const KvDbField& f);
  Kv::ErrorStatus removeField(int code);
  double realField(int code, double def = 0.0) const;
  int32_t intField(int code, int32_t def = 0) const;
  const char* textField(int code, const char* def = "") const;
  KvGePoint3d pointField(int code, const KvGePoint3d& def = KvGePoint3d::kOrigin) const;
  KvDbObjectId idField(int code) const;
  // The first group that the kind's table requires and the object lacks (an object made through
  // its class whose setter refused its values), or 0. Such an object is not written to a file.
  int missingRequiredGroup() const;

  // The kind's table name (by default dxfName()); classes that share a DXF name pick theirs.
  virtual const char* schemaName() const { return dxfName(); }

  // Internal: the object's data may change from now until it is closed: it was opened for
  // write, or undo puts back its former state. The base counts a change of the groups; kinds
  // that others find by their data (symbol table records, by name) tell them as well.
  virtual void dataMayChange() { ++m_groupChanges; }

  // Internal: bound by the database when the object is added.
  KvDbStub* stub() const { return m_stub; }
  void bindStub(KvDbStub* s) { m_stub = s; }
  void setXDataFields(KvDbFieldList x) { m_xdata = std::move(x); }

 protected:
  // Filing helpers of the table-described kinds.
  Kv::ErrorStatus tableDxfOut(KvDbDxfFiler* filer) const;
  Kv::ErrorStatus tableDxfIn(KvDbDxfFiler* filer);
  // Called after fields were read, to check and complete them; eOk or a refusal.
  virtual Kv::ErrorStatus validateFields() { return Kv::eOk; }
  void noteModified() const;

  // A kind's own setters that change its groups directly count the change here.
  void noteGroupsChanged() { ++m_groupChanges; }

  KvDbFieldList m_fields;
  KvDbFieldList m_tail;
  uint32_t m_tailChanges = 0;
  uint32_t m_groupChanges = 0;

 private:
  friend class KvDbDatabase;
  friend class KvDbBlockTableRecord;
  KvDbStub* m_stub = nullptr;
  KvDbFieldList m_xdata;
  KvDbObjectId m_xdict;
  KvDbObjectId m_ownerWhenFree;
  std::vector<KvDbObjectId> m_reactors;
};

// The number of open requests (read or write, granted or not) since the process started: tests
// count the opens of a pass by the difference.
uint64_t kvdbOpenCount();
// Opening objects by id. openErased lets erased objects open. The object pointer is null on
// any failure. The class-checked form answers eWrongObjectType (and opens nothing) when the
// object is not of the class T.
Kv::ErrorStatus kvdbOpenKvDbObject(KvDbObject*& obj, KvDbObjectId id, KvDb::OpenMode mode,
                                   bool openErased = false);
template <class T>
Kv::ErrorStatus kvdbOpenObject(T*& obj, KvDbObjectId id, KvDb::OpenMode mode, bool openErased = false) {
  obj = nullptr;
  KvDbObject* o = nullptr;
  Kv::ErrorStatus es = kvdbOpenKvDbObject(o, id, mode, openErased);
  if (es != Kv::eOk) return es;
  obj = T::cast(o);
  if (!obj) { o->close(); return Kv::eWrongObjectType; }
  return Kv::eOk;
}

// Scoped open: closes on destruction.
template <class T>
class KvDbObjectPointer {
 public:
  KvDbObjectPointer(KvDbObjectId id, KvDb::OpenMode mode, bool openErased = false) {
    m_status = kvdbOpenObject(m_obj, id, mode, openErased);
  }
  ~KvDbObjectPointer() { if (m_obj) m_obj->close(); }
  KvDbObjectPointer(const KvDbObjectPointer&) = delete;
  KvDbObjectPointer& operator=(const KvDbObjectPointer&) = delete;
  Kv::ErrorStatus openStatus() const { return m_status; }
  T* operator->() const { return m_obj; }
  T* get() const { return m_obj; }
  explicit operator bool() const { return m_obj != nullptr; }

 private:
  T* m_obj = nullptr;
  Kv::ErrorStatus m_status = Kv::eNullObjectId;
};
