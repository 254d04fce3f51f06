// Entities out of nested block references: path matrices, the type dispatch, the property
// mapping along the path and block definitions moved into the user system (see block_entities.h).
#include "korvm/blocks/block_entities.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <array>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
#include "mavren/mvl_heap.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Where a failure is reported: both pointers or neither.
struct ErrorPair {
  int16_t* code;
  int16_t* location;
  // Returns 0 whether or not it stores anything, so a caller can report and leave in a single
  // return statement.
  int fail(int c, int l) const {
    if (code && location) {
      *code = static_cast<int16_t>(c);
      *location = static_cast<int16_t>(l);
    }
    return 0;
  }
};

void identity(double m[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

// The node found still belongs to the list: it dies with the chain, and writing through it changes
// the list, which mvl_b2e_layertrafo uses to set colours.
resbuf* group(const resbuf* list, int code) { return mvl_entassoc(code, const_cast<resbuf*>(list)); }

// A missing group and a null string both give null. The text lies inside the list, so it must be
// used or copied before the chain is freed.
const char* text(const resbuf* list, int code) {
  const resbuf* rb = group(list, code);
  return rb && rb->resval.str ? rb->resval.str : nullptr;
}

bool typeIs(const resbuf* list, const char* type) {
  const char* t = text(list, 0);
  return t && std::strcmp(t, type) == 0;
}

// The base point of the named block, false when the block is not in the table.
bool blockBase(const char* name, double base[3]) {
  // On failure base is left as it was, which lets levelMatrix carry on with its preset origin.
  KvRbChain record(name ? kvdbTblSearch("BLOCK", name, 0) : nullptr);
  const resbuf* p = record ? group(record.get(), 10) : nullptr;
  if (!p) return false;
  std::memcpy(base, p->resval.point, sizeof(double) * 3);
  return true;
}

double angleOf(double x, double y) { return std::atan2(y, x); }

// The POINT entities on layer "DEFPOINTS" of the block, in block order (up to three).
std::vector<std::array<double, 3>> defPoints(const char* blockName) {
  std::vector<std::array<double, 3>> points;
  KvRbChain record(blockName ? kvdbTblSearch("BLOCK", blockName, 0) : nullptr);
  // Group -2 of the block record names the first entity of the definition, where the walk starts.
  const resbuf* first = record ? group(record.get(), -2) : nullptr;
  if (!first) return points;
  kds_name at = {first->resval.name[0], first->resval.name[1]};
  for (;;) {
    KvRbChain entity(kvdbEntGet(at));
    if (entity && typeIs(entity.get(), "POINT")) {
      const char* layer = text(entity.get(), 8);
      const resbuf* p = group(entity.get(), 10);
      if (layer && p && strcasecmp(layer, "DEFPOINTS") == 0) {
        points.push_back({p->resval.point[0], p->resval.point[1], p->resval.point[2]});
        // Three points are enough, because mvl_b2e_dimrotation reads at most index 2.
        if (points.size() == 3) break;
      }
    }
    if (kvdbEntNext(at, at) != RTNORM) break;
  }
  return points;
}

// The row-form matrix of one nesting level (an INSERT or a DIMENSION).
int levelMatrix(const resbuf* level, bool byName, bool inverse, double out[4][4], const ErrorPair& err) {
  if (!group(level, 0)) return err.fail(5, 580);
  const char* blockName = text(level, 2);
  if (!blockName) return err.fail(5, 590);
  double base[3] = {0, 0, 0};
  if (!blockBase(blockName, base) && byName) return err.fail(20, 600);
  const bool isInsert = typeIs(level, "INSERT");
  const bool isDimension = typeIs(level, "DIMENSION");
  double sx = 1, sy = 1, sz = 1, rotation = 0;
  if (isInsert) {
    const resbuf *r = group(level, 50), *x = group(level, 41), *y = group(level, 42), *z = group(level, 43);
    if (!r || !x || !y || !z) return err.fail(5, 620);
    rotation = r->resval.real;
    sx = x->resval.real;
    sy = y->resval.real;
    sz = z->resval.real;
  } else if (isDimension) {
    if (!mvl_b2e_dimrotation(level, &rotation)) return err.fail(18, 630);
  } else {
    return err.fail(6, 640);
  }
  // The three scales must agree in size but may differ in sign: 2, -2, 2 passes as a mirrored
  // block, while 1, 2, 1 fails with code 8. The inverse below depends on this, since it is again
  // written as scale followed by rotation.
  if (std::fabs(std::fabs(sx) - std::fabs(sy)) > 1e-10 || std::fabs(std::fabs(sx) - std::fabs(sz)) > 1e-10)
    return err.fail(8, 650);
  if (inverse) {
    if (sx == 0 || sy == 0 || sz == 0) return err.fail(7, 660);
    // With x and y scales of equal sign the inverse turns back by the same angle. With a mirror,
    // turning and mirroring swap order and the angle keeps its sign: scales 2 and -2 at 30 degrees
    // invert to 0.5 and -0.5, still at 30 degrees.
    if ((sx > 0) == (sy > 0)) rotation = -rotation;
    sx = 1 / sx;
    sy = 1 / sy;
    sz = 1 / sz;
  }
  double m[4][4];
  mvl_b2e_zerrdreh(m, sx, sy, sz, rotation);
  // A dimension's block stands where its group 12 puts it; the host leaves the group out when
  // that is the origin.
  static const double kOrigin[3] = {0, 0, 0};
  const resbuf* ins = group(level, isInsert ? 10 : 12);
  if (!ins && isInsert) return err.fail(5, 670);
  const double* at = ins ? ins->resval.point : kOrigin;
  const double* from = inverse ? at : base;
  const double* to = inverse ? base : at;
  // Row 3 is chosen so that from lands exactly on to. With base (1,0,0), insertion (10,5,0), scale
  // 2 and no rotation it becomes (8,5,0), and the base maps to 2 + 8 = 10 and 5. The inverse swaps
  // the two points.
  for (int c = 0; c < 3; ++c) m[3][c] = to[c] - (from[0] * m[0][c] + from[1] * m[1][c] + from[2] * m[2][c]);
  if (!mvl_b2e_hzrmat(m, out, level, inverse ? 1 : 0)) return err.fail(4, 690);
  return 1;
}

// What the references of the path decide for a property of an entity inside them.
struct Decided {
  // Stays false when no reference decides, either because the path is empty or because its
  // references are all BYBLOCK; the entity then keeps its BYBLOCK value.
  bool found = false;
  std::string text;
  int16_t colour = 0;
};

// The layer table's value for the layer (group 6 or 62); 11/lost or 11/without on failure.
int layerValue(const char* layerName, int code, Decided& out, const ErrorPair& err, int lost, int without) {
  KvRbChain layer(kvdbTblSearch("LAYER", layerName, 0));
  if (!layer) return err.fail(11, lost);
  const resbuf* rb = group(layer.get(), code);
  if (!rb) return err.fail(11, without);
  out.found = true;
  if (code == 6) out.text = rb->resval.str ? rb->resval.str : "";
  else out.colour = static_cast<int16_t>(std::abs(rb->resval.i16));
  return 1;
}

// Walks the path outward for the linetype (code 6) or colour (code 62) of a BYBLOCK entity.
int decideByBlock(const resbuf* path, int code, Decided& out, const ErrorPair& err) {
  // The path runs from the innermost reference outward, and the first one that is not BYBLOCK
  // decides. Returning 1 does not mean a value was found; callers must look at out.found.
  const bool linetype = code == 6;
  for (const resbuf* level = path; level; level = level->next) {
    // Nodes other than entity names, such as list brackets, are passed over.
    if (level->restype != RTENAME) continue;
    KvRbChain ref(mvl_entget(level->resval.name));
    if (!ref) return err.fail(2, linetype ? 460 : 510);
    const char* layer = text(ref.get(), 8);
    if (!layer) return err.fail(2, linetype ? 470 : 520);
    const resbuf* own = group(ref.get(), code);
    if (linetype) {
      const char* name = own && own->resval.str ? own->resval.str : nullptr;
      // A reference without a linetype group counts as BYLAYER; the colour branch treats a missing
      // group 62 the same way.
      if (!name || strcasecmp(name, "BYLAYER") == 0) return layerValue(layer, 6, out, err, 480, 490);
      if (strcasecmp(name, "BYBLOCK") == 0) continue;
      out.found = true;
      out.text = name;
      return 1;
    }
    if (!own || own->resval.i16 == 256) return layerValue(layer, 62, out, err, 530, 540);
    if (own->resval.i16 == 0) continue;
    out.found = true;
    out.colour = own->resval.i16;
    return 1;
  }
  return 1;
}

// The entity lists of a converted entity: each list of a chain of lists, or the list itself.
std::vector<resbuf*> entityLists(resbuf* list) {
  // Counts brackets so that only an opening one at the outermost depth starts a new list; nested
  // brackets inside an entity's data do not. Each pointer is to the first node after its bracket
  // and stays owned by the chain.
  std::vector<resbuf*> lists;
  if (list && list->restype == RTLB) {
    int depth = 0;
    for (resbuf* rb = list; rb; rb = rb->next) {
      if (rb->restype == RTLB && depth++ == 0) lists.push_back(rb->next);
      else if (rb->restype == RTLE) --depth;
    }
  } else if (list) {
    lists.push_back(list);
  }
  return lists;
}

// The location is what gets reported, together with code 12, when the converter refuses the
// entity.
struct Converter {
  const char* type;
  int (*convert)(resbuf*, const double[4][4]);
  int location;
};

// POLYLINE and INSERT are not listed, because their converters need the list holder or the path;
// mvl_b2e_trafo handles them before searching here. Names must match exactly, and a new type needs
// only a new row.
const Converter kConverters[] = {
    {"3DFACE", mvl_b2e_3dface_wandeln, 80},
    {"ARC", mvl_b2e_arc_wandeln, 100},
    {"ATTRIB", mvl_b2e_text_attrib_attdef_wandeln, 110},
    {"ATTDEF", mvl_b2e_text_attrib_attdef_wandeln, 110},
    {"CIRCLE", mvl_b2e_kreis_wandeln, 130},
    {"DIMENSION", mvl_b2e_dim_wandeln, 150},
    {"ELLIPSE", mvl_b2e_ellipse_wandeln, 170},
    {"LINE", mvl_b2e_linie_wandeln, 210},
    {"LWPOLYLINE", mvl_b2e_lwpline_wandeln, 215},
    {"LEADER", mvl_b2e_leader_wandeln, 220},
    {"MTEXT", mvl_b2e_mtext_wandeln, 240},
    {"MLINE", mvl_b2e_mline_wandeln, 250},
    {"POINT", mvl_b2e_point_wandeln, 280},
    {"RAY", mvl_b2e_xline_ray_wandeln, 300},
    {"SOLID", mvl_b2e_solid_wandeln, 320},
    {"SHAPE", mvl_b2e_shape_wandeln, 330},
    {"SPLINE", mvl_b2e_spline_wandeln, 340},
    {"TEXT", mvl_b2e_text_attrib_attdef_wandeln, 360},
    {"TOLERANCE", mvl_b2e_tolerance_wandeln, 370},
    {"TRACE", mvl_b2e_trace_wandeln, 380},
    {"XLINE", mvl_b2e_xline_ray_wandeln, 400},
};

// The location of an unknown type: by its first letter.
int unknownLocation(const char* type) {
  // For example, "IMAGE" gives 200, while "HATCH" or an empty type gives 420. The caller has
  // already ruled out a null type.
  switch (type[0]) {
    case '3': return 90;
    case 'A': return 120;
    case 'C': return 140;
    case 'D': return 160;
    case 'E': return 180;
    case 'I': return 200;
    case 'L': return 230;
    case 'M': return 260;
    case 'P': return 290;
    case 'R': return 310;
    case 'S': return 350;
    case 'T': return 390;
    case 'X': return 410;
    default: return 420;
  }
}

}  // namespace

extern "C" {

// Rows 0 and 1 are the images of the x and y axes, with the angle in radians. Scale 2 at a quarter
// turn gives (0,2,0) and (-2,0,0). Row 3 stays without a shift, which levelMatrix fills in
// afterwards.
int mvl_b2e_zerrdreh(double d[4][4], double sx, double sy, double sz, double angle) {
  if (!d) return 0;
  identity(d);
  d[0][0] = sx * std::cos(angle);
  d[0][1] = sx * std::sin(angle);
  d[1][0] = sy * std::cos(angle + kPi / 2);
  d[1][1] = sy * std::sin(angle + kPi / 2);
  d[2][2] = sz;
  return 1;
}

// Adds the turn between the level's own plane, given by the normal in group 210, and the world.
// Without that group the normal is (0,0,1) and the matrix is passed through. A normal whose length
// is off by more than 1e-6 is refused.
int mvl_b2e_hzrmat(const double source[4][4], double destination[4][4], const resbuf* list, int16_t inverse) {
  if (!source || !destination) return 0;
  double n[3] = {0, 0, 1};
  if (const resbuf* rb = list ? group(list, 210) : nullptr) std::memcpy(n, rb->resval.point, sizeof n);
  if (std::fabs(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) - 1) > 1e-6) return 0;
  double m[4][4];
  // Working on a copy keeps source unchanged and lets both arguments be the same array.
  std::memcpy(m, source, sizeof m);
  if (n[2] != 1) {
    resbuf ocs{}, world{};
    ocs.restype = RT3DPOINT;
    std::memcpy(ocs.resval.point, n, sizeof n);
    world.restype = RTSHORT;
    world.resval.i16 = 0;
    double axis[4][4];
    if (!mvl_transmat(axis, inverse ? &world : &ocs, inverse ? &ocs : &world)) return 0;
    // Row form: the level first, then into the world; inverse: out of the world first.
    if (inverse) mvl_mmult(m, axis, m);
    else mvl_mmult(axis, m, m);
  }
  std::memcpy(destination, m, sizeof m);
  return 1;
}

// A dimension's block rotation is found by comparing one definition point in two places: its
// direction inside the block and its direction in the drawing as seen from group 12. A block point
// at (1,0) whose drawing point lies at (0,5) from there gives 90 degrees minus 0, a quarter turn.
// The result is in radians.
int mvl_b2e_dimrotation(const resbuf* dimension, double* rotation) {
  if (!dimension || !rotation) return 0;
  const resbuf* flags = group(dimension, 70);
  // The kind of dimension is in the low three bits and the rest are flags, so 33 counts as kind 1.
  const int type = flags ? flags->resval.i16 & 7 : 0;
  if (type == 7) return 0;
  // Used whenever the points cannot settle the angle: the dimension's own group 50 is taken, and
  // without that group the call fails with rotation unset.
  const auto fallback = [&]() {
    const resbuf* own = group(dimension, 50);
    if (!own) return 0;
    *rotation = own->resval.real;
    return 1;
  };
  std::vector<std::array<double, 3>> points = defPoints(text(dimension, 2));
  // Kind 2 starts at the second point and therefore needs three of them; the other kinds need two.
  const size_t firstIndex = type == 2 ? 1 : 0;
  if (points.size() < firstIndex + 2) return fallback();
  const auto& b1 = points[firstIndex];
  const auto& b2 = points[firstIndex + 1];
  int c1 = 13, c2 = 14;
  if (type == 2 || type == 5) c1 = 15, c2 = 13;
  else if (type == 3 || type == 4) c1 = 15, c2 = 10;
  // A point at the block's origin has no direction, so the second one is used in that case,
  // together with its matching group.
  const bool useFirst = std::hypot(b1[0], b1[1], b1[2]) > 1e-6;
  const auto& blockPoint = useFirst ? b1 : b2;
  const resbuf* own = group(dimension, useFirst ? c1 : c2);
  if (!own) return fallback();
  const resbuf* originGroup = group(dimension, 12);  // absent: the origin
  const double origin[3] = {originGroup ? originGroup->resval.point[0] : 0, originGroup ? originGroup->resval.point[1] : 0,
                            0};
  double world[3];
  std::memcpy(world, own->resval.point, sizeof world);
  if (const resbuf* n = group(dimension, 210)) {
    resbuf ocs{}, wcs{};
    ocs.restype = RT3DPOINT;
    std::memcpy(ocs.resval.point, n->resval.point, sizeof world);
    wcs.restype = RTSHORT;
    wcs.resval.i16 = 0;
    if (kvedTrans(own->resval.point, &ocs, &wcs, 0, world) != RTNORM) return fallback();
  }
  const double vx = world[0] - origin[0], vy = world[1] - origin[1];
  const double blockAngle = angleOf(blockPoint[0], blockPoint[1]);
  *rotation = std::hypot(vx, vy) < 1e-6 ? -blockAngle : angleOf(vx, vy) - blockAngle;
  return 1;
}

// Combines the levels of the path, innermost first, and then blockEntity as the outermost one. The
// work is done in row form and transposed at the end, so request->matrix is in column form; it is
// written only on success. An empty request gives the identity.
int mvl_b2e_trafomatbest(mvl_b2e_matreq* request) {
  if (!request) return 0;
  const ErrorPair err{request->errorCode, request->errorLocation};
  const bool inverse = request->inverse != 0;
  double m[4][4];
  identity(m);
  // Forward, a point passes the innermost level first. Inverse, it has to pass the outermost
  // first, which is why each further level goes on the other side of the product.
  const auto multiply = [&](const resbuf* level, bool byName) {
    double l[4][4];
    if (!levelMatrix(level, byName, inverse, l, err)) return false;
    // Forward: M = M x L; inverse: M = L x M (mvl_mmult puts its second argument on the left).
    if (inverse) mvl_mmult(m, l, m);
    else mvl_mmult(l, m, m);
    return true;
  };
  for (const resbuf* level = request->path; level; level = level->next) {
    if (level->restype != RTENAME) continue;
    KvRbChain list(mvl_entget(level->resval.name));
    if (!list) return err.fail(9, 570);
    if (!multiply(list.get(), true)) return 0;
  }
  // The blockEntity list comes from the caller, so its block may be missing from the table without
  // an error, unlike the levels of the path.
  if (request->blockEntity && !multiply(request->blockEntity, false)) return 0;
  mvl_transpon_matrix(m, request->matrix);
  return 1;
}

// Answers 1 when converted, 0 on failure and -1 for types that are left alone, so the result must
// not be tested as a plain truth value. The holder is passed by address because converting a
// polyline can replace the list; callers must go on with *holder.
int mvl_b2e_trafo(resbuf** holder, const double matrix[4][4], const resbuf* path, int16_t* errorCode,
                  int16_t* errorLocation, int16_t inverse) {
  const ErrorPair err{errorCode, errorLocation};
  if (!holder || !*holder) return err.fail(1, 60);
  resbuf* list = *holder;
  // A polyline already made into a chain of lists carries its type in the first list.
  const char* type = text(list->restype == RTLB ? list->next : list, 0);
  if (!type) return err.fail(1, 70);
  for (const char* skipped : {"3DSOLID", "REGION", "ENDBLK", "SEQEND"})
    if (std::strcmp(type, skipped) == 0) return -1;
  if (std::strcmp(type, "POLYLINE") == 0)
    return mvl_b2e_plinie_wandeln(holder, matrix) ? 1 : err.fail(12, 270);
  if (std::strcmp(type, "INSERT") == 0)
    return mvl_b2e_insert_wandeln(list, matrix, path, inverse) ? 1 : err.fail(12, 190);
  for (const Converter& c : kConverters)
    if (std::strcmp(type, c.type) == 0) return c.convert(list, matrix) ? 1 : err.fail(12, c.location);
  return err.fail(13, unknownLocation(type));
}

int mvl_blocktrans(mvl_blocktrans_req* request) {
  // The error pointers stay null in the zeroed request, so a failure is seen only as 0, and the
  // point is then unchanged.
  if (!request) return 0;
  mvl_b2e_matreq m{};
  m.blockEntity = request->blockEntity;
  m.path = request->path;
  m.inverse = request->inverse;
  if (!mvl_b2e_trafomatbest(&m)) return 0;
  double out[3];
  mvl_mat_x_pt(m.matrix, request->point, out);
  std::memcpy(request->point, out, sizeof out);
  return 1;
}

// The first list decides for the whole chain: its layer, linetype and colour are examined, and
// what the path gives is written to the lists of the chain. A BYLAYER value is kept, since it
// follows the layer set here.
int mvl_b2e_layertrafo(resbuf* list, const resbuf* path, int16_t* errorCode, int16_t* errorLocation) {
  const ErrorPair err{errorCode, errorLocation};
  std::vector<resbuf*> lists = entityLists(list);
  if (lists.empty()) return 0;
  resbuf* head = lists.front();
  // Layer "0": the innermost reference on another layer.
  const char* layer = text(head, 8);
  if (layer && std::strcmp(layer, "0") == 0) {
    for (const resbuf* level = path; level; level = level->next) {
      if (level->restype != RTENAME) continue;
      KvRbChain ref(mvl_entget(level->resval.name));
      if (!ref) return err.fail(2, 430);
      const char* own = text(ref.get(), 8);
      if (!own) return err.fail(2, 440);
      // If the references are all on "0" the loop runs out and the entity stays on "0".
      if (std::strcmp(own, "0") == 0) continue;
      for (resbuf* l : lists)
        if (group(l, 8) && !mvl_set_group_text(l, 8, own)) return 0;
      break;
    }
  }
  const char* linetype = text(head, 6);
  if (linetype && strcasecmp(linetype, "BYBLOCK") == 0) {
    Decided d;
    if (!decideByBlock(path, 6, d, err)) return 0;
    if (d.found) {
      for (resbuf* l : lists) {
        // Once the first list is BYBLOCK, the others must have the group too, since there is
        // nothing to write into otherwise; the colour below follows the same rule.
        if (!group(l, 6)) return err.fail(15, 500);
        if (!mvl_set_group_text(l, 6, d.text.c_str())) return 0;
      }
    }
  }
  const resbuf* colour = group(head, 62);
  // Colour 0 is BYBLOCK. A missing group 62 is not, so the entity is left as it is.
  if (colour && colour->resval.i16 == 0) {
    Decided d;
    if (!decideByBlock(path, 62, d, err)) return 0;
    if (d.found) {
      for (resbuf* l : lists) {
        resbuf* c = group(l, 62);
        if (!c) return err.fail(15, 550);
        c->resval.i16 = d.colour;
      }
    }
  }
  return 1;
}

// Reads the entity, builds the path matrix, converts the entity, brackets it as a list, maps its
// properties if asked, and returns the matrix nodes followed by the entity lists. Result and error
// are cleared first, so a failure leaves result null. On success the caller takes over the chain.
int mvl_b2e(mvl_b2e_req* r) {
  if (!r) return 0;
  r->result = nullptr;
  r->error = 0;
  const auto fail = [&](int code) {
    r->error = static_cast<int16_t>(code);
    return 0;
  };
  if ((r->inverse != 0 && r->inverse != 1) || (r->layer != 0 && r->layer != 1)) return fail(17);
  // Property mapping applies only on the way out of the block, so it cannot be combined with the
  // inverse.
  if (r->inverse && r->layer) return fail(16);
  KvRbChain list(mvl_entget(r->ename));
  if (!list) return fail(1);
  double matrix[4][4];
  identity(matrix);
  int16_t code = 0, location = 0;
  if (r->path || r->blockEntity) {
    mvl_b2e_matreq m{};
    m.blockEntity = r->blockEntity;
    m.path = r->path;
    m.inverse = r->inverse;
    m.errorCode = &code;
    m.errorLocation = &location;
    if (!mvl_b2e_trafomatbest(&m)) return fail(code);
    std::memcpy(matrix, m.matrix, sizeof matrix);
  }
  // Ownership is given up during the conversion because the list may be replaced, and taken back
  // straight afterwards, before any return, so that each exit below frees the right chain.
  resbuf* held = list.release();
  const int converted = mvl_b2e_trafo(&held, matrix, r->path, &code, &location, r->inverse);
  list.reset(held);
  if (converted == -1) {
    // A skipped type is reported as success with error 21 and a null result, so a caller must
    // check result before using it.
    r->error = 21;
    return 1;
  }
  if (converted != 1) return fail(code);
  if (list->restype != RTLB) {
    resbuf* begin = nullptr;
    if (!mvl_b2e_frame(list.get(), &begin, nullptr)) return fail(14);
    // The framed chain starting at begin now includes the old list. Releasing before the reset
    // keeps the same nodes from being freed twice.
    list.release();
    list.reset(begin);
  }
  // The mapping can fail without storing a code, for instance when a group text cannot be set; 2
  // then stands in, so that error is never 0 on this failure.
  if (r->layer && !mvl_b2e_layertrafo(list.get(), r->path, &code, &location)) return fail(code ? code : 2);
  resbuf* result = nullptr;
  if (!mvl_matrix2resbuf(matrix, &result) || !result) return fail(10);
  mvl_endlist(result)->next = list.release();
  r->result = result;
  return 1;
}

// Each stage that fails has its own code, from 10 for an unknown name to 60 for a block that
// cannot be walked; 0 means success. The code pointer may be null, in which case the value goes to
// a dummy.
int mvl_b2etrans2ucs(const kds_name reference, int* code) {
  int dummy = 0;
  int& c = code ? *code : dummy;
  c = 0;
  const auto fail = [&](int value) {
    c = value;
    return 0;
  };
  KvDbObjectId id;
  if (kvdbGetObjectId(id, reference) != Kv::eOk) return fail(10);
  KvDbObjectPointer<KvDbEntity> entity(id, KvDb::kForWrite);
  if (!entity) return fail(20);
  KvDbBlockReference* insert = KvDbBlockReference::cast(entity.get());
  if (!insert) return fail(30);
  double ucs[4][4];
  if (!mvl_get_ucsmat(ucs)) return fail(40);
  KvGeMatrix3d toUcs, fromUcs;
  std::memcpy(toUcs.entry, ucs, sizeof ucs);
  // The inverse is worked out before any entity is touched, so a matrix that cannot be inverted
  // leaves the block unchanged.
  if (!toUcs.inverse(fromUcs)) return fail(40);
  KvDbObjectPointer<KvDbObject> record(insert->blockTableRecord(), KvDb::kForRead);
  if (!record) return fail(40);
  KvDbBlockTableRecord* block = KvDbBlockTableRecord::cast(record.get());
  if (!block) return fail(50);
  KvDbBlockTableRecordIterator* it = nullptr;
  if (block->newIterator(it) != Kv::eOk || !it) return fail(60);
  for (; !it->done(); it->step()) {
    KvDbEntity* inside = nullptr;
    // Entities that cannot be opened for writing are skipped and stay where they are; the loop
    // still steps on.
    if (it->getEntity(inside, KvDb::kForWrite) != Kv::eOk || !inside) continue;
    // If the user system is shifted by 10 along x, a definition point at 12 moves to 2, and the
    // new reference transform below adds the 10 back. Each entity is closed by hand, as the
    // iterator hands out plain pointers.
    inside->transformBy(fromUcs);
    inside->close();
  }
  delete it;
  // The reference takes the user system in on the block's side (B x U), so that with its
  // definition moved by the inverse the reference shows what it showed; its attributes, which
  // lie in the drawing, stay where they are.
  if (insert->setBlockTransform(insert->blockTransform() * toUcs) != Kv::eOk) return fail(20);
  return 1;
}

}  // extern "C"
