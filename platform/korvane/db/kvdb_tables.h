// Symbol tables and their records: LAYER, LTYPE, STYLE, BLOCK (block table records), APPID,
// UCS, VIEW, VPORT, DIMSTYLE.
//
// A table owns its records, looked up by name without regard to case. Names must be valid
// symbol names (kvdbSNValid) and unique among the non-erased records of a table (except the
// VPORT records "*Active", one per tiled viewport; a lookup finds the first). Records keep
// their data as groups (2 name, 70 flags, and their kind's groups); erased records are skipped
// by lookups and by iterators that skip erased records.
//
// A look-up by name costs the same however many records the table holds: each table keeps an
// index of its records by name, made at its first look-up and kept in step with every record
// added or read, and with every record that may have been renamed (a record opened for write,
// or put back by undo, is looked at again before the next look-up).
//
// Default records of a new drawing: layer "0"; linetypes "ByBlock", "ByLayer", "Continuous";
// text style "Standard"; application "KORV"; dimension style "Standard"; viewport "*Active";
// blocks "*Model_Space" and "*Paper_Space".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_object.h"

class KvDbSymbolTableRecord;
class KvDbSymbolTableIterator;

class KvDbSymbolTable : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSymbolTable);
  KvDbSymbolTable();
  ~KvDbSymbolTable() override;
  // The table's DXF name ("LAYER", "BLOCK_RECORD" for the block table, ...).
  const char* dxfName() const override { return "TABLE"; }
  virtual const char* tableName() const = 0;

  // Lookup by name (case-insensitive); eKeyNotFound when absent (erased records only with
  // getErasedRecord).
  Kv::ErrorStatus getAt(const char* name, KvDbObjectId& id, bool getErasedRecord = false) const;
  template <class T>
  Kv::ErrorStatus getAt(const char* name, T*& rec, KvDb::OpenMode mode, bool openErased = false) const {
    rec = nullptr;
    KvDbObjectId id;
    Kv::ErrorStatus es = getAt(name, id, openErased);
    return es != Kv::eOk ? es : kvdbOpenObject(rec, id, mode, openErased);
  }
  bool has(const char* name) const;
  bool has(KvDbObjectId id) const;
  // Adds a record (not yet in a database; the table must be open for write): the name must be
  // valid (eInvalidSymbolTableName) and free (eDuplicateRecordName); a record of another
  // table's kind gives eWrongObjectType. Anonymous block names ("*U", "*X", "*D", "*T", "*E",
  // "*A") get the next free number ("*U12"). The table owns the record afterwards.
  Kv::ErrorStatus add(KvDbSymbolTableRecord* rec);
  Kv::ErrorStatus add(KvDbObjectId& id, KvDbSymbolTableRecord* rec);
  // Iterates the records in the order they were added.
  Kv::ErrorStatus newIterator(KvDbSymbolTableIterator*& it, bool atBeginning = true, bool skipErased = true) const;
  // All record ids in order (erased ones included).
  const std::vector<KvDbObjectId>& recordIds() const { return m_records; }

  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* f) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* f) override;

  // The place of a record among recordIds(), or -1 when it is not one of this table's.
  long indexOf(KvDbObjectId id) const;
  // Whether a record other than `self` that is not erased has the name (what renaming `self`
  // to the name would clash with).
  bool nameTakenByOther(const char* name, KvDbObjectId self) const;
  // The number after the prefix ("*U", "*D", ...) that a new anonymous block of the prefix
  // takes: one more than the largest number among the table's records of the prefix.
  long nextAnonymousNumber(const char* prefix) const;

  // Internal: the record may be renamed from now until it is closed (a write open, or undo
  // putting back its state): the index looks at its name again before each look-up.
  void recordMayBeRenamed(KvDbSymbolTableRecord* rec);
  // Internal: the ids of records exchanged their objects; the index is made again when next
  // asked.
  void forgetNameIndex();
  // Takes a record just added to the database with this table as its owner (a drawing file's
  // reader): it follows the others, unchecked, at no cost growing with the table.
  void adoptRecord(KvDbObjectId id);
  virtual bool acceptsRecord(const KvDbSymbolTableRecord* rec) const = 0;

 protected:
  std::vector<KvDbObjectId> m_records;

 private:
  struct NameIndex;
  // The index, made when missing and brought up to date.
  NameIndex& nameIndex() const;
  void appendRecord(KvDbObjectId id);
  mutable std::unique_ptr<NameIndex> m_index;
};

