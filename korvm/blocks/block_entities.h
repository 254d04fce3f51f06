// Entities out of blocks: entity lists carried out of a block into the coordinates where it is
// inserted, any host entity as an entity list, entities out of nested block references with the
// path matrix and the mapped layer, linetype and colour, and the effective properties of an
// entity picked inside nested references.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/resbuf.h"

// Entity lists carried out of a block into the coordinates where the block is inserted: one
// converter per entity type, each editing the list in place with a 4x4 matrix in column form
// (translation in the last column, points multiplied as column vectors), as the nested pick
// answers it. Points in an entity's own coordinate system (OCS points) go to the world, are
// mapped, and come back into the system of the mapped and normalised extrusion; scalars of the
// geometry (radii, heights, angles) are measured anew between mapped helper points. Each
// answers 1, or 0 when a group the type needs is missing or the matrix is singular.

extern "C" {
int mvl_b2e_linie_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_arc_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_kreis_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_text_attrib_attdef_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_mtext_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_solid_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_xline_ray_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_point_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_spline_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_ellipse_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_trace_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_3dface_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_leader_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_mline_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_tolerance_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_shape_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_dim_wandeln(resbuf* list, const double matrix[4][4]);
int mvl_b2e_lwpline_wandeln(resbuf* list, const double matrix[4][4]);
// A nested reference: its scales also multiplied (inverse: divided) by those of every INSERT
// on the path (entity names, innermost first).
int mvl_b2e_insert_wandeln(resbuf* list, const double matrix[4][4], const resbuf* path, int16_t inverse);
// One VERTEX of a polyline: a 3D one's point as a world point, a 2D one's in the system of the
// polyline's normal (null: the world Z axis) with its widths, tangent and (mirrored) bulge.
int mvl_b2e_vertex_wandeln(resbuf* list, const double matrix[4][4], int16_t is3d, const double* normal);
// An old-style POLYLINE: unless the held list already is a chain of lists (header, vertices), it
// is replaced by one, gathering the VERTEX entities that follow the header in the drawing.
int mvl_b2e_plinie_wandeln(resbuf** holder, const double matrix[4][4]);
// The angle reduced into [0, modulus).
double mvl_b2e_modulo(double value, double modulus);
}

// The chain wrapped in a list begin and end (*last: the end); false with nothing changed when
// memory runs out.
bool mvl_b2e_frame(resbuf* chain, resbuf** listBegin, resbuf** last);

// Any host entity (also one that is not in a drawing) as an entity list: the entity writes its
// DXF fields into a filer that turns every write into one result-buffer node, in the order of
// the writes. Old-style polylines carry their vertices as sub-lists behind their handle.

class KvDbEntity;

// The filer behind mvl_kvdbEntityToRb. Writes answer success whether or not a node could be
// made; its read cursor starts empty, so reading answers the end at once.
class DxfFiler : public KvDbDxfFiler {
 public:
  DxfFiler() = default;
  ~DxfFiler() override = default;
  DxfFiler(const DxfFiler&) = delete;
  DxfFiler& operator=(const DxfFiler&) = delete;

  KvDb::FilerType filerType() const override { return KvDb::kFileFiler; }
  KvDbDatabase* database() const override { return nullptr; }
  Kv::ErrorStatus readItem(resbuf* item) override;
  Kv::ErrorStatus pushBackItem() override { return Kv::eOk; }
  bool atEOF() override { return m_cursor == nullptr; }
  Kv::ErrorStatus writeItem(const resbuf* item) override;

  // The entity's type, handle and fields (an old-style polyline's vertices behind its handle).
  void writeEntity(const KvDbEntity* entity);
  // The list written; the filer no longer holds it.
  resbuf* takeList();

 private:
  void append(resbuf* chain);
  void appendVertices(const char* handle);

  KvRbChain m_list;
  std::optional<KvRbAppender> m_out{std::in_place, m_list};  // made again when the list is taken
  resbuf* m_cursor = nullptr;
  bool m_polyline = false;
};

extern "C" {
// 1 with *list the entity's list (null when nothing was written; the caller releases it with
// kvutRelRb); 0 when the entity or the out pointer is null (the out pointer untouched). The
// entity must be open for reading.
int mvl_kvdbEntityToRb(const KvDbEntity* entity, resbuf** list);
}

// Entities out of nested block references: the matrix of a nesting path (innermost reference
// first, then optionally one more outermost reference given as its entity list), the type
// dispatch over the converters above, the mapping of layer "0", BYBLOCK linetype and
// BYBLOCK colour from the references around an entity, points through a path, and a block
// definition moved into the current user system.
//
// Level matrices are built in row form (rows = images of the axes, row 3 = image of the
// origin); the path matrix handed out is in column form (translation in the last column).
// Failures come as a code (what) and a location (where), written only when the caller gives both
// pointers; the codes are those of mvl_b2e_req::error.

// The whole conversion of one entity.
struct mvl_b2e_req {
  kds_name ename;        // the entity to convert
  resbuf* blockEntity;   // an outermost reference's entity list (matrix only), or null
  resbuf* path;          // entity names of the references, innermost first, or null
  int16_t inverse;       // 1: from insert coordinates back into block coordinates
  int16_t layer;         // 1: map layer, linetype and colour from the path
  resbuf* result;        // out: (matrix rows) then the converted list(s); the caller's
  int16_t error;         // out: 0, or the code of the failure (21: a skipped type)
};

// The matrix of a path.
struct mvl_b2e_matreq {
  double matrix[4][4];  // out, column form
  resbuf* blockEntity;
  resbuf* path;
  int16_t inverse;
  int16_t* errorCode;      // may be null
  int16_t* errorLocation;  // may be null
};

