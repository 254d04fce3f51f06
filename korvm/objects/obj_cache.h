// The object cache of a drawing (KvNvObjData): a record per complex object of the drawing (its
// handle, types, owners and hierarchy), so that objects are found by type without reading the
// extended data of the whole drawing again. The cache stays in step with the drawing through a
// time stamp ("TIMESTAMP", the host's CDATE at the last synchronisation) kept in the drawing
// settings: when the drawing's stamp is no longer the cache's (an undo took the settings back),
// the records marked as changed are read again.
//
// Beside the records it carries the power commands' per-drawing state (the double-click point and
// the kept pick-first set), the autoload expressions already run in the drawing, and the
// drawing's assembly-application reactor.
//
// Every open document has its cache; currentObjData() is the active document's, null between
// documents. The object-system reactors make, reload, refresh and delete them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "korvane/db/kvdb_object.h"
#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"
#include "korvm/objects/obj_object.h"
#include "korvm/objects/obj_restructure.h"
#include "kvme/kn2d_struct_service.h"

class KvDbDatabase;
class KvNvObjVisitor;

// The drawing's reactor for the assembly module's events, added to the assemblies service when
// the drawing is read and removed with the cache: a restructure becomes the message "2DSR1" to
// the objects concerned, whose items it applies; changed views are put on their layers and
// their objects updated; copies of hide situations, component events and the reported structure
// entries go to the shaft-hide service, and reported components of screw connections get the
// connection type's name.
class KvNvObjKnAppReactor : public KvKnAppReactor {
 public:
  // The assemblies service of the host's service dictionary, or null.
  KvImService* service() override;
  void viewsChanged(const std::vector<KvDbObjectId>& views, const std::vector<std::vector<KvDbObjectId>>& components,
                    const std::vector<bool>& update) override;
  void objectsCloned(const KvDbIdMapping& mapping) override;
  void componentEvent(KvDbObjectId component) override;
  void componentEventValue(KvDbObjectId component, int value) override;
  void restructureStart(KvKn2dStructOperation* op) override;
  int restructureApply(KvKn2dStructOperation* op) override;
  void restructureEnd(KvKn2dStructOperation* op) override;
  void restructureAbort(KvKn2dStructOperation* op) override;
  void structureEntriesReported(KvKn2dEntryTable& table) override;
  KvNvObj2DSRestructProcessor& processor() { return m_processor; }

 private:
  KvNvObj2DSRestructProcessor m_processor;
};

class KvNvObjData {
 public:
  // Dirty bits of a record.
  enum : int16_t { kHierarchyChanged = 0x1, kTypesChanged = 0x2 };

  struct Record {
    std::string handle;  // the object's handle as hexadecimal text
    KvDbObjectId id;
    KvNvObjTextArray types;
    KvNvObjTextArray owners;  // the i-th owner belongs to the i-th type
    int16_t hierarchy = 0;
    int16_t dirty = 0;
  };
  typedef std::map<KvDbObjectId, std::unique_ptr<Record>> Records;

  // The cache of the drawing of that database (null: the current drawing's, whichever it is).
  explicit KvNvObjData(KvDbDatabase* database = nullptr);
  virtual ~KvNvObjData();
  KvNvObjData(const KvNvObjData&) = delete;
  KvNvObjData& operator=(const KvNvObjData&) = delete;

  // Enters a record for the object: its types and owners must not be empty and its hierarchy
  // must read. False (nothing entered) otherwise.
  bool addObject(KvNvObjObject* object);
  bool contains(KvDbObjectId id) const { return m_records.count(id) != 0; }
  // Reads the object's types and owners (lists) or its hierarchy again into its record and
  // marks the record; false when it has none or the read fails.
  bool updateObject(KvNvObjObject* object, bool lists);
  // The cached objects that match the owner and type patterns (wildcards; an index without one of
  // the two uses the other) and the hierarchy (KVNV_OBJ_ANY_HIERARCHY: any). Flags: 4 erased
  // objects too, 8 only objects in the current space. The result array is made on the first hit
  // into *result when that is null, else appended to. 0, or 40 when it cannot be made.
  int collect(KvNvObjObjectArray** result, const KvNvObjTextArray* ownerPatterns,
              const KvNvObjTextArray* typePatterns, int16_t hierarchy, int flags);
  // Runs the visitor over the records: visit for sound objects, visitInvalid for the others.
  void visitAll(KvNvObjVisitor& visitor);

  // The autoload expressions already run in this drawing.
  bool needsLoading(const char* expression) const;
  void markLoaded(const char* expression);

  // The kept pick-first set: replacing or releasing it frees the set kept before.
  void setPickFirst(const kds_name set);
  void releasePickFirst();
  bool hasPickFirst() const { return m_pickFirst[0] != 0 || m_pickFirst[1] != 0; }
  void pickFirst(kds_name out) const {
    out[0] = m_pickFirst[0];
    out[1] = m_pickFirst[1];
  }

  // The double-click point (world coordinates), from the double click to the next power edit.
  void setDoubleClickPoint(const KvGePoint3d& point) {
    m_doubleClick = true;
    m_doubleClickPoint = point;
  }
  bool hasDoubleClickPoint() const { return m_doubleClick; }
  // The point, clearing the flag; false when none is kept.
  bool takeDoubleClickPoint(KvGePoint3d& point);

  // Forgets the records and the loaded expressions and releases the kept pick-first set.
  void clear();
  // Reads the cache from the drawing (now the cache's): takes in the complex objects of the
  // marker points, erases the marker points and takes a new time stamp.
  void reload(KvDbDatabase* database);
  // Re-reads the marked records when the drawing's time stamp is no longer the cache's (by more
  // than 1e-8), then takes a new time stamp.
  void refresh();
  // Re-reads the types, owners and hierarchy of the records marked as changed (those that an
  // undo can take back), whatever the time stamp; the drawing is not written.
  void rereadChanged();

  double timeStamp() const { return m_timeStamp; }
  const Records& records() const { return m_records; }
  KvDbDatabase* database() const { return m_database; }
  KvNvObjKnAppReactor& appReactor() { return m_appReactor; }

 private:
  bool isLive(const Record& record) const;
  void absorbMarkerPoints();
  void takeTimeStamp();

  std::set<std::string> m_loaded;
  Records m_records;
  double m_timeStamp = 0;
  bool m_doubleClick = false;
  KvGePoint3d m_doubleClickPoint;
  int64_t m_pickFirst[2] = {0, 0};
  KvNvObjKnAppReactor m_appReactor;
  KvDbDatabase* m_database = nullptr;
};

// The active document's cache, or null.
KvNvObjData* currentObjData();
// The module-wide cell behind currentObjData, which the dispatcher keeps at the active
// document's cache.
KvNvObjData** currentObjDataCell();