class KvDbSymbolTableIterator : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSymbolTableIterator);
  KvDbSymbolTableIterator(std::vector<KvDbObjectId> ids, bool skipErased);
  void start(bool atBeginning = true);
  bool done() const;
  void step(bool forward = true);
  Kv::ErrorStatus getRecordId(KvDbObjectId& id) const;
  template <class T>
  Kv::ErrorStatus getRecord(T*& rec, KvDb::OpenMode mode, bool openErased = false) const {
    rec = nullptr;
    KvDbObjectId id;
    Kv::ErrorStatus es = getRecordId(id);
    return es != Kv::eOk ? es : kvdbOpenObject(rec, id, mode, openErased);
  }
  Kv::ErrorStatus seek(KvDbObjectId id);

 private:
  KvDbObjectIterator m_it;
};

class KvDbSymbolTableRecord : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSymbolTableRecord);
  const char* dxfName() const override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* f) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* f) override;
  const char* getName() const;
  Kv::ErrorStatus getName(std::string& name) const { name = getName(); return Kv::eOk; }
  // Renames; refused for an invalid name or one another record of the table has.
  Kv::ErrorStatus setName(const char* name);
  virtual int16_t flags() const;  // group 70
  virtual Kv::ErrorStatus setFlags(int16_t f);
  // 70 bit 16 and a "|" in the name: the record comes from an external reference.
  bool isDependent() const;
  // The table this record belongs to, by its DXF name ("LAYER", "BLOCK_RECORD", ...).
  virtual const char* tableName() const = 0;
  // Internal: tells the table's name index that the name may change.
  void dataMayChange() override;

 protected:
  const char* schemaName() const override { return tableName(); }

 private:
  friend class KvDbSymbolTable;
  // Kept by the table that owns the record: the hash of the name the record is indexed under,
  // its place among the table's records (checked before it is trusted), whether it is in the
  // index and whether the index looks at its name again before each look-up.
  uint64_t m_indexedHash = 0;
  uint32_t m_tablePos = UINT32_MAX;
  bool m_indexed = false;
  bool m_watched = false;
};

// Template for the concrete tables.
#define KVDB_DECLARE_TABLE(TABLE, RECORD, NAME)                                  \
  class TABLE : public KvDbSymbolTable {                                         \
   public:                                                                       \
    KVRX_DECLARE_MEMBERS(TABLE);                                                 \
    const char* tableName() const override { return NAME; }                      \
    bool acceptsRecord(const KvDbSymbolTableRecord* rec) const override;        \
    Kv::ErrorStatus getAt(const char* name, RECORD*& rec, KvDb::OpenMode mode,   \
                          bool openErased = false) const {                       \
      return KvDbSymbolTable::getAt<RECORD>(name, rec, mode, openErased);        \
    }                                                                            \
    using KvDbSymbolTable::getAt;                                                \
  };

class KvDbLayerTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLayerTableRecord);
  KvDbLayerTableRecord();
  const char* tableName() const override { return "LAYER"; }
  // Flags 70: 1 frozen, 2 frozen in new viewports, 4 locked. Off: negative colour 62.
  bool isFrozen() const { return flags() & 1; }
  Kv::ErrorStatus setIsFrozen(bool v);
  bool isLocked() const { return flags() & 4; }
  Kv::ErrorStatus setIsLocked(bool v);
  bool isOff() const;
  Kv::ErrorStatus setIsOff(bool v);
  int16_t colorIndex() const;  // always positive
  Kv::ErrorStatus setColorIndex(int16_t c);
  // The layer's colour: its true colour (420) when it has one, else its index colour.
  KvCmColor color() const;
  const char* linetypeName() const;
  KvDbObjectId linetypeObjectId() const;
  Kv::ErrorStatus setLinetypeObjectId(KvDbObjectId id);
  int16_t lineWeight() const;
  Kv::ErrorStatus setLineWeight(int16_t lw);
  bool isPlottable() const;
};

class KvDbLinetypeTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLinetypeTableRecord);
  KvDbLinetypeTableRecord();
  const char* tableName() const override { return "LTYPE"; }
  const char* comments() const;  // 3
  Kv::ErrorStatus setComments(const char* c);
  double patternLength() const;  // 40
  int numDashes() const;         // 73
};

// A text style. 70 bit 1 shape file, bit 4 vertical; 71 text generation flags (2 backwards,
// 4 upside down). The font description of a system font (typeface, bold, italic, character
// set, pitch and family) is kept as extended data of the host's application "KORV" (1000
// typeface, 1071 flags: pitch and family in bits 0-7, character set in bits 8-15, italic
// 0x1000000, bold 0x2000000), so that it survives drawing files and other programs skip it.
class KvDbTextStyleTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbTextStyleTableRecord);
  KvDbTextStyleTableRecord();
  const char* tableName() const override { return "STYLE"; }
  double textSize() const;    // 40, 0 = not fixed
  Kv::ErrorStatus setTextSize(double s);
  double xScale() const;      // 41 width factor
  Kv::ErrorStatus setXScale(double s);
  double obliquingAngle() const;  // 50, radians
  Kv::ErrorStatus setObliquingAngle(double a);
  double priorSize() const;   // 42
  Kv::ErrorStatus setPriorSize(double s);
  const char* fileName() const;   // 3
  Kv::ErrorStatus setFileName(const char* f);
  const char* bigFontFileName() const;  // 4
  Kv::ErrorStatus setBigFontFileName(const char* f);
  bool isShapeFile() const { return flags() & 1; }
  Kv::ErrorStatus setIsShapeFile(bool v);
  bool isVertical() const { return flags() & 4; }
  Kv::ErrorStatus setIsVertical(bool v);
  uint8_t flagBits() const;  // 71
  Kv::ErrorStatus setFlagBits(uint8_t bits);
  // The font description; a style without one answers an empty typeface and zeros.
  Kv::ErrorStatus font(std::string& typeface, bool& bold, bool& italic, int& charset, int& pitchAndFamily) const;
  // An empty typeface removes the description.
  Kv::ErrorStatus setFont(const char* typeface, bool bold, bool italic, int charset, int pitchAndFamily);
};

class KvDbRegAppTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRegAppTableRecord);
  KvDbRegAppTableRecord();
  const char* tableName() const override { return "APPID"; }
};

// A named user coordinate system: origin 10, axes 11 and 12 (unit vectors).
class KvDbUCSTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbUCSTableRecord);
  KvDbUCSTableRecord();
  const char* tableName() const override { return "UCS"; }
  KvGePoint3d origin() const;   // 10
  KvGeVector3d xAxis() const;   // 11
  KvGeVector3d yAxis() const;   // 12
  Kv::ErrorStatus setOrigin(const KvGePoint3d& p);
  Kv::ErrorStatus setXAxis(const KvGeVector3d& v);
  Kv::ErrorStatus setYAxis(const KvGeVector3d& v);
};

class KvDbViewTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbViewTableRecord);
  KvDbViewTableRecord();
  const char* tableName() const override { return "VIEW"; }
  KvGePoint2d centerPoint() const;  // 10
  double height() const;            // 40
  double width() const;             // 41
  KvGeVector3d viewDirection() const;  // 11
  KvGePoint3d target() const;          // 12
};

