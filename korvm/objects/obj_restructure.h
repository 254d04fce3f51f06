// Restructuring of the assembly structure: when the assembly module moves entities between its
// folders, the objects that have members among them are asked ("2DSR1") whether they follow;
// each answer is an item of the restructure processor, applied when the assembly module applies
// the restructure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/db/resbuf.h"
#include "korvane/rx/kvrx.h"
#include "kvme/kn2d_struct_service.h"

// What the default "2DSR1" callback makes of one object: its members with whether they are
// moved and where they lie, where the object lies, and whether it follows the move.
class KvNvObjDef2DSRestructItem : public KvRxObject {
 public:
  struct Member {
    uint8_t selected = 0;  // 0x01: the member is among the moved entities
    KvDbObjectId id;
    uint16_t ref = 0;
    KvKn2dPath path;
  };
  enum : int16_t { kObjectSelected = 0x01 };

  std::vector<Member> members;
  int16_t flags = 0;
  KvDbObjectId objectId;
  uint16_t ref = 0;
  KvKn2dPath path;
  KvKn2dPath target;
  std::string typeName;
  std::string action;
  uint8_t toDo = 0;

  // With to-do set the object follows into the target.
  virtual void apply(KvKn2dStructOperation* op);
  // Told at the end and at the abort of the restructure.
  virtual void ended(KvKn2dStructOperation* op) { (void)op; }
  virtual void aborted(KvKn2dStructOperation* op) { (void)op; }
};

// Collects the items of the objects of one restructure (the current structure operation).
class KvNvObj2DSRestructProcessor : public KvRxObject {
 public:
  KvNvObj2DSRestructProcessor();
  ~KvNvObj2DSRestructProcessor() override;
  KvNvObj2DSRestructProcessor(const KvNvObj2DSRestructProcessor&) = delete;
  KvNvObj2DSRestructProcessor& operator=(const KvNvObj2DSRestructProcessor&) = delete;

  // Takes the item over while an operation is current and the item is new; false otherwise
  // (the item stays the caller's).
  virtual bool addItem(KvNvObjDef2DSRestructItem* item);
  // Notes the object and adds its members to the processor's set; false when its members
  // cannot be read.
  virtual bool handleObject(KvDbObjectId objectId);
  virtual int addEntity(KvDbObjectId entityId);
  // Whether the object was handled; with deep also when one of its members is in the set.
  virtual bool isHandled(KvDbObjectId objectId, bool deep);
  virtual bool containsEntity(KvDbObjectId entityId);

  // Starts an operation (the processor reset first), and resets it: items deleted, arrays
  // emptied, the set freed, no current operation.
  void begin(KvKn2dStructOperation* op);
  void reset();
  KvKn2dStructOperation* current() const { return m_current; }
  const std::vector<std::unique_ptr<KvNvObjDef2DSRestructItem>>& items() const { return m_items; }

 private:
  std::vector<std::unique_ptr<KvNvObjDef2DSRestructItem>> m_items;
  KvKn2dStructOperation* m_current = nullptr;
  std::vector<KvDbObjectId> m_handled;
  kds_name m_set = {0, 0};
};
