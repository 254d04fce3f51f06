// Blocks and inserts: block references (INSERT). The block definitions themselves (block table
// records with their BLOCK and ENDBLK entities) are in kvdb_tables.h.
#pragma once

#include <functional>

#include "korvane/db/kvdb_entity.h"

class KvDbAttribute;

// The most entities the outline of a block reference walks (an entity of a nested block
// counts each time a reference shows it): one that would walk more is outlined by its box, so
// that references nested a few levels deep cost no walk of all they show (picking, object
// snaps, boundaries).
constexpr size_t kvdbMaxReferenceOutlineEntities = 200000;

// A box that holds an entity, in the coordinates it stands in, found without bounding curves
// exactly, for the tests of what may lie near a place (the spatial index, object snaps): a
// spline's control points' box, a reference's block's box of this kind through its transform
// (every cell of a grid, its attributes as they stand), the extents of any other entity.
// eInvalidInput for an entity that has none (a reference that shows nothing).
Kv::ErrorStatus kvdbHoldingBox(const KvDbEntity* entity, KvDbExtents& box);
// The same box of what a block shows in its references (without invisible entities and
// attribute definitions that are not constant), in its own coordinates; kept for the drawing's
// edit stamp. eInvalidInput for a block that shows nothing.
Kv::ErrorStatus kvdbBlockHoldingBox(KvDbObjectId block, KvDbExtents& box);

// INSERT: a reference to a block with position, scale, rotation and normal; owns its ATTRIB
// entities and their SEQEND when it has attributes.
class KvDbBlockReference : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockReference);
  KVDB_TABLE_FILED
  KvDbBlockReference();
  KvDbBlockReference(const KvGePoint3d& position, KvDbObjectId blockTableRecord);
  bool isComplexKind() const override { return true; }
  KvDbObjectId blockTableRecord() const;
  const char* blockName() const;
  Kv::ErrorStatus setBlockTableRecord(KvDbObjectId btr);
  KvGePoint3d position() const;  // world coordinates
  Kv::ErrorStatus setPosition(const KvGePoint3d& p);
  KvGeVector3d scaleFactors() const;
  Kv::ErrorStatus setScaleFactors(const KvGeVector3d& s);  // no zero factor
  double rotation() const;
  Kv::ErrorStatus setRotation(double r);
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& n);
  // Block coordinates (relative to the block's base point) to world coordinates.
  KvGeMatrix3d blockTransform() const;
  // A grid of the block (MINSERT): its columns (70) and rows (71), 1 each for a single
  // reference (and for a count below 1), and where the cell of a row and a column lies from
  // the first one (a world vector): along the reference's turned axes by the column and row
  // spacings (44, 45), which its scale factors do not scale. The cell's block transform is
  // blockTransform() moved by it.
  int16_t columnCount() const;
  int16_t rowCount() const;
  KvGeVector3d cellOffset(int row, int column) const;
  // Widens the box of the first cell (world coordinates) to hold every cell.
  void widenToGrid(KvDbExtents& box) const;
  Kv::ErrorStatus setBlockTransform(const KvGeMatrix3d& m);
  // Attributes: appended attribute is taken over (the reference must be database resident and
  // open for write).
  Kv::ErrorStatus appendAttribute(KvDbAttribute* attr);
  Kv::ErrorStatus appendAttribute(KvDbObjectId& id, KvDbAttribute* attr);
  KvDbObjectIterator* attributeIterator() const;  // caller deletes
  Kv::ErrorStatus openSequenceEnd(KvDbSequenceEnd*& seqEnd, KvDb::OpenMode mode) const;
  // The block transform, the attributes and a grid's spacings (its cells go where the matrix
  // takes them); eNotApplicable, nothing changed, for a stretch that would shear a turned grid.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& ext) const override;
  // The box of what the reference shows (its block's visible entities, its attributes) taken
  // through xform: as tight however the reference and those nested in it are turned (the box
  // of its block's convex hull, curves in polygons around them within 0.1 %; exact for a
  // transform that keeps boxes). getGeomExtents is this through the identity.
  Kv::ErrorStatus extentsThrough(const KvGeMatrix3d& xform, KvDbExtents& ext) const;
  // The entities the reference shows near a box, read without a walk of all it shows: the
  // visible entities of its block (in every cell of a grid), of the blocks of the references nested in it whose extents
  // (extentsThrough) taken through toBox meet the box, and its attributes, in the order its
  // outline has them, each given to f with the transform that takes it to the coordinates the
  // reference stands in, until f answers false; no deeper than its outline goes. toBox takes
  // those coordinates to the box's. False when the walk would visit more than limit entities.
  bool forEachShownNear(const KvGeMatrix3d& toBox, const KvDbExtents& box, size_t limit,
                        const std::function<bool(const KvDbEntity&, const KvGeMatrix3d&)>& f) const;
  // The same walk of every entity the reference shows, wherever it is.
  bool forEachShown(size_t limit, const std::function<bool(const KvDbEntity&, const KvGeMatrix3d&)>& f) const;
  KVDB_DRAWN
  KVDB_OUTLINED
};