// A viewport of tiled model space. The records named "*Active" are the host's tiled viewports
// (corners 10 and 11 as fractions of the drawing window); 65 is 1 when the viewport keeps a UCS
// of its own (origin 110, axes 111 and 112, the named UCS record 345), which becomes the current
// UCS whenever the viewport is made current.
class KvDbViewportTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbViewportTableRecord);
  KvDbViewportTableRecord();
  const char* tableName() const override { return "VPORT"; }
  KvGePoint2d lowerLeftCorner() const;   // 10
  KvGePoint2d upperRightCorner() const;  // 11
  Kv::ErrorStatus setLowerLeftCorner(const KvGePoint2d& p);
  Kv::ErrorStatus setUpperRightCorner(const KvGePoint2d& p);
  KvGePoint2d centerPoint() const;     // 12
  double height() const;               // 40
  double aspectRatio() const;          // 41
  KvGeVector3d viewDirection() const;  // 16
  KvGePoint3d target() const;          // 17
  double viewTwist() const;            // 51
  bool isUcsSavedWithViewport() const;  // 65
  Kv::ErrorStatus setUcsPerViewport(bool saved);
  // The viewport's UCS (the world system when it keeps none).
  Kv::ErrorStatus getUcs(KvGePoint3d& origin, KvGeVector3d& xAxis, KvGeVector3d& yAxis) const;
  // An unnamed UCS (the named record is dropped), or a named one (its record's values).
  Kv::ErrorStatus setUcs(const KvGePoint3d& origin, const KvGeVector3d& xAxis, const KvGeVector3d& yAxis);
  Kv::ErrorStatus setUcs(KvDbObjectId ucsId);
  KvDbObjectId ucsName() const;  // null when unnamed
};

class KvDbDimStyleTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDimStyleTableRecord);
  KvDbDimStyleTableRecord();
  const char* tableName() const override { return "DIMSTYLE"; }
  // Dimension variables are kept as their groups, in the order given; a variable the record
  // lacks answers the host's default. The Standard style of a new drawing carries every one.
  double dimscale() const;  // 40, 1
  double dimasz() const;    // 41, 2.5
  double dimexo() const;    // 42, 0.625
  double dimexe() const;    // 44, 1.25
  double dimtxt() const;    // 140, 2.5
  double dimgap() const;    // 147, 0.625
  double dimlfac() const;   // 144, 1
  int16_t dimdec() const;   // 271, 2
  int16_t dimtad() const;   // 77, 1
  int16_t dimtih() const;   // 73, 0
  int16_t dimtoh() const;   // 74, 0
  const char* dimpost() const;  // 3, ""
  // The text style (340); null when the record names none (the drawing's Standard then).
  KvDbObjectId dimtxsty() const;
  // Adds the groups of every variable above the record lacks, with the host's defaults and the
  // given text style (a record being made: no write open asked for).
  void addHostDefaults(KvDbObjectId textStyle);
};