// A point through a path.
struct mvl_blocktrans_req {
  double point[3];  // in and out
  resbuf* path;
  resbuf* blockEntity;
  int16_t inverse;
};

extern "C" {

// 1 with the result filled (also for a skipped type: error 21, no result), 0 with the error.
int mvl_b2e(mvl_b2e_req* request);
// 1 with the matrix, 0 with the error pair of the first level that fails.
int mvl_b2e_trafomatbest(mvl_b2e_matreq* request);
// Converts the held entity list by its type (a POLYLINE's list is replaced by a chain of lists).
// 1, 0 with the error pair, or -1 for a type that is skipped (3DSOLID, REGION, ENDBLK, SEQEND).
int mvl_b2e_trafo(resbuf** holder, const double matrix[4][4], const resbuf* path, int16_t* errorCode,
                  int16_t* errorLocation, int16_t inverse);
// The point through the path's matrix. 1, or 0 when the matrix cannot be built.
int mvl_blocktrans(mvl_blocktrans_req* request);
// Layer "0", linetype BYBLOCK and colour BYBLOCK taken from the references of the path (a chain
// of lists, as a converted POLYLINE, has each list mapped). 1, or 0 with the error pair.
int mvl_b2e_layertrafo(resbuf* list, const resbuf* path, int16_t* errorCode, int16_t* errorLocation);
// destination = source combined with the arbitrary-axis matrix of the list's group 210 (row
// form): after it (inverse 0, extrusion to world), or before it (inverse 1, world to
// extrusion). 0 when group 210 is not of unit length (within 1e-6) or the transform fails.
int mvl_b2e_hzrmat(const double source[4][4], double destination[4][4], const resbuf* list, int16_t inverse);
// Row form: x axis scaled by sx and turned by the angle, y axis by sy at the angle plus pi/2, z
// axis scaled by sz, no translation.
int mvl_b2e_zerrdreh(double destination[4][4], double sx, double sy, double sz, double angle);
// The rotation of a dimension's block, from its definition points. 1, or 0.
int mvl_b2e_dimrotation(const resbuf* dimension, double* rotation);
// Moves the block definition of the reference into the current user system and the reference
// with it, so the drawing looks the same. 1, or 0 with *code: 10 no object id, 20 not openable,
// 30 not a block reference, 40 block not openable, 50 not a block, 60 no iterator.
int mvl_b2etrans2ucs(const kds_name reference, int* code);

}  // extern "C"

// The effective properties of an entity picked inside nested block references: the layer,
// linetype, colour and lineweight it is drawn with, after the inheritance of layer "0", BYBLOCK
// and BYLAYER out through the references that hold it.
//
//   KnvB2eEntityProp prop(path, marker);  // outermost reference first, the entity last
//   const char* layer = nullptr;
//   bool fromSub = false;
//   if (prop.layerName(layer, fromSub, 1) == 1) ...
//
// Every query answers 1 (done) or 0 (empty path, an object that cannot be opened, a record
// without a name). useSub 1 starts from the sub-entity at the marker (a polyline segment) when
// it carries the property (fromSub then set); resolve 1 resolves fully for display, 0 reports
// BYBLOCK at the top as BYBLOCK. Answers are cached per combination of the two flags.

class KvDbLayerTableRecord;

class KnvB2eEntityProp {
 public:
  KnvB2eEntityProp(const std::vector<KvDbObjectId>& pathOutermostFirst, int64_t marker);
  virtual ~KnvB2eEntityProp();
  KnvB2eEntityProp(const KnvB2eEntityProp&) = delete;
  KnvB2eEntityProp& operator=(const KnvB2eEntityProp&) = delete;

  // Forgets the sub-entity and every cached answer.
  void reset();

  // The sub-entity of the picked entity at the marker (owned here), or null: 1 when evaluated.
  int subEntity(KvDbEntity*& entity);
  int layerId(KvDbObjectId& id, bool& fromSub, int useSub);
  int layerName(const char*& name, bool& fromSub, int useSub);
  int linetypeId(KvDbObjectId& id, bool& fromSub, int useSub, int resolve);
  int linetypeName(const char*& name, bool& fromSub, int useSub, int resolve);
  int colorIndex(int16_t& color, bool& fromSub, int useSub, int resolve);
  int lineWeight(int32_t& weight, bool& fromSub, int useSub, int resolve);

 private:
  struct Cached {
    bool known = false;
    bool fromSub = false;
    KvDbObjectId id;
    int32_t value = 0;
    std::string name;
  };
  // How a numeric property inherits: whether a sub-entity carries it, an entity's and a layer's
  // value, the BYBLOCK and BYLAYER values and the resolved value of a BYBLOCK at the top.
  struct Inheritance {
    bool (*carries)(const KvDbEntity*);
    int32_t (*own)(const KvDbEntity*);
    int32_t (*ofLayer)(const KvDbLayerTableRecord*);
    int32_t byBlock, byLayer, resolvedDefault;
  };
  // The effective layer from a starting layer, walking out from path index next.
  bool layerOf(size_t next, KvDbObjectId first, KvDbObjectId& out);
  bool linetypeRecord(const char* name, KvDbObjectId& out) const;
  int inherited(Cached& c, int useSub, int resolve, const Inheritance& how);
  KvDbEntity* sub();

  std::vector<KvDbObjectId> m_path;  // innermost first
  int64_t m_marker;
  bool m_subLooked = false;
  std::unique_ptr<KvDbEntity> m_sub;
  Cached m_layer[2], m_linetype[2][2], m_color[2][2], m_weight[2][2];
};
