// The drawing database: objects with ids and handles, symbol tables, the named-object
// dictionary, header variables, the current UCS, and database reactors.
//
// Handles are given from the handle seed ($HANDSEED), which only grows. A file reader creates
// an empty database (KvDbDatabase(false)), defers the handles of objects that come without one
// (deferHandles), adds objects with their handles (addObjectWithHandle; ids of handles
// referenced before their object is read come from getIdForHandle(h, true) and are filled when
// the object arrives), registers the tables and the named-object dictionary, gives the waiting
// objects their handles once every handle of the file is known (assignDeferredHandles), and
// ends with completeDefaults(), which adds whatever a drawing must have and the file lacked.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_object.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/rx/host_names.h"

class KvDbDatabase;
class KvDbSpatialIndex;
class KvDbUndoController;

// A user coordinate system: origin, unit axes (z = x cross y) and the named UCS record it is
// (null when unnamed).
struct KvDbUcsState {
  KvGePoint3d origin;
  KvGeVector3d xAxis{1, 0, 0};
  KvGeVector3d yAxis{0, 1, 0};
  KvDbObjectId name;
};

// Notifications of a database. Handlers must not throw (exceptions are caught and dropped).
class KvDbDatabaseReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDatabaseReactor);
  virtual void objectAppended(const KvDbDatabase*, const KvDbObject*) {}
  virtual void objectUnAppended(const KvDbDatabase*, const KvDbObject*) {}
  virtual void objectReAppended(const KvDbDatabase*, const KvDbObject*) {}
  virtual void objectOpenedForModify(const KvDbDatabase*, const KvDbObject*) {}
  virtual void objectModified(const KvDbDatabase*, const KvDbObject*) {}
  // erased is false for an unerase.
  virtual void objectErased(const KvDbDatabase*, const KvDbObject*, bool /*erased*/) {}
  virtual void headerSysVarWillChange(const KvDbDatabase*, const char* /*name*/) {}
  virtual void headerSysVarChanged(const KvDbDatabase*, const char* /*name*/, bool /*success*/) {}
  virtual void goodbye(const KvDbDatabase*) {}
};

// Internal record of one id: the object (null for a reserved handle), its handle, owner and
// state. Lives as long as its database, at an address that never changes (the records are
// kept in chunks of their database).
struct KvDbStub {
  static constexpr uint32_t kNoPos = UINT32_MAX;
  KvDbDatabase* db = nullptr;
  KvDbObject* obj = nullptr;
  KvDbHandle handle;
  KvDbObjectId owner;
  int readers = 0;
  // The place of the id in the drawing's entity walk (kNoPos when it is not there).
  uint32_t spacePos = kNoPos;
  // Where the id was put in its block's entity list or its owner's sub-entities: a hint that
  // is checked before it is used, so that a list that changed since only costs a search.
  uint32_t listPos = kNoPos;
  bool erased = false;
  bool writer = false;
  bool notifyModified = false;
  // Taken back by undo after it was added: erased, no longer resident, never opens again.
  bool unappended = false;
};
// One chunk of id records: `used` of `capacity` records in creation order. A large drawing's
// chunks fill huge pages (kvdbZeroedTake): its ids are looked up all over them.
struct KvDbStubChunk {
  explicit KvDbStubChunk(uint32_t capacity);
  ~KvDbStubChunk();
  KvDbStubChunk(const KvDbStubChunk&) = delete;
  KvDbStubChunk& operator=(const KvDbStubChunk&) = delete;
  KvDbStub* const stubs;
  const uint32_t capacity;
  uint32_t used = 0;
};