// BLOCK table record: a block definition. Owns its BLOCK begin and ENDBLK entities and the
// entities of the block in order. 70 flags: 1 anonymous, 2 has attribute definitions,
// 4 external reference, 8 overlay, 16 dependent, 32 resolved, 64 referenced. The base point is
// group 10 of the block begin; an external reference's path is group 1 there.
class KvDbBlockBegin;
class KvDbBlockEnd;
class KvDbBlockTableRecordIterator;
class KvDbBlockTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockTableRecord);
  KvDbBlockTableRecord();
  const char* tableName() const override { return "BLOCK_RECORD"; }
  // The block's flags (kept here, filed by the block begin's 70 group in files).
  int16_t flags() const override { return m_blockFlags; }
  Kv::ErrorStatus setFlags(int16_t f) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* f) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* f) override;

  bool isLayout() const;       // model space or a paper space
  bool isModelSpace() const;
  bool isPaperSpace() const;   // "*Paper_Space", "*Paper_Space0", ...
  bool isAnonymous() const;
  bool isFromExternalReference() const;
  bool isFromOverlayReference() const;
  bool hasAttributeDefinitions() const;
  KvGePoint3d origin() const;
  Kv::ErrorStatus setOrigin(const KvGePoint3d& p);
  const char* pathName() const;  // external reference path, "" for other blocks
  Kv::ErrorStatus setPathName(const char* path);
  // The drawing attached as this external reference (the host keeps it loaded), or null.
  KvDbDatabase* xrefDatabase() const { return m_xrefDb; }
  // The host notes the drawing it loaded for the reference (null: none); kvdbOriginalXrefFullPathFor
  // then answers the block's path for that drawing.
  void setXrefDatabase(KvDbDatabase* db);
  const char* comments() const;
  KvDbObjectId blockBeginId() const { return m_begin; }
  KvDbObjectId blockEndId() const { return m_end; }
  Kv::ErrorStatus openBlockBegin(KvDbBlockBegin*& begin, KvDb::OpenMode mode) const;
  Kv::ErrorStatus openBlockEnd(KvDbBlockEnd*& end, KvDb::OpenMode mode) const;

  // Appends an entity (not yet in a database; this record must be database resident and
  // open for write). Model space and paper space entities join the drawing's entity walk.
  Kv::ErrorStatus appendKvDbEntity(KvDbEntity* ent);
  Kv::ErrorStatus appendKvDbEntity(KvDbObjectId& id, KvDbEntity* ent);
  // The entities of the block in order (sub-entities are reached through their owners).
  Kv::ErrorStatus newIterator(KvDbBlockTableRecordIterator*& it, bool atBeginning = true,
                              bool skipErased = true) const;
  const std::vector<KvDbObjectId>& entityIds() const { return *m_entities; }
  // Takes the entities (main entities of other blocks of this database) into this block at
  // once: they keep their ids, handles and extended data; their geometry is not changed. This
  // record must be open for write and the entities free to open for write. eInvalidInput
  // (nothing moved) when one is erased, of another drawing, a sub-entity or already here.
  Kv::ErrorStatus assumeOwnershipOf(const std::vector<KvDbObjectId>& ids);
  // Ids of the block references that reference this block (erased ones skipped).
  std::vector<KvDbObjectId> blockReferenceIds() const;
  // The union of its entities' extents in block coordinates (block references inside it with
  // their own block's, through their transform); eInvalidInput when nothing has extents. A
  // block met again inside itself adds nothing.
  Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const;
  // Draws its visible entities as nested drawables (non-constant attribute definitions show
  // their tags).
  bool worldDraw(KvGiWorldDraw* worldDraw) override;

  // Internal.
  void setBeginEnd(KvDbObjectId begin, KvDbObjectId end) { m_begin = begin; m_end = end; }
  void adoptEntity(KvDbObjectId id);
  // The entity after this one in the block that is there and not erased (null at the end or
  // when the id is not the block's); constant for each step.
  KvDbObjectId entityAfter(KvDbObjectId id) const;
  void removeEntity(KvDbObjectId id);

 private:
  // Where the id is in the list (its size when it is not there).
  size_t entityPosition(KvDbObjectId id) const;
  // Tells the entities from that position on where they are.
  void numberEntitiesFrom(size_t from);

  KvDbObjectId m_begin, m_end;
  // Shared with the undo records taken of it, each of which keeps how long it was: while
  // shared the list only grows at its end (which leaves what they keep as it was); any other
  // change works on a copy of its own.
  std::shared_ptr<std::vector<KvDbObjectId>> m_entities = std::make_shared<std::vector<KvDbObjectId>>();
  int16_t m_blockFlags = 0;
  KvDbDatabase* m_xrefDb = nullptr;
};

class KvDbBlockTableRecordIterator : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockTableRecordIterator);
  KvDbBlockTableRecordIterator(std::vector<KvDbObjectId> ids, bool skipErased);
  void start(bool atBeginning = true);
  bool done() const;
  void step(bool forward = true);
  Kv::ErrorStatus getEntityId(KvDbObjectId& id) const;
  template <class T = KvDbEntity>
  Kv::ErrorStatus getEntity(T*& ent, KvDb::OpenMode mode, bool openErased = false) const {
    ent = nullptr;
    KvDbObjectId id;
    Kv::ErrorStatus es = getEntityId(id);
    return es != Kv::eOk ? es : kvdbOpenObject(ent, id, mode, openErased);
  }

 private:
  KvDbObjectIterator m_it;
};

