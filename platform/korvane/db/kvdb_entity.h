// Entities: the common entity data, the protocol every kind answers (outline, extents,
// transform, closest point), sub-entities, and the generic entity.
//
// Common data (groups of the "KvDbEntity" subclass): 67 space (from the owner block), 410
// layout name, 8 layer, 6 linetype (absent = "BYLAYER"), 62 colour (absent = 256 by layer),
// 370 lineweight (absent = -1 by layer), 48 linetype scale (absent = 1), 60 visibility
// (absent = 0 visible), 420/430/440 colour and transparency extras when given. Thickness 39
// and extrusion 210 belong to the kinds that have them. The kind's own groups follow its
// marker(s); repeated groups (vertices, knots, boundary data...) keep their order.
//
// Complex entities own sub-entities: POLYLINE owns its VERTEX entities and a SEQEND; INSERT
// with attributes (66 = 1) owns its ATTRIB entities and a SEQEND. Sub-entities are erased,
// walked and filed with their owner.
//
// The kinds come in families, one header each, gathered by kvdb_entities.h: curves
// (kvdb_curves.h), texts and attributes (kvdb_texts.h), blocks and inserts (kvdb_blocks.h),
// dimensions and leaders (kvdb_dimensions.h), hatches and regions (kvdb_hatches.h), and the
// rest (kvdb_other_entities.h). Kinds not modelled in detail (3DSOLID, REGION, BODY, MLINE,
// SHAPE, IMAGE, proxies, anything unknown) are KvDbGenericEntity: their groups are kept as
// read, so nothing is lost.
//
// Entities draw themselves through the host's drawing interfaces (kvgi.h): setAttributes puts
// their layer, linetype, colour and lineweight on the traits; worldDraw emits their primitives
// (kvdb_world_draw.cpp). Block references draw their block's entities as nested drawables
// under their transform, then their attributes; a block met again inside itself is not drawn
// (nor measured) again.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/kvcm_color.h"
#include "korvane/db/kvdb_generic.h"
#include "korvane/db/kvdb_object.h"
#include "korvane/ge/kvge_outline.h"
#include "korvane/kv/kv_array.h"

// Geometric extents (world coordinates).
class KvDbExtents {
 public:
  KvDbExtents() = default;
  KvDbExtents(const KvGePoint3d& mn, const KvGePoint3d& mx) : m_min(mn), m_max(mx), m_valid(true) {}
  const KvGePoint3d& minPoint() const { return m_min; }
  const KvGePoint3d& maxPoint() const { return m_max; }
  bool isValid() const { return m_valid; }
  void addPoint(const KvGePoint3d& p);
  void addExt(const KvDbExtents& e);

 private:
  KvGePoint3d m_min, m_max;
  bool m_valid = false;
};

// Iterates ids (sub-entities of a complex entity, entities of a block).
class KvDbObjectIterator : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbObjectIterator);
  explicit KvDbObjectIterator(std::vector<KvDbObjectId> ids, bool skipErased = true);
  void start(bool atBeginning = true);
  bool done() const;
  void step(bool backwards = false);
  KvDbObjectId objectId() const;
  // Moves to the given id; false when it is not in the sequence.
  bool seek(KvDbObjectId id);

 private:
  void skip(bool backwards);
  std::vector<KvDbObjectId> m_ids;
  long m_pos = 0;
  bool m_skipErased;
};

// Sub-entities addressed through an entity (edges, faces, vertices): a kind and an index.
namespace KvDb {
enum SubentType { kNullSubentType = 0, kFaceSubentType = 1, kEdgeSubentType = 2, kVertexSubentType = 3 };
}
class KvDbSubentId {
 public:
  KvDbSubentId() = default;
  KvDbSubentId(KvDb::SubentType type, int64_t index) : m_type(type), m_index(index) {}
  KvDb::SubentType type() const { return m_type; }
  int64_t index() const { return m_index; }

 private:
  KvDb::SubentType m_type = KvDb::kNullSubentType;
  int64_t m_index = 0;
};
// The entity (after the block references that hold it, outermost first) and the sub-entity.
class KvDbFullSubentPath {
 public:
  KvDbFullSubentPath() = default;
  KvDbFullSubentPath(std::vector<KvDbObjectId> ids, KvDbSubentId sub) : m_ids(std::move(ids)), m_sub(sub) {}
  const std::vector<KvDbObjectId>& objectIds() const { return m_ids; }
  KvDbSubentId subentId() const { return m_sub; }