class KvDbDatabase : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDatabase);
  // With buildDefaultDrawing, the tables, default records, layout blocks and named-object
  // dictionary of a new drawing; without, an empty database for a file reader.
  explicit KvDbDatabase(bool buildDefaultDrawing = true);
  ~KvDbDatabase() override;
  KvDbDatabase(const KvDbDatabase&) = delete;
  KvDbDatabase& operator=(const KvDbDatabase&) = delete;

  // Adding objects. The object must not be in a database yet (eAlreadyInDb). The database owns
  // it afterwards; it stays open for write by the caller, who closes it (as with objects handed
  // to appendKvDbEntity, KvDbSymbolTable::add and KvDbDictionary::setAt).
  Kv::ErrorStatus addKvDbObject(KvDbObjectId& id, KvDbObject* obj, KvDbObjectId owner = KvDbObjectId::kNull);
  // With a given handle (file readers): eHandleInUse when another object has it, eNullHandle
  // for 0. The handle seed moves past it.
  Kv::ErrorStatus addObjectWithHandle(KvDbObjectId& id, KvDbObject* obj, KvDbHandle handle,
                                      KvDbObjectId owner = KvDbObjectId::kNull);
  // The id of a handle; with createIfMissing a reserved id is made for a handle no object has
  // yet (filled by a later addObjectWithHandle). Null when unknown (or 0).
  KvDbObjectId getIdForHandle(KvDbHandle handle, bool createIfMissing = false);
  Kv::ErrorStatus getKvDbObjectId(KvDbObjectId& id, bool createIfNotFound, const KvDbHandle& h) {
    id = getIdForHandle(h, createIfNotFound);
    return id.isNull() ? Kv::eInvalidInput : Kv::eOk;
  }
  // The next handle to be given; setting it lower than a handle in use is refused.
  KvDbHandle handseed() const { return m_handseed; }
  Kv::ErrorStatus setHandseed(KvDbHandle h);
  // File readers: from deferHandles on, objects added without a handle wait for theirs, so that
  // they never take a handle the file gives a later object; assignDeferredHandles gives them
  // handles from the seed (above every handle in use), in the order they were added, and ends
  // the wait. A waiting object has the null handle.
  void deferHandles() { m_deferHandles = true; }
  void assignDeferredHandles();

  // All ids in the order they were created (reserved and erased ones included).
  std::vector<KvDbObjectId> allObjectIds() const;
  // f(id) for the same ids without their copy; ids made meanwhile (by f) are not visited.
  template <class F>
  void forEachObjectId(F&& f) const {
    const size_t chunks = m_chunks.size();
    if (chunks == 0) return;
    const uint32_t lastUsed = m_chunks[chunks - 1]->used;
    for (size_t k = 0; k < chunks; ++k) {
      const KvDbStubChunk& c = *m_chunks[k];
      const uint32_t n = k + 1 == chunks ? lastUsed : c.used;
      for (uint32_t i = 0; i < n; ++i) f(KvDbObjectId(&c.stubs[i]));
    }
  }
  size_t numObjects() const { return m_stubCount; }

  // Tables and dictionaries.
  KvDbObjectId blockTableId() const { return m_tables[kBlock]; }
  KvDbObjectId layerTableId() const { return m_tables[kLayer]; }
  KvDbObjectId linetypeTableId() const { return m_tables[kLinetype]; }
  KvDbObjectId textStyleTableId() const { return m_tables[kStyle]; }
  KvDbObjectId regAppTableId() const { return m_tables[kRegApp]; }
  KvDbObjectId UCSTableId() const { return m_tables[kUcs]; }
  KvDbObjectId viewTableId() const { return m_tables[kView]; }
  KvDbObjectId viewportTableId() const { return m_tables[kVport]; }
  KvDbObjectId dimStyleTableId() const { return m_tables[kDimStyle]; }
  // By DXF table name ("LAYER", "LTYPE", "STYLE", "BLOCK_RECORD" or "BLOCK", "APPID", "UCS",
  // "VIEW", "VPORT", "DIMSTYLE"), case-insensitive; null when unknown.
  KvDbObjectId tableIdByName(const char* name) const;
  // All table ids in the file order (VPORT, LTYPE, LAYER, STYLE, VIEW, UCS, APPID, DIMSTYLE,
  // BLOCK_RECORD); null entries for missing tables.
  std::vector<KvDbObjectId> tableIds() const;
  template <class T>
  Kv::ErrorStatus getSymbolTable(T*& table, KvDb::OpenMode mode) const {
    return kvdbOpenObject(table, tableIdFor(T::desc()), mode);
  }
  KvDbObjectId namedObjectsDictionaryId() const { return m_nod; }
  KvDbObjectId groupDictionaryId() const;   // "KORV_GROUP"
  KvDbObjectId layoutDictionaryId() const;  // "KORV_LAYOUT"
  // Registers a table or the named-object dictionary read from a file.
  Kv::ErrorStatus setTableId(KvDbObjectId id);
  Kv::ErrorStatus setNamedObjectsDictionaryId(KvDbObjectId id);
  // Adds missing tables, default records, layout blocks and dictionaries.
  Kv::ErrorStatus completeDefaults();

  KvDbObjectId modelSpaceId() const;
  KvDbObjectId paperSpaceId() const;
  // The layout block that receives new entities (model space unless $TILEMODE is 0 and
  // $CVPORT is 1).
  KvDbObjectId currentSpaceId() const;
  KvDbObjectId layerZero() const;
  KvDbObjectId continuousLinetype() const;
  KvDbObjectId byLayerLinetype() const;
  KvDbObjectId byBlockLinetype() const;
  KvDbObjectId textStyleStandard() const;
  // Current layer, text style, dimension style (from $CLAYER, $TEXTSTYLE, $DIMSTYLE when set).
  KvDbObjectId clayer() const;
  Kv::ErrorStatus setClayer(KvDbObjectId layerId);
  // The purge test of layer records: keeps of the ids those nothing holds on to (no entity of
  // the database that is not erased lies on them, and they are not layer "0", "DEFPOINTS", the
  // current layer or dependent on an external reference). Ids that are no layer record of this
  // database go too.
  void purgeLayers(std::vector<KvDbObjectId>& ids) const;
  KvDbObjectId textstyle() const;
  Kv::ErrorStatus setTextstyle(KvDbObjectId styleId);
  // Current text height ($TEXTSIZE); a new height must be above zero.
  double textsize() const;
  Kv::ErrorStatus setTextsize(double height);
  KvDbObjectId dimstyle() const;
  Kv::ErrorStatus setDimstyle(KvDbObjectId styleId);
  // Makes a dimension style's variables the drawing's current dimension variables ($DIMSCALE,
  // $DIMASZ, $DIMTXT), as the host does when a style becomes current.
  Kv::ErrorStatus setDimstyleData(KvDbObjectId styleId);

  // Header variables: "$NAME" -> groups (a copy is kept; names compared without regard to
  // case; insertion order kept for writers). headerVar answers the kept chain (borrowed) or
  // null.
  const resbuf* headerVar(const char* name) const;
  Kv::ErrorStatus setHeaderVar(const char* name, const resbuf* value);
  bool removeHeaderVar(const char* name);
  std::vector<std::string> headerVarNames() const;
  // Typed reads with a default.
  int headerInt(const char* name, int def) const;
  double headerReal(const char* name, double def) const;
  std::string headerText(const char* name, const char* def) const;

  // The current UCS of each space (the world system by default), kept in the header variables
  // $UCSNAME, $UCSORG, $UCSXDIR, $UCSYDIR (model space) and $PUCSNAME, $PUCSORG, $PUCSXDIR,
  // $PUCSYDIR (paper space); a name that names no UCS record counts as unnamed.
  KvDbUcsState spaceUcs(bool paperSpace) const;
  // Axes must be non-zero and perpendicular (they are normalised), a name must be a record of
  // this drawing's UCS table; else eInvalidInput. With remember, the UCS it replaces joins the
  // space's history (the last 10 are kept, for the drawing's session only).
  Kv::ErrorStatus setSpaceUcs(bool paperSpace, const KvDbUcsState& ucs, bool remember = false);
  // The check of setSpaceUcs: eOk, eInvalidInput or eWrongObjectType.
  Kv::ErrorStatus checkUcs(const KvDbUcsState& ucs) const;
  // The space's previous UCS (a named UCS deleted meanwhile comes back unnamed); false when the
  // history is empty.
  bool previousUcs(bool paperSpace, KvDbUcsState& out) const;
  // Makes the space's previous UCS current again and forgets it; eNotApplicable when the history
  // is empty.
  Kv::ErrorStatus restorePreviousUcs(bool paperSpace);
  // Paper space is the current space: $TILEMODE 0 and $CVPORT 1.
  bool paperSpaceIsCurrent() const;
  // The current space's UCS: origin and unit x/y axes; z = x cross y.
  KvGePoint3d ucsOrigin() const { return spaceUcs(paperSpaceIsCurrent()).origin; }
  KvGeVector3d ucsXDir() const { return spaceUcs(paperSpaceIsCurrent()).xAxis; }
  KvGeVector3d ucsYDir() const { return spaceUcs(paperSpaceIsCurrent()).yAxis; }
  // Sets the current space's UCS, unnamed, without history (see setSpaceUcs).
  Kv::ErrorStatus setUcs(const KvGePoint3d& origin, const KvGeVector3d& xDir, const KvGeVector3d& yDir);
  // UCS to world.
  KvGeMatrix3d ucsMatrix() const;

  // Drawing units: $MEASUREMENT, 0 imperial (the default), 1 metric.
  int measurement() const { return headerInt("$MEASUREMENT", 0); }
  Kv::ErrorStatus setMeasurement(int value);

  // The modification flag (DBMOD): bit 1 set by any change.
  int dbmod() const { return m_dbmod; }
  void setDbmod(int v) { m_dbmod = v; }

  // Reactors (not owned).
  void addReactor(KvDbDatabaseReactor* r);
  void removeReactor(KvDbDatabaseReactor* r);

  // The undo controller with the drawing's journal (kvdb_undo.h). The host gives one to the
  // database of every document (startUndo, which answers the existing one when called again);
  // other databases keep no journal and answer null.
  KvDbUndoController* undoController() const { return m_undo.get(); }
  KvDbUndoController* startUndo();
  // True while an undo takes changes back.
  bool isUndoing() const;
  // Undo recording: while it is off the journal notes no change (the steps themselves go on).
  void disableUndoRecording(bool disable) { m_undoRecordingOff = disable; }
  bool undoRecording() const { return !m_undoRecordingOff; }

  // Dimension associativity ($DIMASSOC, 0 to 2) and text mirroring ($MIRRTEXT); eInvalidInput
  // for a value out of range.
  // Filled solids, traces and wide polylines ($FILLMODE, on by default).
  bool fillmode() const { return headerInt("$FILLMODE", 1) != 0; }
  Kv::ErrorStatus setFillmode(bool on);
  int dimAssoc() const { return headerInt("$DIMASSOC", 2); }
  Kv::ErrorStatus setDimAssoc(int value);
  bool mirrtext() const { return headerInt("$MIRRTEXT", 0) != 0; }
  Kv::ErrorStatus setMirrtext(bool on);

  // The drawing's entity walk: entities of the layout blocks in the order they were appended,
  // each followed by its sub-entities. Erased entities are skipped. The first entity, the
  // next after an entity (null at the end), the last main entity.
  KvDbObjectId firstEntity() const;
  // layout: the layout block that holds after, when the caller knows it (not asked again).
  KvDbObjectId nextEntity(KvDbObjectId after, KvDbObjectId layout = KvDbObjectId()) const;
  KvDbObjectId lastEntity() const;

  // Copies objects of this database with what they own under a new owner, translating their
  // references through the mapping (kvdb_clone.h).
  Kv::ErrorStatus deepCloneObjects(const KvDbObjectIdArray& ids, KvDbObjectId owner, KvDbIdMapping& idMap,
                                   KvDb::DuplicateRecordCloning drc = KvDb::kDrcIgnore);
  // The same for a host command, which names its operation (kvdb_clone.h).
  Kv::ErrorStatus deepCloneObjects(const KvDbObjectIdArray& ids, KvDbObjectId owner, KvDbIdMapping& idMap,
                                   KvDb::DeepCloneType context, KvDb::DuplicateRecordCloning drc = KvDb::kDrcIgnore);
  // Copies objects of this database into the database of owner (kvdb_clone.h).
  Kv::ErrorStatus wblockCloneObjects(const KvDbObjectIdArray& ids, KvDbObjectId owner, KvDbIdMapping& idMap,
                                     KvDb::DuplicateRecordCloning drc = KvDb::kDrcIgnore, bool primary = true);
  // The same for a host command, which names its operation (kvdb_clone.h).
  Kv::ErrorStatus wblockCloneObjects(const KvDbObjectIdArray& ids, KvDbObjectId owner, KvDbIdMapping& idMap,
                                     KvDb::DeepCloneType context, KvDb::DuplicateRecordCloning drc = KvDb::kDrcIgnore,
                                     bool primary = true);
  // Writes the objects (entities of this drawing) into a new drawing (kvdb_clone.h); out
  // receives it, the caller's afterwards.
  Kv::ErrorStatus wblock(KvDbDatabase*& out, const KvDbObjectIdArray& ids, const KvGePoint3d& basePoint,
                         KvDb::DuplicateRecordCloning drc = KvDb::kDrcIgnore);
  // The write-outs of the host's WBLOCK (kvdb_clone.h): of entities, of a block (its base
  // point the new drawing's insertion base) and of the whole drawing. They tell the editor
  // everything up to the end of the clone: the caller writes the file and then ends the
  // write-out (KvDbDeepCloneNotifier::endWblock or abortWblock through kvdbEndWblock).
  Kv::ErrorStatus wblockObjects(KvDbDatabase*& out, const KvDbObjectIdArray& ids, const KvGePoint3d& basePoint);
  Kv::ErrorStatus wblockBlock(KvDbDatabase*& out, KvDbObjectId blockId);
  Kv::ErrorStatus wblockWhole(KvDbDatabase*& out);
  // Copies the model space of from into owner, a block of this drawing named blockName (the
  // block form) or, with blockName null, a space whose copies the transform then places
  // (kvdb_clone.h); a copy whose kind cannot be transformed is erased again, its pair kept, so
  // that the caller can name it. The mapping receives the pairs.
  Kv::ErrorStatus insertDrawing(KvDbDatabase* from, KvDbObjectId owner, const char* blockName, const KvGeMatrix3d& xform,
                                KvDbIdMapping& idMap);
  // Saves the drawing in the host's own format (kvdb_save_format.h).
  Kv::ErrorStatus saveAs(const char* fileName);

  // Entity-list construction state of kvdbEntMake (complex entities and block definitions
  // being made); cleared when a list sequence ends or fails.
  struct MakeState;
  MakeState& makeState();

  // Internal bookkeeping used by objects.
  KvDbObjectId tableIdFor(const KvRxClass* tableClass) const;
  void notifyAppended(KvDbObject* obj);
  void notifyModified(KvDbObject* obj);
  void notifyErased(KvDbObject* obj, bool erased);
  void notifyUnAppended(KvDbObject* obj);
  void notifyReAppended(KvDbObject* obj);
  void notifyHeaderChange(const char* name, bool before);
  void noteSpaceEntity(KvDbObjectId id);
  Kv::ErrorStatus swapStubs(KvDbStub* a, KvDbStub* b);
  // A count that moves on with every change to the drawing's objects (an open for write, an
  // append, a modification, an erase, an undo): what is worked out from the objects and kept
  // for later holds while the count stands.
  uint64_t editStamp() const { return m_editStamp; }
  void noteEdit() { ++m_editStamp; }
  // The same for a change to one object (about to change, appended, modified, erased or
  // unerased, taken back or put back by undo): the spatial index measures it again when next
  // asked.
  void noteEdit(KvDbObject* changed);
  // The boxes of the entities of the layouts (kvdb_spatial_index.h), made when first asked for
  // and kept in step with the changes from then on.
  KvDbSpatialIndex& spatialIndex();
  // The extents of block definitions kept for the current edit stamp (kvdb_blocks.cpp).
  struct BlockExtentsCache;
  BlockExtentsCache& blockExtentsCache() const;
  // Permission for the entity-list layer to open entities on locked layers for write.
  bool lockedLayerOverride() const { return m_lockOverride; }
  void setLockedLayerOverride(bool v) { m_lockOverride = v; }
  static bool isLiveStub(const KvDbStub* s);
  // Room for count more objects in the index of handles, made at once rather than doubling
  // its way there (a drawing inserted as a block).
  void reserveObjects(size_t count);

 private:
  // The tables by the index of their kind in kKvDbSymbolTableKinds.
  enum TableKind { kBlock, kLayer, kLinetype, kStyle, kRegApp, kUcs, kView, kVport, kDimStyle, kTableCount };
  KvDbStub* newStub(KvDbHandle h);
  // The seed, moved past handles in use (a seed that wrapped around starts again at 1).
  KvDbHandle freeHandle();
  Kv::ErrorStatus bind(KvDbObjectId& id, KvDbObject* obj, KvDbStub* stub, KvDbObjectId owner);
  void buildDefaults();

  // Handle -> record: open addressing on the handle's bits (handle 0 is never stored).
  class HandleIndex {
   public:
    HandleIndex() = default;
    ~HandleIndex();
    HandleIndex(const HandleIndex&) = delete;
    HandleIndex& operator=(const HandleIndex&) = delete;
    KvDbStub* find(uint64_t handle) const;
    void set(uint64_t handle, KvDbStub* stub);
    // Room for count more handles without growing.
    void reserve(size_t count);

   private:
    void grow(size_t size);
    struct Slot {
      uint64_t handle;
      KvDbStub* stub;
    };
    Slot* m_slots = nullptr;  // m_size of them (a power of two), from kvdbZeroedTake
    size_t m_size = 0;
    size_t m_used = 0;
  };
  // The records of the ids in creation order, in chunks that never move; every chunk of a
  // live database is known process-wide (isLiveStub).
  std::vector<std::unique_ptr<KvDbStubChunk>> m_chunks;
  size_t m_stubCount = 0;
  HandleIndex m_byHandle;
  KvDbHandle m_handseed{1};
  bool m_deferHandles = false;
  KvDbObjectId m_tables[kTableCount];
  KvDbObjectId m_nod;
  std::vector<std::pair<std::string, KvRbChain>> m_header;  // in the order they came, for writers
  // Where each header variable is in m_header: a look-up of a drawing of a full header costs
  // what it costs in a new one.
  std::unordered_map<std::string, size_t, KvHostNameHash, KvHostNameEqual> m_headerAt;
  std::vector<KvDbUcsState> m_ucsHistory[2];  // model space, paper space; newest last
  int m_dbmod = 0;
  std::vector<KvDbDatabaseReactor*> m_reactors;
  std::vector<KvDbObjectId> m_spaceOrder;
  std::unique_ptr<MakeState> m_make;
  bool m_lockOverride = false;
  std::unique_ptr<KvDbUndoController> m_undo;
  bool m_undoRecordingOff = false;
  uint64_t m_editStamp = 1;
  mutable std::unique_ptr<BlockExtentsCache> m_blockExtents;
  std::unique_ptr<KvDbSpatialIndex> m_spatial;
  friend class KvDbSpatialIndex;  // walks m_spaceOrder
};

// A new object for a DXF type name: the host's kinds (POLYLINE, VERTEX and DIMENSION pick
// their class from group 70 of the given data, which may be null), module classes by their
// registered DXF name, anything else a KvDbGenericEntity (isEntity) or KvDbGenericObject
// keeping its groups. Null only for an empty name.
KvDbObject* kvdbNewObjectForDxf(const char* dxfName, const resbuf* data, bool isEntity);
// True for the entity type names the host models in detail.
bool kvdbIsKnownEntityType(const char* dxfName);