// The BLOCK and ENDBLK entities that frame a block definition.
class KvDbBlockBegin : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockBegin);
  KVDB_TABLE_FILED
};
class KvDbBlockEnd : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockEnd);
  KVDB_TABLE_FILED
};

KVDB_DECLARE_TABLE(KvDbLayerTable, KvDbLayerTableRecord, "LAYER")
KVDB_DECLARE_TABLE(KvDbLinetypeTable, KvDbLinetypeTableRecord, "LTYPE")
KVDB_DECLARE_TABLE(KvDbTextStyleTable, KvDbTextStyleTableRecord, "STYLE")
KVDB_DECLARE_TABLE(KvDbRegAppTable, KvDbRegAppTableRecord, "APPID")
KVDB_DECLARE_TABLE(KvDbUCSTable, KvDbUCSTableRecord, "UCS")
KVDB_DECLARE_TABLE(KvDbViewTable, KvDbViewTableRecord, "VIEW")
KVDB_DECLARE_TABLE(KvDbViewportTable, KvDbViewportTableRecord, "VPORT")
KVDB_DECLARE_TABLE(KvDbDimStyleTable, KvDbDimStyleTableRecord, "DIMSTYLE")
KVDB_DECLARE_TABLE(KvDbBlockTable, KvDbBlockTableRecord, "BLOCK_RECORD")

// The nine kinds of symbol table, in the order a new drawing makes its tables (the database keeps
// each table at the index of its kind): the DXF names, where drawing files write each table among
// the nine, whether entity lists make records of the kind (block records come from BLOCK ...
// ENDBLK sequences, viewport records from the drawing's views), and a new table and record.
struct KvDbSymbolTableKind {
  const char* name;
  int filePosition;
  bool recordFromList;
  KvDbSymbolTable* (*makeTable)();
  KvDbSymbolTableRecord* (*makeRecord)();
};
constexpr int kKvDbSymbolTableKindCount = 9;
extern const KvDbSymbolTableKind kKvDbSymbolTableKinds[kKvDbSymbolTableKindCount];
// The kind of a table name without regard to case ("BLOCK" names the block table); null for
// none.
const KvDbSymbolTableKind* kvdbSymbolTableKind(const char* name);

typedef KvDbSymbolTableIterator KvDbLayerTableIterator;
typedef KvDbSymbolTableIterator KvDbTextStyleTableIterator;
typedef KvDbSymbolTableIterator KvDbBlockTableIterator;
typedef KvDbSymbolTableIterator KvDbLinetypeTableIterator;
typedef KvDbSymbolTableIterator KvDbRegAppTableIterator;

// Internal: the UCS groups that viewport records and viewport entities share (origin 110, axes
// 111 and 112, named record 345). Reading gives the world system for missing groups; setting
// checks the axes (non-zero, perpendicular: eInvalidInput), keeps them as unit vectors and drops
// 345 for a null name.
void kvdbViewportUcs(const KvDbObject* vp, KvGePoint3d& origin, KvGeVector3d& xAxis, KvGeVector3d& yAxis);
Kv::ErrorStatus kvdbSetViewportUcs(KvDbObject* vp, const KvGePoint3d& origin, const KvGeVector3d& xAxis,
                                   const KvGeVector3d& yAxis, KvDbObjectId ucsName);
Kv::ErrorStatus kvdbSetViewportNamedUcs(KvDbObject* vp, KvDbObjectId ucsId);

// Names of the two layout blocks.
#define KVDB_MODEL_SPACE "*Model_Space"
#define KVDB_PAPER_SPACE "*Paper_Space"