 private:
  std::vector<KvDbObjectId> m_ids;
  KvDbSubentId m_sub;
};

class KvDbEntity : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbEntity);

  // The owner block (block table record) id.
  KvDbObjectId blockId() const { return ownerId(); }
  // An entity's list reads into its groups only (kinds that keep more say otherwise).
  bool groupsAreItsData() const override { return true; }

  const char* layer() const;                 // "0" when unset
  KvDbObjectId layerId() const;              // null when the layer does not exist
  Kv::ErrorStatus setLayer(const char* name);  // the layer must exist (eKeyNotFound)
  Kv::ErrorStatus setLayer(KvDbObjectId layerId);
  // The same, also for the sub-entities (attributes, vertices) with doSubents.
  Kv::ErrorStatus setLayer(KvDbObjectId layerId, bool doSubents);
  const char* linetype() const;              // "BYLAYER" when unset
  Kv::ErrorStatus setLinetype(const char* name);  // "BYLAYER", "BYBLOCK" or an existing type
  int16_t colorIndex() const;                // 256 by layer, 0 by block, 1-255
  Kv::ErrorStatus setColorIndex(int16_t color);  // 0..256, else eInvalidInput
  // The colour with its method: the true colour (420) when the entity has one, else the index.
  KvCmColor color() const;
  // Files the colour as a drawing does: an index colour, by layer or by block as group 62
  // (none as 257) without a 420; a true colour as 420, the 62 kept for readers that know only
  // index colours.
  // eInvalidInput (nothing changed) for the display methods 196 to 199, which are no entity's.
  Kv::ErrorStatus setColor(const KvCmColor& color);
  int16_t lineWeight() const;                // -1 by layer, -2 by block, -3 default, 0..211
  Kv::ErrorStatus setLineWeight(int16_t lw);
  double linetypeScale() const;
  Kv::ErrorStatus setLinetypeScale(double s);  // positive
  KvDb::Visibility visibility() const;
  // Sets the visibility of the entity and of its sub-entities.
  Kv::ErrorStatus setVisibility(KvDb::Visibility v);
  // Layer, linetype, colour, lineweight, linetype scale and visibility of another entity.
  Kv::ErrorStatus setPropertiesFrom(const KvDbEntity* other);
  // The drawing's current layer, linetype, colour and lineweight ($CLAYER, $CECOLOR,
  // $CELTYPE, $CELWEIGHT): layer "0" and BYLAYER where unset or naming no record.
  void setDatabaseDefaults(KvDbDatabase* db = nullptr);

  // Geometry: the host's kinds transform their points and vectors; kinds kept as raw groups
  // answer eNotApplicable. The extents of a kind without extents of its own are those of its
  // outline (eInvalidInput when it has none).
  virtual Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform);
  virtual Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const;
  // The outline (lines and arcs, kvge_outline.h), transformed by xform, added to out. Curves
  // give their course (circles and arcs as arcs, polylines with their bulges), texts, solids
  // and viewports a filled box, construction lines an infinite line; block references the
  // visible entities of their block through their transform, and their attributes (depth
  // counts the levels of blocks: none below 16). Kinds without an outline of their own give
  // each point of their groups 10 to 18 as a lone point.
  virtual void addOutline(KvGeOutline& out, const KvGeMatrix3d& xform = KvGeMatrix3d::kIdentity,
                          int depth = 0) const;
  // The point of the outline nearest to p (world); eInvalidInput when there is no outline.
  Kv::ErrorStatus getClosestPointTo(const KvGePoint3d& p, KvGePoint3d& closest) const;
  // The sub-entity under a world point, within the distance: the id of the entity it is (one
  // this entity is made of) and its index among them. Dimensions answer the visible entities of
  // their block; module kinds may answer their own. eNotApplicable for kinds not made of
  // others, eInvalidInput when none lies within the distance.
  virtual Kv::ErrorStatus subEntityAtPoint(const KvGePoint3d& point, double distance, KvDbObjectId& id,
                                           int64_t& index) const;
  // The simpler entities this one is made of, new and outside any database, appended to
  // entities (the caller owns them). The kinds that come apart give their own (regions, hatches,
  // the classes of modules); the base answers eNotApplicable and appends nothing.
  virtual Kv::ErrorStatus explode(KvArray<KvDbEntity*>& entities) const;

  // Drawing. setAttributes sets the traits up for this entity (KvGiDrawableTraits::
  // setupForEntity). worldDraw draws nothing for an invisible entity or one on a layer that is
  // off or frozen, else what subWorldDraw emits; the kinds override subWorldDraw, whose base
  // draws the entity's outline as polylines.
  uint32_t setAttributes(KvGiDrawableTraits* traits) override;
  bool worldDraw(KvGiWorldDraw* worldDraw) final;
  virtual bool subWorldDraw(KvGiWorldDraw* worldDraw);

  // Edge sub-entities at a graphics marker: a lightweight polyline answers the segment whose
  // number the marker is (kEdgeSubentType only). On eOk numPaths paths are in a new array the
  // caller releases with delete[]; kinds without edges answer eInvalidInput and no array.
  Kv::ErrorStatus getSubentPathsAtGsMarker(KvDb::SubentType type, int64_t gsMark, const KvGePoint3d& pickPoint,
                                           const KvGeMatrix3d& viewXform, int& numPaths,
                                           KvDbFullSubentPath*& subentPaths) const;
  // A new entity, not in a database, standing for a sub-entity of this one (a polyline segment
  // as a LINE or an ARC with the polyline's properties); the caller deletes it. Null when the
  // path names no sub-entity of this entity.
  KvDbEntity* subentPtr(const KvDbFullSubentPath& path) const;

  // Sub-entities (vertices or attributes, without the sequence end), and the sequence end.
  const std::vector<KvDbObjectId>& subEntityIds() const { return m_subs; }
  KvDbObjectId seqEndId() const { return m_seqEnd; }
  // True when this kind can own sub-entities (POLYLINE, INSERT).
  virtual bool isComplexKind() const { return false; }
  // Called once the entity joined a block: sub-entities it was given outside any database
  // join the drawing with it.
  virtual void subEntitiesMoveIn() {}
  // Internal: sub-entity bookkeeping used by the database.
  void setSubEntities(std::vector<KvDbObjectId> subs, KvDbObjectId seqEnd);
  // The walk inside this entity: the first sub-entity after `after` (null: the first of all)
  // that is there and not erased, else the sequence end when it is; null at the end or when
  // `after` is none of the sub-entities. Constant for each step along the sub-entities.
  KvDbObjectId subEntityAfter(KvDbObjectId after) const;

 protected:
  Kv::ErrorStatus appendSubEntity(KvDbEntity* sub, KvDbObjectId& id);
  std::vector<KvDbObjectId> m_subs;
  KvDbObjectId m_seqEnd;
};

