// Dispatch lists: one message carried to the objects and plain entities it concerns. A list is
// filled with the objects behind the message's entities; for each object it takes every
// registered type handler that answers the message, for each plain entity every class or filter
// handler that accepts it, orders them by priority, loads script-defined types on demand, calls
// each handler's reactor with a context and finally runs the default operation for the plain
// entities left. While it lives a list is found by its number, which script callbacks receive.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"
#include "korvm/objects/obj_object.h"

class KvNvObjHandler;
class KvNvObjObjectArray;
class ZO_Selection;

// Errors of the list runs beside the object model's codes.
enum : int {
  KVNV_OBJ_NO_CACHE = 90,
  KVNV_OBJ_STOPPED = 100,
  KVNV_OBJ_USER_BREAK = 290,
};

// A hierarchy or priority criterion that is not given.
constexpr int16_t KVNV_OBJ_DILI_ANY = 0x7FFF;
// The number that names no list.
constexpr int16_t KVNV_OBJ_NO_LIST = -32768;

// The operation code of a message name (case-insensitive); 128 for any other name.
int kvnvObjOperationCode(const char* message);
// The names of the set bits in the order ES, DS, DG, ER, EE, RS, RSE, SP, joined by commas.
std::string opMaskText(int mask);

class KvNvObjDispList {
 public:
  virtual int16_t getNumber() = 0;
  virtual int getFlags() = 0;
  // ORs the bits into the flags word (bit 0: a default operation closed the caller's save
  // level; also the result flag a script callback sets).
  virtual void setFlags(int bits) = 0;
  // Switches off the matching entries after the current one; the number switched off.
  virtual int skipEntries(int16_t hierarchy, int16_t priority, KvDbObjectId objectId, const char* type,
                          const char* owner, const resbuf* filter, int allFollowing) = 0;
  virtual int skipObject(KvDbObjectId objectId) = 0;
  virtual ~KvNvObjDispList() = default;
};

class KvNvObjDispListEntryImpl {
 public:
  KvNvObjDispListEntryImpl(KvNvObjHandler* handler, KvNvObjObject* object, bool owned)
      : m_owned(owned), m_handler(handler), m_object(object) {}
  virtual ~KvNvObjDispListEntryImpl();
  KvNvObjDispListEntryImpl(const KvNvObjDispListEntryImpl&) = delete;
  KvNvObjDispListEntryImpl& operator=(const KvNvObjDispListEntryImpl&) = delete;

  bool m_owned;
  bool m_enabled = true;
  KvNvObjHandler* m_handler;
  KvNvObjObject* m_object;
};

class KvNvObjDispListImpl : public KvNvObjDispList {
 public:
  // A list for one entity.
  KvNvObjDispListImpl(const char* name, KvDbObjectId entity, const KvGePoint3d& point, bool defaultOperation);
  // A list for many entities (copied).
  KvNvObjDispListImpl(const char* name, const KvNvObjIdArray& ids, const kds_name selectionSet, const char* text,
                      KvDbObjectId senderId, bool defaultOperation);
  ~KvNvObjDispListImpl() override;
  KvNvObjDispListImpl(const KvNvObjDispListImpl&) = delete;
  KvNvObjDispListImpl& operator=(const KvNvObjDispListImpl&) = delete;

  int16_t getNumber() override { return m_number; }
  int getFlags() override { return m_flags; }
  // The pick point in the user system (0,0,0 for a list made from a set).
  const KvGePoint3d& pickPoint() const { return m_point; }
  void setFlags(int bits) override { m_flags |= bits; }
  int skipEntries(int16_t hierarchy, int16_t priority, KvDbObjectId objectId, const char* type, const char* owner,
                  const resbuf* filter, int allFollowing) override;
  int skipObject(KvDbObjectId objectId) override;

  // False when no number was free: the list is not registered and must not run (40).
  bool hasNumber() const { return m_number != KVNV_OBJ_NO_LIST; }
  // A new list for the follow-up message of the same entities (the caller owns it).
  KvNvObjDispListImpl* derive(const char* name) const;
  // Fills the entries from the objects (sorted by hierarchy first) and the plain entities.
  int build(KvNvObjObjectArray* objects, bool rebuilt);
  // Runs the entries and the default operation; 0, 90, 100, 290.
  int run(void* argument, ZO_Selection* selection);
  // The plain entities' ids, ordered (made on first request).
  const std::set<KvDbObjectId>& entitySet();
  // Whether an entry after the current one matches, or (hierarchy any or 0) the id is still
  // among the plain entities.
  bool queryEntries(int16_t hierarchy, int16_t priority, KvDbObjectId objectId, const char* type, const char* owner,
                    const resbuf* filter);
  static KvNvObjDispListImpl* findList(int16_t number);

  const std::string& name() const { return m_name; }
  int operation() const { return m_operation; }
  const KvNvObjIdArray& plainEntities() const { return m_plain; }
  const std::vector<KvNvObjDispListEntryImpl*>& entries() const { return m_entries; }
  int currentIndex() const { return m_current; }

 private:
  bool matches(const KvNvObjDispListEntryImpl* entry, int16_t hierarchy, int16_t priority, KvDbObjectId objectId,
               const char* type, const char* owner, const resbuf* filter) const;
  void takeNumber();
  void clearEntries();
  int autoloadPass(bool& loaded);

  std::vector<KvNvObjDispListEntryImpl*> m_entries;
  std::string m_name;
  int m_operation = KVNV_OBJ_OP_NAMED;
  KvDbObjectId m_entity;
  KvGePoint3d m_point;
  KvNvObjIdArray m_plain;
  kds_name m_set = {0, 0};
  std::string m_text;
  KvDbObjectId m_senderId;
  bool m_default = false;
  int16_t m_number = KVNV_OBJ_NO_LIST;
  int m_current = -1;
  int m_flags = 0;
  std::unique_ptr<std::set<KvDbObjectId>> m_entitySet;
};

// The data of a GET_DEP_ENTS message: the callbacks fill the two arrays.
struct KvNvObjDepEntsData {
  std::string message;        // the message that asked for the dependents
  KvNvObjIdArray dependents;  // entities that depend on the message's entities
  KvNvObjIdArray expand;      // entities whose objects are asked in turn
};

// Test hooks: the list-number counter's next start (the counter is advanced before each use).
void kvnvObjDispListSetCounter(int16_t value);
// The number of live lists.
size_t kvnvObjDispListCount();