// Entities of the host's kinds share one filing implementation over their group tables.
#define KVDB_TABLE_FILED                                             \
  const char* dxfName() const override;                              \
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* f) const override;      \
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* f) override;

// The kinds that draw themselves in their own way.
#define KVDB_DRAWN bool subWorldDraw(KvGiWorldDraw* worldDraw) override;

// The kinds that give an outline of their own.
#define KVDB_OUTLINED                                                                            \
  void addOutline(KvGeOutline& out, const KvGeMatrix3d& xform = KvGeMatrix3d::kIdentity, int depth = 0) \
      const override;

class KvDbSequenceEnd : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSequenceEnd);
  KVDB_TABLE_FILED
};

// Any other kind: the type name and its groups, kept as read and written back unchanged. One
// that stands for a kind of the host (its data was refused) is outlined as that kind.
class KvDbGenericEntity : public KvDbKeptGroups<KvDbEntity> {
 public:
  KVRX_DECLARE_MEMBERS(KvDbGenericEntity);
  explicit KvDbGenericEntity(const char* dxfName = "KORV_PROXY_ENTITY");
  void addOutline(KvGeOutline& out, const KvGeMatrix3d& xform = KvGeMatrix3d::kIdentity,
                  int depth = 0) const override;

 protected:
  const char* schemaName() const override { return "*GENERIC_ENTITY"; }
};

class KvDbProxyEntity : public KvDbGenericEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbProxyEntity);
  KvDbProxyEntity() : KvDbGenericEntity("KORV_PROXY_ENTITY") {}
};
