// Curves to topology edges: the layer filter, the nesting matrices of block references, one
// builder per entity type, the text frames, the edge boxes, and the collection pass that walks
// the ids, the neutral entities and the input and files every edge in the four sorted trees.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ge/kvge_bulge.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/selection.h"
#include "korvm/base/text_measure.h"
#include "korvm/base/xdata.h"
#include "korvm/hatch/contour_edges_internal.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_topo.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "kvme/kn2d_struct_service.h"
#include "mavren/mv_db_entities.h"
#include "mavren/mv_db_polyline.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_output.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// Compared with lengths, with angles in radians and with products of matrix rows, so a change here
// shifts all of those tests at once.
constexpr double kTol = 1e-9;
constexpr double kHalfStart = 0.2;  // circles and full ellipses are cut here and half a turn on
// Twice kTol on each side. A horizontal line at y = 5 gets a box about 4e-9 high instead of none,
// and the boxes of edges whose ends differ by the tolerance still overlap.
constexpr double kBoxGrowth = 2e-9;
// Status handed back by mvl_topo_build_edges after a user break, distinct from 1 for success and 0
// for edges that could not be filed.
constexpr int kUserBreak = -5002;

using Matrix = double[4][4];

bool finite3(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

const resbuf* group(const resbuf* list, int code) { return mvl_entassoc(code, const_cast<resbuf*>(list)); }
// The result points into the list or is the fallback itself, so it must not be used after the list
// is freed.
const char* text(const resbuf* list, int code, const char* fallback) {
  const resbuf* rb = group(list, code);
  return rb && rb->resval.str ? rb->resval.str : fallback;
}
// False for an absent group and for a non-finite one alike. An absent group leaves out untouched,
// so callers with a default test group() first and call this to catch bad numbers.
bool point(const resbuf* list, int code, double* out) {
  const resbuf* rb = group(list, code);
  if (!rb) return false;
  std::copy(rb->resval.point, rb->resval.point + 3, out);
  return finite3(out);
}

void identity(Matrix m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}
// With w = 1 the translation in the matrix's last row takes part; transformVector passes 0 and
// leaves it out. Under a shift by (10, 0, 0) the point (1, 0, 0) becomes (11, 0, 0), while the
// same vector stays as it is.
void transformPoint(const Matrix m, const double* p, double* out) {
  double w = 1.0;
  mvl_vmult(m, p, out, &w);
}
void transformVector(const Matrix m, const double* v, double* out) {
  double w = 0.0;
  mvl_vmult(m, v, out, &w);
}
// Needs at least one matrix on the stack; mvl_topo_build_edges pushes the world-to-user matrix
// before it reads the first entity.
const double (*top(const MvlTopoContext* c))[4] { return c->transforms->matrix; }
// The factor by which the matrix scales a radius in plan. It holds in all directions only when
// mvl_topo_matrix_check has found axes of equal length at right angles.
double xAxisLength(const Matrix m) { return std::hypot(m[0][0], m[0][1]); }

// The extrusion's own system as a row matrix (identity when its z is exactly 1).
bool ownSystem(const resbuf* list, Matrix out) {
  identity(out);
  double n[3] = {0, 0, 1};
  // A list without group 210 keeps the default (0, 0, 1), but an extrusion that is present with
  // numbers that are not finite fails the entity.
  if (group(list, 210) && !point(list, 210, n)) return false;
  if (n[2] == 1.0) return true;
  resbuf from{};
  from.restype = RT3DPOINT;
  std::copy(n, n + 3, from.resval.point);
  resbuf to{};
  to.restype = RTSHORT;
  to.resval.i16 = 0;
  const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Each axis goes from the extrusion's system to the world as a direction and becomes one row of
  // the matrix. For the extrusion (0, 0, -1) the x row is (-1, 0, 0) and the y row (0, 1, 0),
  // which mvl_topo_matrix_check reports as mirrored.
  for (int r = 0; r < 3; ++r)
    if (kvedTrans(axes[r], &from, &to, 1, out[r]) != RTNORM || !finite3(out[r])) return false;
  return true;
}

// The entity's own system composed with the current nesting matrix.
bool entityMatrix(const resbuf* list, const MvlTopoContext* c, Matrix out) {
  Matrix own;
  if (!ownSystem(list, own)) return false;
  // The second matrix acts first: a point goes through the entity's own system and then through
  // the nesting. Exchanging the arguments would turn the block's placement instead of the entity.
  mvl_mmult(top(c), own, out);
  return true;
}

// The host's transformation between two of its systems (0 the world, 1 the current user
// system); the bottom of the nesting is the world into the user system.
void systemMatrix(int16_t from, int16_t to, Matrix out) {
  resbuf a{}, b{};
  a.restype = b.restype = RTSHORT;
  a.resval.i16 = from;
  b.resval.i16 = to;
  // When the host gives no transformation, the two systems are treated as one and the collection
  // goes on.
  if (!mvl_transmat(out, &a, &b)) identity(out);
}

}  // namespace

void mvlTopoWorldToUser(double out[4][4]) { systemMatrix(0, 1, out); }

namespace {

double planarAngle(const double* from, const double* to) { return std::atan2(to[1] - from[1], to[0] - from[0]); }

MvlTopoEdge* newEdge(char kind, const kds_name entity) {
  // Zeroed memory gives a null next, so a new edge is a complete list of one, and leaves the
  // entity name at 0, 0 for edges without an entity. It comes from calloc and has to go through
  // mvl_topo_free_edge.
  auto* e = static_cast<MvlTopoEdge*>(std::calloc(1, sizeof(MvlTopoEdge)));
  if (!e) return nullptr;
  e->kind = kind;
  if (entity) {
    e->entity[0] = entity[0];
    e->entity[1] = entity[1];
  }
  return e;
}

void freeList(MvlTopoEdge* list) {
  while (list) {
    // The successor is read before the edge is freed, since the link lies inside the edge.
    MvlTopoEdge* next = list->next;
    mvl_topo_free_edge(&list);
    list = next;
  }
}

// Appends the edge behind the list's tail; the tail moves.
void link(MvlTopoEdge**& tail, MvlTopoEdge* e) {
  *tail = e;
  // The tail is the address of the last next field, or of the head while the list is empty, so the
  // first edge needs no special case. The edge must come alone: the following append overwrites
  // its next.
  tail = &e->next;
}

// Run once the geometry of an edge is complete. The box must exist before mvl_topo_file_edge,
// which sorts by it; the reference point follows the edges only when the caller gave no pick
// point.
void finish(MvlTopoEdge* e, MvlTopoContext* c) {
  mvl_topo_edge_box(e, c);
  if (c->flags & MVL_KONTUR_NO_PICK) mvl_topo_update_reference(e, c);
}

MvlTopoEdge* lineEdge(const double* a, const double* b, const kds_name entity, MvlTopoContext* c) {
  // Null stands for a line without length as well as for lack of memory. Most builders just leave
  // such a piece out, while mvlTopoFrameEdges gives up the whole frame.
  if (!finite3(a) || !finite3(b) || mvl_topo_same_point(a, b, kTol)) return nullptr;
  MvlTopoEdge* e = newEdge('L', entity);
  if (!e) return nullptr;
  std::copy(a, a + 3, e->first);
  std::copy(b, b + 3, e->second);
  e->direction[0] = b[0] - a[0];
  e->direction[1] = b[1] - a[1];
  mvl_topo_unit2d(e->direction);
  finish(e, c);
  return e;
}

MvlTopoEdge* arcEdge(const double* centre, double start, double end, double radius, const kds_name entity,
                     MvlTopoContext* c) {
  // Equal angles mean no arc here, not a full turn; that is why circles are handed over as two
  // halves. A negative radius is accepted and stored by its size.
  if (!finite3(centre) || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(radius) ||
      std::fabs(radius) <= kTol || std::fabs(start - end) <= kTol)
    return nullptr;
  MvlTopoEdge* e = newEdge('A', entity);
  if (!e) return nullptr;
  // For kind A, first is the centre and second holds the start angle, the end angle and the
  // radius. mvl_topo_edge_box and mvl_topo_update_reference read the same layout.
  std::copy(centre, centre + 3, e->first);
  e->second[0] = start;
  e->second[1] = end;
  e->second[2] = std::fabs(radius);
  finish(e, c);
  return e;
}

// The arc of a circle in the entity's system from its end point pa to pb, transformed; mirrored
// matrices exchange the ends so that the arc still runs counter-clockwise.
MvlTopoEdge* transformedArcEnds(const double* centre, const double* pa, const double* pb, double radius,
                                const Matrix m, int check, const kds_name entity, MvlTopoContext* c) {
  double tc[3], ta[3], tb[3];
  transformPoint(m, centre, tc);
  transformPoint(m, pa, ta);
  transformPoint(m, pb, tb);
  // The angles are measured after the transformation, so a rotation is already in them. Mirror the
  // quarter from 0 to 90 degrees in x: its ends come out at 180 and 90, and the exchange makes it
  // run from 90 to 180.
  double s = planarAngle(tc, ta), e = planarAngle(tc, tb);
  if (check == -1) std::swap(s, e);
  // One factor for the radius is enough because the callers have already refused matrices with
  // unequal or skewed axes.
  return arcEdge(tc, s, e, radius * xAxisLength(m), entity, c);
}

// The same, the arc given by its end angles a and b.
MvlTopoEdge* transformedArc(const double* centre, double radius, double a, double b, const Matrix m, int check,
                            const kds_name entity, MvlTopoContext* c) {
  const double pa[3] = {centre[0] + radius * std::cos(a), centre[1] + radius * std::sin(a), centre[2]};
  const double pb[3] = {centre[0] + radius * std::cos(b), centre[1] + radius * std::sin(b), centre[2]};
  return transformedArcEnds(centre, pa, pb, radius, m, check, entity, c);
}

// One polyline segment from p to q with the bulge, in the entity's system m.
MvlTopoEdge* segmentEdge(const double* p, const double* q, double bulge, const Matrix m, int check,
                         const kds_name entity, MvlTopoContext* c) {
  // A bulge is the tangent of a quarter of the arc's sweep: bulge 1 gives 4 * atan(1) = pi, a half
  // circle, and bulge 0 a straight segment.
  double angle = 4 * std::atan(bulge);
  if (std::fabs(angle) <= kTol) {
    double tp[3], tq[3];
    transformPoint(m, p, tp);
    transformPoint(m, q, tq);
    return lineEdge(tp, tq, entity, c);
  }
  // A straight segment stays straight under the matrices refused here, but an arc would no longer
  // be circular.
  if (check != 0 && check != -1) return nullptr;
  // Counter-clockwise from a to b.
  const double* a = p;
  const double* b = q;
  // A negative bulge runs clockwise. From (0, 0) to (2, 0) with bulge -1 is the upper half circle
  // about (1, 0), the same arc as bulge 1 from (2, 0) to (0, 0), so the ends are exchanged and the
  // size of the bulge is used.
  if (angle < 0) std::swap(a, b);
  KvGeBulgeArc arc;
  if (!kvgeBulgeArc({a[0], a[1]}, {b[0], b[1]}, std::fabs(bulge), arc)) return nullptr;  // no length: no arc
  const double centre[3] = {arc.center.x, arc.center.y, a[2]};
  return transformedArcEnds(centre, a, b, arc.radius, m, check, entity, c);
}

bool layerFrozen(const char* layer, bool offToo) {
  KvRbChain rec(kvdbTblSearch("LAYER", layer, 0));
  if (!rec) return false;
  const int16_t flags = mvl_group_short(rec.get(), 70, 0);
  // Bit 1 of group 70 marks a frozen layer, and a negative colour in group 62 one that is switched
  // off. A layer without a record counts as neither.
  return (flags & 1) || (offToo && mvl_group_short(rec.get(), 62, 7) < 0);
}

char* dup(const char* s) { return s ? mvl_strdup(s) : nullptr; }

// Asks the layer module whether the properties match the pattern: 1 match, 0 none, -1 failure.
int layerMatches(const char* pattern, const char* layer, int16_t colour, const char* linetype, int16_t lineweight) {
  KvRbChain props(kvutBuildList(8, layer, 62, colour, 6, linetype, 370, lineweight, 0));
  if (!props) return -1;
  MvlLayisRequest request{pattern, props.get(), nullptr};
  if (mvl_layis(&request) == 0) return -1;
  // The match is taken from the text's presence before the text is freed.
  const int match = request.text != nullptr;
  mvl_free(request.text);
  return match;
}

bool wildMatch(const char* string, const char* pattern) {
  // A null or empty string matches nothing, not even a pattern of a lone star. An entity whose
  // former layer is unknown is refused this way.
  return string && *string && kvutWcMatchEx(string, pattern, true) == RTNORM;
}

// The former layer that the 2D structure's hiding keeps in the entity's "KNV_2DHIDE" data (the
// marker 7, then "OE" with the layer and "ML" with its flag). false when it carries none.
bool hiddenLayer(const resbuf* list, std::string& former, bool& kept) {
  const resbuf* self = group(list, -1);
  if (!self) return false;
  MvlEntgetxRequest request;
  request.entity[0] = self->resval.name[0];
  request.entity[1] = self->resval.name[1];
  request.pattern = "KNV_2DHIDE";
  request.what = 0;
  KvRbChain data(mvl_entgetx(&request));
  const resbuf* rb = data.get();
  while (rb && rb->restype != 1001) rb = rb->next;
  rb = rb ? rb->next : nullptr;
  // The marker must come directly after the application name; otherwise the data is taken as not
  // belonging to the hiding, and the caller asks the other module.
  if (!rb || rb->restype != 1040 || rb->resval.real != 7.0) return false;
  former.clear();
  kept = false;
  // Reads key and value as neighbours and stops at the next application's 1001, so data of another
  // application is not mistaken for keys.
  for (rb = rb->next; rb && rb->next && rb->restype != 1001; rb = rb->next) {
    if (rb->restype != 1000 || !rb->resval.str) continue;
    const resbuf* value = rb->next;
    if (std::strcmp(rb->resval.str, "OE") == 0 && value->restype == 1000 && value->resval.str) {
      former = value->resval.str;
    } else if (std::strcmp(rb->resval.str, "ML") == 0 && (value->restype == 1070 || value->restype == 1071)) {
      kept = value->restype == 1070 ? value->resval.i16 != 0 : value->resval.i32 != 0;
    } else {
      continue;
    }
    // Moves onto the value, and the loop's own step then passes it. Without this a layer that is
    // itself called ML would be read as a key.
    rb = value;
  }
  return true;
}

// The layer the entity had before it was hidden, and the flag that keeps it out: by the 2D
// structure when it hides so, else as the hatch-behaviour module reports it (loaded the first
// time). false when neither can tell.
bool formerLayer(const resbuf* list, std::string& former, bool& kept) {
  const KvKn2dStructApi* structure = mvl_getKn2dStructApi();
  // former and kept are filled from one source or the other: the module below is asked only when
  // the structure does not hide this way or the entity carries no such data.
  if (structure && structure->hidingSupport() && hiddenLayer(list, former, kept)) return true;
  if (!mvl_module_is_loaded("MVLBH15") && mvl_bh_load_module() != 1) return false;
  char* layer = nullptr;
  void* data = nullptr;
  int32_t flag = 0;
  const bool answered = mvlbehi_getOriLayprop(list, nullptr, &layer, &data, &flag) != 0;
  // A null layer becomes an empty string, which wildMatch refuses, so an answer without a layer
  // does not let the entity pass.
  former = layer ? layer : "";
  kept = flag != 0;
  mvl_free(layer);
  return answered;
}

// The matrix of a block reference: scale, rotation, the offset scaled and turned plus the
// insertion point, then its own system.
bool insertMatrix(const resbuf* list, const double* offset, Matrix out) {
  double ins[3] = {0, 0, 0};
  if (group(list, 10) && !point(list, 10, ins)) return false;
  const double sx = mvl_group_real(list, 41, 1.0), sy = mvl_group_real(list, 42, 1.0), sz = mvl_group_real(list, 43, 1.0);
  const double rot = mvl_group_real(list, 50, 0.0);
  if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sz) || !std::isfinite(rot)) return false;
  const double zRow[3] = {0, 0, sz};
  const double zero[3] = {0, 0, 0};
  Matrix local;
  mvl_topo_plane_matrix(rot, sx, sy, zRow, zero, local);
  double moved[3];
  transformVector(local, offset, moved);
  // Example without rotation: scale 2, insertion point (10, 0), offset (-1, 0) for a block base of
  // (1, 0). The offset becomes (-2, 0) and the translation (8, 0), so the base point goes to 2 + 8
  // = 10, exactly onto the insertion point.
  for (int k = 0; k < 3; ++k) local[3][k] = moved[k] + ins[k];
  Matrix own;
  if (!ownSystem(list, own)) return false;
  // The local placement acts first and the extrusion's system last, because the insertion point is
  // given in that system.
  mvl_mmult(own, local, out);
  return true;
}

// Each successful push is matched by one popTransform, or by mvl_topo_free_nesting when the whole
// stack is dropped. On failure the stack is unchanged.
bool pushTransform(MvlTopoContext* c, const Matrix m) {
  MvlTopoTransform* t = mvl_topo_new_transform(m, c->transforms);
  if (!t) return false;
  c->transforms = t;
  return true;
}
void popTransform(MvlTopoContext* c) {
  MvlTopoTransform* t = c->transforms;
  if (!t) return;
  c->transforms = t->next;
  std::free(t);
}
void popInsert(MvlTopoContext* c) {
  MvlTopoInsert* level = c->inserts;
  if (!level) return;
  c->inserts = level->next;
  // Cut from its parents first, so that freeing this level does not free the levels still open
  // around it.
  level->next = nullptr;
  mvl_topo_free_nesting(nullptr, &level);
}

// The block names of the open insert levels, innermost last: a block that refers to itself,
// directly or through others, is not entered again while it is open.
struct OpenBlocks {
  std::vector<std::string> names;
  bool open(const char* name) const {
    return std::find(names.begin(), names.end(), std::string(name)) != names.end();
  }
};
OpenBlocks& openBlocks(MvlTopoContext* c) {
  // Made on first use and kept in the context as an untyped pointer. The type is known only in
  // this source, so mvl_topo_context_free casts it back to delete it.
  if (!c->blockNames) c->blockNames = new OpenBlocks;
  return *static_cast<OpenBlocks*>(c->blockNames);
}

}  // namespace

// The corners must follow one another round the frame: the sides are 0-1, 1-2, 2-3 and 3-0. One
// side without length drops all four, so a caller gets a closed frame or nothing.
MvlTopoEdge* mvlTopoFrameEdges(const double (*corners)[3], const kds_name entity, MvlTopoContext* c) {
  MvlTopoEdge* head = nullptr;
  MvlTopoEdge** tail = &head;
  for (int k = 0; k < 4; ++k) {
    MvlTopoEdge* e = lineEdge(corners[k], corners[(k + 1) % 4], entity, c);
    if (!e) {
      freeList(head);
      return nullptr;
    }
    link(tail, e);
  }
  return head;
}

namespace {

MvlTopoEdge* textFrame(const resbuf* list, const kds_name entity, MvlTopoContext* c) {
  Matrix m;
  if (!entityMatrix(list, c, m)) return nullptr;
  double p1[3] = {0, 0, 0}, p2[3] = {0, 0, 0};
  // The box is used relative to the insertion point and before the text's rotation; the margin is
  // added in that state, and rotation, insertion point and matrix follow below.
  if (kvedTextBox(list, p1, p2) != RTNORM || !finite3(p1) || !finite3(p2)) return nullptr;
  double ins[3] = {0, 0, 0};
  if (!point(list, 10, ins)) return nullptr;
  const double rot = mvl_group_real(list, 50, 0.0);
  if (!std::isfinite(rot)) return nullptr;
  double mx, my;
  if (c->flags & MVL_KONTUR_RELATIVE_GAP) {
    // A relative gap is a share of the box height: a height of 2.5 with a gap of 0.2 gives a
    // margin of 0.5 on every side.
    mx = my = (p2[1] - p1[1]) * c->gap;
  } else {
    // The gap is a distance in the search's system: the text's own axes may be scaled.
    const double ux[3] = {std::cos(rot), std::sin(rot), 0}, uy[3] = {-std::sin(rot), std::cos(rot), 0};
    double tx[3], ty[3];
    transformVector(m, ux, tx);
    transformVector(m, uy, ty);
    const double lx = std::hypot(tx[0], tx[1]), ly = std::hypot(ty[0], ty[1]);
    // In a block scaled by 4 a gap of 1 becomes 0.25 in the text's own units and grows back to 1
    // with the matrix. An axis scaled to nothing would divide by zero, so the frame is given up.
    if (!(lx > kTol) || !(ly > kTol)) return nullptr;
    mx = c->gap / lx;
    my = c->gap / ly;
  }
  const double local[4][2] = {{p1[0] - mx, p1[1] - my}, {p2[0] + mx, p1[1] - my}, {p2[0] + mx, p2[1] + my},
                              {p1[0] - mx, p2[1] + my}};
  double corners[4][3];
  for (int k = 0; k < 4; ++k) {
    const double x = local[k][0], y = local[k][1];
    const double placed[3] = {ins[0] + x * std::cos(rot) - y * std::sin(rot), ins[1] + x * std::sin(rot) + y * std::cos(rot),
                              ins[2]};
    transformPoint(m, placed, corners[k]);
  }
  return mvlTopoFrameEdges(corners, entity, c);
}

// A block's multi-line text carried into the world: its insertion point and direction through
// the block's matrix, the direction normalised, the height and the reference width scaled by the
// direction's length (a rotation given as an angle gives way to the direction). Null for a text
// that the matrix flattens (a zero-scaled insert) or when memory runs out.
resbuf* mtextInWorld(const resbuf* list, const Matrix toWorld) {
  double p[3] = {0, 0, 0}, d[3] = {1, 0, 0};
  if (!point(list, 10, p) || (group(list, 11) && !point(list, 11, d))) return nullptr;
  double tp[3], td[3];
  transformPoint(toWorld, p, tp);
  transformVector(toWorld, d, td);
  const double own = std::hypot(d[0], d[1], d[2]), carried = std::hypot(td[0], td[1], td[2]);
  // A direction without length divides by zero here; the test below refuses the result, so no
  // group is copied with it.
  const double scale = carried / own;
  if (!(own > kTol) || !(scale > kTol) || !std::isfinite(scale) || !finite3(tp)) return nullptr;
  KvRbChain copy;
  KvRbAppender out(copy);
  for (const resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype == 50 || rb->restype == 11) continue;
    // Copies a single group, since the end given to the copy is exclusive. The chain under
    // construction is owned by copy, so an early return frees what has been built so far.
    resbuf* g = out.append(mvl_copylist(const_cast<resbuf*>(rb), rb->next));
    if (!g) return nullptr;
    if (g->restype == 10) std::copy(tp, tp + 3, g->resval.point);
    if (g->restype == 40 || g->restype == 41) g->resval.real *= scale;
  }
  resbuf* dir = out.add(11);
  if (!dir) return nullptr;
  for (int k = 0; k < 3; ++k) dir->resval.point[k] = td[k] / carried;
  return copy.release();
}

// A multi-line text: its box through the nesting matrix into the search's system. Inside a block
// the box is that of a temporary copy of the text carried into the world, measured as the host
// measures a new text.
MvlTopoEdge* mtextFrame(const resbuf* list, const kds_name entity, int depth, MvlTopoContext* c) {
  double box[4][3];
  MvlTextBoxReq request{const_cast<resbuf*>(list), box, static_cast<int16_t>(c->flags & MVL_KONTUR_RELATIVE_GAP ? 2 : 1),
                        1};
  Matrix toSearch;
  std::copy(&top(c)[0][0], &top(c)[0][0] + 16, &toSearch[0][0]);
  if (depth > 0) {
    Matrix userToWorld, toWorld;
    // The nesting ends in the user system, but the temporary text has to stand in the world, so
    // the way back from user to world is added behind it.
    systemMatrix(1, 0, userToWorld);
    mvl_mmult(userToWorld, top(c), toWorld);
    KvRbChain inWorld(mtextInWorld(list, toWorld));
    if (!inWorld) return nullptr;
    request.elist = inWorld.get();
    if (mvl_textbox_measured(&request) != 1) return nullptr;
    // The copy already contains the whole nesting, and its box comes out in the world. Using the
    // nesting matrix again would scale and move it twice, so only the step from the world to the
    // user system remains.
    mvlTopoWorldToUser(toSearch);
  } else if (mvl_textbox(&request) != 1) {
    return nullptr;
  }
  double corners[4][3];
  for (int k = 0; k < 4; ++k) {
    if (!finite3(box[k])) return nullptr;
    transformPoint(toSearch, box[k], corners[k]);
  }
  return mvlTopoFrameEdges(corners, entity, c);
}

MvlTopoEdge* buildFrom(const resbuf* list, int depth, MvlTopoContext* c);

int fileAll(MvlTopoContext* c, MvlTopoEdge* list) {
  while (list) {
    MvlTopoEdge* next = list->next;
    // Cut from the chain first, so that each edge enters the trees as a single one. An empty list
    // runs through without a turn and counts as success.
    list->next = nullptr;
    if (!mvl_topo_file_edge(c, list)) {
      mvl_topo_free_edge(&list);
      freeList(next);
      return 0;
    }
    list = next;
  }
  return 1;
}

// box holds minimum x, minimum y, maximum x, maximum y. The four comparisons never answer 0, so no
// two edges look equal to a tree, and edges with the same bound are told apart by position; an
// equal key goes the way of a smaller one.
int edgeCompareMinX(const void* key, const void* payload) {
  return static_cast<const MvlTopoEdge*>(key)->box[0] > static_cast<const MvlTopoEdge*>(payload)->box[0] ? 1 : -1;
}
int edgeCompareMinY(const void* key, const void* payload) {
  return static_cast<const MvlTopoEdge*>(key)->box[1] > static_cast<const MvlTopoEdge*>(payload)->box[1] ? 1 : -1;
}
int edgeCompareMaxX(const void* key, const void* payload) {
  return static_cast<const MvlTopoEdge*>(key)->box[2] > static_cast<const MvlTopoEdge*>(payload)->box[2] ? 1 : -1;
}
int edgeCompareMaxY(const void* key, const void* payload) {
  return static_cast<const MvlTopoEdge*>(key)->box[3] > static_cast<const MvlTopoEdge*>(payload)->box[3] ? 1 : -1;
}
void* sameEdge(void* key) { return key; }

// The collection's walk: one entity, then (for an accepted insert) its block and attributes.
class Collector {
 public:
  explicit Collector(MvlTopoContext* c) : m_c(c) {}

  // Handles the entity and moves the cursor past what it consumed (vertices, SEQEND). false
  // after a user break or when memory runs out.
  bool entity(const kds_name name, kds_name cursor, int depth) {
    // The cursor starts at the entity itself. Polylines and inserts move it over their vertices or
    // attributes, and block() goes on from wherever it stands.
    cursor[0] = name[0];
    cursor[1] = name[1];
    if (!poll()) return false;
    KvRbChain list(mvl_topo_entget(name));
    // An entity that cannot be read is passed over; false is kept for conditions that end the
    // whole collection.
    if (!list) return true;
    int32_t hardware = 0;  // an absent module answers without touching it: no object of its
    const int64_t id[2] = {name[0], name[1]};
    mvlbehi_behi_isKnvBhHardware(id, &hardware);
    if (hardware) {
      // Group 60 other than 0 marks an invisible entity. Hardware does not go through handle(),
      // which makes the same test for the others.
      if (mvl_group_short(list.get(), 60, 0) != 0) return true;
      return file(mvl_topo_hardware_edges(name, depth, m_c));
    }
    return handle(list.get(), cursor, depth);
  }

  // A neutral entity, which lives in no drawing: a polyline gives its pieces to the array, to
  // come later; a block reference is dropped; any other is read as the list it converts to.
  bool neutral(const MvDbEntity* entity, MvArray<MvDbEntity*>& more) {
    if (!poll()) return false;
    if (dynamic_cast<const MvDbBlockRef*>(entity)) return true;
    if (const auto* polyline = dynamic_cast<const MvDbPolyline*>(entity)) {
      polyline->explode(more);
      return true;
    }
    resbuf* raw = nullptr;
    if (!entity || !MvCast::convert(entity, raw)) return true;
    KvRbChain list(raw);
    // A neutral entity has no place in a drawing sequence, so this cursor only satisfies the call
    // and is dropped.
    kds_name cursor = {0, 0};
    return handle(list.get(), cursor, 0);
  }

  int status() const { return m_status; }

 private:
  // Every eighth entity asks for a user break.
  bool poll() {
    // The count runs on through nested blocks, since they share this object, so a single insert
    // with a large content can be interrupted too.
    if (++m_count % 8 == 0 && mvl_topo_userbreak()) {
      m_status = kUserBreak;
      return false;
    }
    return true;
  }

  bool file(MvlTopoEdge* edges) {
    if (fileAll(m_c, edges)) return true;
    m_status = 0;
    return false;
  }

  bool handle(const resbuf* list, kds_name cursor, int depth) {
    if (mvl_group_short(list, 60, 0) != 0) return true;
    const char* type = text(list, 0, "");
    // Of the calls that receive the cursor, the old-style polyline and the insert move it, since
    // their parts follow them as separate entities; a LWPOLYLINE carries its vertices itself.
    if (std::strcmp(type, "POLYLINE") == 0) return file(mvl_topo_polyline_edges(list, depth, cursor, m_c));
    if (std::strcmp(type, "LWPOLYLINE") == 0) return file(mvl_topo_lwpolyline_edges(list, depth, cursor, m_c));
    if (std::strcmp(type, "INSERT") == 0) return insert(list, cursor, depth);
    if (std::strcmp(type, "TEXT") == 0 || std::strcmp(type, "MTEXT") == 0 || std::strcmp(type, "ATTRIB") == 0) {
      if ((m_c->flags & MVL_KONTUR_NO_TEXTS) || layerFrozen(text(list, 8, "0"), false)) return true;
      // Text frames do not go into the trees: they are hung behind the context's own list of
      // frames. A text without a frame gives null, which leaves that list as it was.
      MvlTopoEdge* frame = mvl_topo_text_edges(list, depth, m_c);
      MvlTopoEdge** end = &m_c->frames;
      while (*end) end = &(*end)->next;
      *end = frame;
      return true;
    }
    return file(buildFrom(list, depth, m_c));
  }

  // Reads the block once per instance of a multiple insert (columns first), then the insert's
  // attributes.
  bool insert(const resbuf* list, kds_name cursor, int depth) {
    kds_name first = {0, 0};
    // Without an offset this call opens the insert level and pushes the matrix of the first
    // instance. A refused insert is passed over and the collection continues.
    if (!mvl_topo_enter_insert(list, nullptr, first, depth, m_c)) return true;
    // The counts are raised to at least 1, so an insert with 0 columns or rows is still read once.
    const int16_t columns = std::max<int16_t>(1, mvl_group_short(list, 70, 1));
    const int16_t rows = std::max<int16_t>(1, mvl_group_short(list, 71, 1));
    const double dx = mvl_group_real(list, 44, 0.0), dy = mvl_group_real(list, 45, 0.0);
    const double sx = mvl_group_real(list, 41, 1.0), sy = mvl_group_real(list, 42, 1.0);
    bool ok = true;
    for (int16_t row = 0; ok && row < rows; ++row) {
      for (int16_t column = 0; ok && column < columns; ++column) {
        if (row || column) {
          // insertMatrix scales the offset, but the spacing is meant unscaled, so the scale is
          // divided out first. Spacing 10, x scale 2, column 3: 3 * 10 / 2 = 15, which the matrix
          // turns back into 30.
          const double offset[3] = {column * dx / sx, row * dy / sy, 0};
          // A scale of 0 makes the offset infinite or not a number. The loop is left before a
          // matrix is pushed for this instance, so there is nothing to pop.
          if (!std::isfinite(offset[0]) || !std::isfinite(offset[1])) break;
          if (!mvl_topo_enter_insert(list, offset, first, depth, m_c)) break;
          m_c->inserts->row = row;
          m_c->inserts->column = column;
        }
        ok = block(first, depth + 1);
        // Popped after a failure of the block as well, so that every instance leaves the stack as
        // it found it.
        popTransform(m_c);
      }
    }
    if (ok && mvl_group_short(list, 66, 0) == 1) {
      // The attributes lie in the insert's own parent system, their properties by the insert.
      kds_name next = {cursor[0], cursor[1]};
      while (ok && kvdbEntNext(next, next) == RTNORM) {
        KvRbChain piece(mvl_topo_entget(next));
        if (!piece) break;
        // The insert's cursor follows each attribute up to and including SEQEND, so the enclosing
        // block continues behind them and does not read them a second time.
        cursor[0] = next[0];
        cursor[1] = next[1];
        if (std::strcmp(text(piece.get(), 0, ""), "SEQEND") == 0) break;
        // A copy, so that whatever the handling does to its cursor leaves this walk alone.
        kds_name inner = {next[0], next[1]};
        ok = handle(piece.get(), inner, depth + 1);
      }
    }
    // Undoes what the first mvl_topo_enter_insert opened. It comes after the attributes, which
    // still take their layer and colour from this level.
    openBlocks(m_c).names.pop_back();
    popInsert(m_c);
    return ok;
  }

  bool block(const kds_name first, int depth) {
    kds_name name = {first[0], first[1]};
    // An empty block reports the name 0, 0 and is finished at once.
    if (!name[0] && !name[1]) return true;
    while (true) {
      kds_name cursor = {name[0], name[1]};
      if (!entity(name, cursor, depth)) return false;
      // Continues from the cursor, not from the name just read: after a polyline the next entity
      // is the one behind its SEQEND. The end of the block shows as a failed step and counts as
      // success.
      if (kvdbEntNext(cursor, name) != RTNORM) return true;
    }
  }

  MvlTopoContext* m_c;
  int m_count = 0;
  int m_status = 1;
};

MvlTopoEdge* buildFrom(const resbuf* list, int depth, MvlTopoContext* c) {
  const char* type = text(list, 0, "");
  if (std::strcmp(type, "LINE") == 0) return mvl_topo_line_edges(list, c);
  if (std::strcmp(type, "ARC") == 0) return mvl_topo_arc_edges(list, depth, c);
  if (std::strcmp(type, "CIRCLE") == 0) return mvl_topo_circle_edges(list, depth, c);
  if (std::strcmp(type, "ELLIPSE") == 0)
    return (c->flags & MVL_KONTUR_NO_ELLIPSES) ? nullptr : mvl_topo_ellipse_edges(list, depth, c);
  // Types without a builder give no edges. The pieces of hardware come through here as well, so
  // they too are limited to lines, arcs, circles and ellipses.
  return nullptr;
}

// Whether the builder drops the entity: only a decided filter that refuses it.
bool filteredOut(const resbuf* list, MvlTopoContext* c) {
  int pass = 1;
  return mvl_topo_layer_filter(list, c, &pass) == 1 && !pass;
}

}  // namespace

extern "C" {

void mvl_topo_context_init(MvlTopoContext* c, const kds_name input, double* pick, const char* layerFilter,
                           uint32_t flags, double gap) {
  if (input) {
    c->input[0] = input[0];
    c->input[1] = input[1];
  }
  // The pick point and the layer filter are kept as pointers, so both must outlive the context's
  // use. Without a pick point the reference lies in the context itself, and the NO_PICK flag lets
  // the edges move it.
  c->reference = pick ? pick : c->ownReference;
  c->layerFilter = layerFilter;
  c->flags = flags | MVL_KONTUR_BOXES | (pick ? 0u : static_cast<uint32_t>(MVL_KONTUR_NO_PICK));
  c->gap = gap;
}

void mvl_topo_context_free(MvlTopoContext* c) {
  // Every edge hangs in a tree by maximum and in one by minimum. The trees by maximum are freed
  // without their edges (0), those by minimum with them (1), so each edge is freed once.
  mvl_tree_free(&c->tallMax, 0);
  mvl_tree_free(&c->wideMax, 0);
  mvl_tree_free(&c->tallMin, 1);
  mvl_tree_free(&c->wideMin, 1);
  mvl_tree_free_points(&c->points);
  mvl_topo_free_frames(&c->frames);
  mvl_topo_free_nesting(&c->transforms, &c->inserts);
  delete static_cast<OpenBlocks*>(c->blockNames);
  c->blockNames = nullptr;
  mvl_topo_loop_index_free(c);
  mvl_topo_edge_grid_free(c);
  c->seeds.clear();
  c->visited.clear();
  c->seedCursor = 0;
}

resbuf* mvl_topo_entget(const kds_name entity) {
  MvlEntgetxRequest request;
  request.entity[0] = entity[0];
  request.entity[1] = entity[1];
  request.pattern = "MAVREN_MVLBH_13";
  return mvl_entgetx(&request);
}

int mvl_topo_file_edge(MvlTopoContext* c, MvlTopoEdge* e) {
  e->flags = 0;
  // The grid is built from the trees and would not know the new edge. It is dropped here, and the
  // next query for candidates builds it again.
  mvl_topo_edge_grid_free(c);
  const double width = e->box[2] - e->box[0], height = e->box[3] - e->box[1];
  // Edges are split by shape: from (0, 0) to (1, 5) is tall and sorted by x, from (0, 0) to (5, 1)
  // is wide and sorted by y. A square box counts as wide, since the comparison is strict.
  const bool tall = height > width;
  void* found = nullptr;
  MvlTreeNode** byMin = tall ? &c->tallMin : &c->wideMin;
  MvlTreeNode** byMax = tall ? &c->tallMax : &c->wideMax;
  mvl_tree_insert(byMin, e, tall ? edgeCompareMinX : edgeCompareMinY, sameEdge, &found);
  if (!found) return 0;
  found = nullptr;
  mvl_tree_insert(byMax, e, tall ? edgeCompareMaxX : edgeCompareMaxY, sameEdge, &found);
  if (!found) return 0;  // the tree by minimum holds it and frees it with the context
  // Remembers the largest width among the tall edges or the largest height among the wide ones,
  // whichever group this edge joined.
  double& extent = tall ? c->tallWidth : c->wideHeight;
  extent = std::max(extent, tall ? width : height);
  return 1;
}

// Moves the reference to the candidate furthest to the right. For arcs and ellipses the candidate
// is the centre plus the radius or major length, whether or not the curve reaches it: an arc about
// (5, 2) with radius 3 gives (8, 2) even if it is the left half.
void mvl_topo_update_reference(const MvlTopoEdge* e, MvlTopoContext* c) {
  double candidate[3] = {0, 0, 0};
  switch (e->kind) {
    case 'A':
      candidate[0] = e->first[0] + e->second[2];
      candidate[1] = e->first[1];
      break;
    case 'E':
      candidate[0] = e->first[0] + std::hypot(e->direction[0], e->direction[1]);
      candidate[1] = e->first[1];
      break;
    default: {
      const double* p = e->second[0] > e->first[0] ? e->second : e->first;
      candidate[0] = p[0];
      candidate[1] = p[1];
    }
  }
  candidate[2] = e->kind == 'L' || e->kind == 'N' ? 0 : e->first[2];
  // The first candidate is taken without comparison, as the reference holds no result yet. At
  // equal x the earlier one stays.
  if (!(c->flags & MVL_KONTUR_REFERENCE_SET) || candidate[0] > c->reference[0]) {
    std::copy(candidate, candidate + 3, c->reference);
    c->flags |= MVL_KONTUR_REFERENCE_SET;
  }
}

MvlTopoEdge* mvl_topo_hardware_edges(const kds_name object, int depth, MvlTopoContext* c) {
  kds_name name = {object ? object[0] : 0, object ? object[1] : 0};
  resbuf* lists = nullptr;
  int64_t id[2] = {name[0], name[1]};
  const int32_t answered = mvlbehi_behi_knv2contour(id, &lists, 1129, 0);
  // Takes the list before the answer is checked, so it is freed on the early return as well.
  KvRbChain owned(lists);
  if (answered != 1) return nullptr;
  MvlTopoEdge* head = nullptr;
  MvlTopoEdge** tail = &head;
  // The answer is a list of entity lists, each framed by list begin and list end.
  for (resbuf* rb = lists; rb; rb = rb->next) {
    if (rb->restype != RTLB) continue;
    // Counts begins and ends to find the end that belongs to this begin, so lists nested inside
    // stay part of the piece. A begin without its end stops the reading.
    resbuf* end = rb;
    int level = 0;
    for (; end; end = end->next) {
      if (end->restype == RTLB) ++level;
      if (end->restype == RTLE && --level == 0) break;
    }
    if (!end) break;
    // The copy runs from behind the list begin up to, but not including, the list end, which
    // leaves the bare entity groups the builders expect.
    KvRbChain piece(mvl_copylist(rb->next, end));
    for (MvlTopoEdge* e = piece ? buildFrom(piece.get(), depth, c) : nullptr; e;) {
      MvlTopoEdge* next = e->next;
      e->next = nullptr;
      // Replaces whatever name the piece gave, so that every edge leads back to the hardware
      // object.
      e->entity[0] = name[0];
      e->entity[1] = name[1];
      link(tail, e);
      e = next;
    }
    // Jumps to the end of the piece just read; the loop's step then goes to the next list and not
    // into the groups of this one.
    rb = end;
  }
  return head;
}

// Returns 1 when a decision was reached and puts it in pass; returns 0 when none was possible,
// with pass at 0. filteredOut keeps the entity in that second case.
int mvl_topo_layer_filter(const resbuf* list, MvlTopoContext* c, int* pass) {
  *pass = 0;
  const MvlTopoInsert* level = c->inserts;
  const char* layer = text(list, 8, "0");
  int16_t colour = mvl_group_short(list, 62, 256);
  const char* linetype = text(list, 6, "BYLAYER");
  int16_t lineweight = mvl_group_short(list, 370, -1);
  // Layer 0, colour 0, BYBLOCK and lineweight -2 take the value of the enclosing insert. One step
  // up is enough at any depth, because mvl_topo_enter_insert has already resolved the insert's own
  // layer, colour and lineweight against its parent.
  if (std::strcmp(layer, "0") == 0 && level && level->layer) layer = level->layer;
  if (colour == 0) colour = level ? level->colour : 256;
  if (strcasecmp(linetype, "BYBLOCK") == 0) linetype = level && level->linetype ? level->linetype : "BYLAYER";
  if (lineweight == -2) lineweight = level ? level->lineweight : -1;

  // Owns the fetched pattern until the function returns, since filter points into it.
  std::unique_ptr<char, void* (*)(void*)> special(nullptr, mvl_free);
  const char* filter = c->layerFilter;
  if (!filter) {
    special.reset(mvl_layspz());
    filter = special.get();
    if (!filter) return 0;
  }
  const int match = layerMatches(filter, layer, colour, linetype, lineweight);
  if (match < 0) return 0;
  // The sense turns round here: without a filter from the caller the fetched pattern names layers
  // to leave out, so a match drops the entity; with the caller's filter a match admits it.
  if (!c->layerFilter) {
    *pass = !match;
  } else if (match) {
    *pass = 1;
  } else if (c->flags & MVL_KONTUR_LAYER_FILTER) {
    // A hidden entity may lie on another layer now, so a failed match is tried again with the
    // layer it had before. The flag that keeps it out counts only while frozen and switched-off
    // layers are not being skipped.
    std::string former;
    bool kept = false;
    if (!formerLayer(list, former, kept)) return 0;
    *pass = wildMatch(former.c_str(), c->layerFilter) && (!kept || (c->flags & MVL_KONTUR_SKIP_OFF_FROZEN));
  }
  // Uses the layer after inheritance: an entity on layer 0 of a block is judged by the layer of
  // its insert.
  if (*pass && (c->flags & MVL_KONTUR_SKIP_OFF_FROZEN) && layerFrozen(layer, true)) *pass = 0;
  return 1;
}

// 1 for x and y axes of different length, 2 for axes not at right angles, -1 for a mirroring, 0
// otherwise. Scales of 2 and 3 give 1; x to -x gives the determinant -1 and so -1. The comparisons
// are negated so that a matrix with numbers that are not finite ends in 1.
int mvl_topo_matrix_check(const double m[4][4]) {
  const double xl = std::hypot(m[0][0], m[0][1]), yl = std::hypot(m[1][0], m[1][1]);
  if (!(std::fabs(xl - yl) < kTol)) return 1;
  if (!(std::fabs(m[0][0] * m[1][0] + m[0][1] * m[1][1]) <= kTol)) return 2;
  return m[0][0] * m[1][1] - m[0][1] * m[1][0] < 0 ? -1 : 0;
}

MvlTopoEdge* mvl_topo_line_edges(const resbuf* list, MvlTopoContext* c) {
  // No matrix check follows, unlike for arcs and circles: a line stays a line under a skewed or
  // unequal scale.
  if (filteredOut(list, c)) return nullptr;
  double a[3], b[3];
  Matrix m;
  if (!point(list, 10, a) || !point(list, 11, b) || !entityMatrix(list, c, m)) return nullptr;
  double ta[3], tb[3];
  transformPoint(m, a, ta);
  transformPoint(m, b, tb);
  const resbuf* name = group(list, -1);
  return lineEdge(ta, tb, name ? name->resval.name : nullptr, c);
}

MvlTopoEdge* mvl_topo_circle_edges(const resbuf* list, int, MvlTopoContext* c) {
  if (filteredOut(list, c)) return nullptr;
  double centre[3];
  Matrix m;
  if (!point(list, 10, centre) || !entityMatrix(list, c, m)) return nullptr;
  const double radius = mvl_group_real(list, 40, 0.0);
  const int check = mvl_topo_matrix_check(m);
  // The mirrored case needs no treatment of its own, since the two halves of a circle cover it in
  // either sense.
  if (check == 1 || check == 2 || !std::isfinite(radius)) return nullptr;
  const resbuf* rb = group(list, -1);
  const int64_t* name = rb ? rb->resval.name : nullptr;
  double tc[3];
  transformPoint(m, centre, tc);
  const double r = radius * xAxisLength(m);
  MvlTopoEdge* first = arcEdge(tc, kHalfStart, kHalfStart + kPi, r, name, c);
  if (!first) return nullptr;
  // Ends at 0.2, below its start of 0.2 + pi. That is allowed for arcs: mvl_topo_edge_box brings
  // the sweep of -pi to pi by adding a full turn.
  first->next = arcEdge(tc, kHalfStart + kPi, kHalfStart, r, name, c);
  if (!first->next) freeList(first), first = nullptr;
  return first;
}

MvlTopoEdge* mvl_topo_arc_edges(const resbuf* list, int, MvlTopoContext* c) {
  if (filteredOut(list, c)) return nullptr;
  double centre[3];
  Matrix m;
  if (!point(list, 10, centre) || !entityMatrix(list, c, m)) return nullptr;
  const int check = mvl_topo_matrix_check(m);
  if (check == 1 || check == 2) return nullptr;
  const resbuf* rb = group(list, -1);
  // The angles are in radians and default to 0. A list without both has equal angles and therefore
  // gives no edge.
  return transformedArc(centre, mvl_group_real(list, 40, 0.0), mvl_group_real(list, 50, 0.0), mvl_group_real(list, 51, 0.0), m, check,
                        rb ? rb->resval.name : nullptr, c);
}

MvlTopoEdge* mvl_topo_ellipse_edges(const resbuf* list, int depth, MvlTopoContext* c) {
  if (filteredOut(list, c)) return nullptr;
  double centre[3], major[3], n[3] = {0, 0, 1};
  if (!point(list, 10, centre) || !point(list, 11, major) || (group(list, 210) && !point(list, 210, n))) return nullptr;
  const double ratio = mvl_group_real(list, 40, 0.0);
  double start = mvl_group_real(list, 41, 0.0), end = mvl_group_real(list, 42, kTwoPi);
  if (!std::isfinite(ratio) || !std::isfinite(start) || !std::isfinite(end)) return nullptr;
  // Ellipses hold world coordinates: at the top level the elevation along the extrusion goes.
  if (depth == 0) {
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (!(nn > 0)) return nullptr;
    // Removes the part of the centre that lies along the extrusion: (3, 4, 7) with (0, 0, 1)
    // becomes (3, 4, 0). Dividing by the squared length lets an extrusion of any length serve.
    const double along = (centre[0] * n[0] + centre[1] * n[1] + centre[2] * n[2]) / nn;
    for (int k = 0; k < 3; ++k) centre[k] -= along * n[k];
  }
  const double (*m)[4] = top(c);
  const int check = mvl_topo_matrix_check(m);
  if (check == 1 || check == 2) return nullptr;
  double tn[3], tc[3], tm[3];
  transformVector(m, n, tn);
  // The ellipse must lie parallel to the search's plane. A tilted one would appear with other axes
  // in plan, so it gives no edge.
  if (!(std::fabs(tn[0]) <= kTol && std::fabs(tn[1]) <= kTol && std::fabs(tn[2]) > kTol)) return nullptr;
  transformPoint(m, centre, tc);
  transformVector(m, major, tm);
  const double a = std::hypot(tm[0], tm[1]);
  if (!((ratio * a) * (ratio * a) > 1e-18) || !finite3(tc)) return nullptr;
  // Turns the major axis to point right, or up when it is vertical, and moves the parameters by
  // half a turn so that the points stay: axis (-2, 0) at 0 and axis (2, 0) at pi are both the
  // point (-2, 0).
  if (std::fabs(tm[0]) <= kTol ? tm[1] < 0 : tm[0] < 0) {
    tm[0] = -tm[0], tm[1] = -tm[1];
    const double shift = start >= kPi ? -kPi : kPi;
    start += shift, end += shift;
  }
  const double sweepRaw = end - start;
  if (std::fabs(sweepRaw) <= kTol) return nullptr;
  // Brought into one positive turn by the two loops below: from 5 to 1 the raw sweep is -4, which
  // becomes about 2.283.
  double sweep = sweepRaw;
  while (sweep < -kTol) sweep += kTwoPi;
  while (sweep > kTwoPi + kTol) sweep -= kTwoPi;
  const resbuf* rb = group(list, -1);
  const int64_t* name = rb ? rb->resval.name : nullptr;
  // For kind E, first is the centre, second holds the start and end parameters and the ratio of
  // the axes, and direction is the major axis at its full length, not a unit vector as for a line.
  auto make = [&](double s, double e) -> MvlTopoEdge* {
    MvlTopoEdge* edge = newEdge('E', name);
    if (!edge) return nullptr;
    std::copy(tc, tc + 3, edge->first);
    edge->second[0] = s;
    edge->second[1] = e;
    edge->second[2] = ratio;
    edge->direction[0] = tm[0];
    edge->direction[1] = tm[1];
    finish(edge, c);
    return edge;
  };
  if (std::fabs(sweep - kTwoPi) <= kTol) {
    MvlTopoEdge* first = make(kHalfStart, kHalfStart + kPi);
    if (!first) return nullptr;
    // Unlike the second half of a circle this one ends above its start, because mvl_topo_edge_box
    // looks for extremes between the two parameters as plain numbers.
    first->next = make(kHalfStart + kPi, kHalfStart + kTwoPi);
    if (!first->next) freeList(first), first = nullptr;
    return first;
  }
  while (start < -kTol) start += kTwoPi;
  while (start > kTwoPi + kTol) start -= kTwoPi;
  // A start that is a full turn by rounding becomes 0, so that equal ellipses get equal
  // parameters.
  if (std::fabs(start) <= kTol || std::fabs(start - kTwoPi) <= kTol) start = 0;
  // Seen from above, the parameters of an ellipse whose normal points down run clockwise. The
  // range is reflected to run the other way: start 0 with a sweep of pi/2 becomes 3/2 pi to 2 pi.
  if (tn[2] < 0) {
    start = kTwoPi - (start + sweep);
    if (start < 0) start += kTwoPi;
  }
  return make(start, start + sweep);
}

MvlTopoEdge* mvl_topo_polyline_edges(const resbuf* list, int, kds_name cursor, MvlTopoContext* c) {
  const resbuf* rb = group(list, -1);
  if (!rb) return nullptr;
  kds_name self = {rb->resval.name[0], rb->resval.name[1]};
  const int16_t flags = mvl_group_short(list, 70, 0);
  // Walks to the SEQEND, each vertex's list handed to the visitor.
  auto walk = [&](auto&& visit) {
    kds_name at = {self[0], self[1]};
    while (kvdbEntNext(at, at) == RTNORM) {
      KvRbChain vertex(kvdbEntGet(at));
      if (!vertex) break;
      // Set before the type is tested, so the cursor also covers the SEQEND that ends the walk.
      cursor[0] = at[0];
      cursor[1] = at[1];
      if (std::strcmp(text(vertex.get(), 0, ""), "VERTEX") != 0) break;
      visit(vertex.get(), at);
    }
  };
  // Meshes give no edges. The cursor stays on the header here, so their vertices come up as
  // entities of their own, for which buildFrom has no builder.
  if (flags & (16 | 32 | 64)) return nullptr;
  if (filteredOut(list, c)) {
    // A filtered polyline is still walked, with a visitor that does nothing, so that the cursor
    // passes its vertices.
    walk([](const resbuf*, const kds_name) {});
    return nullptr;
  }
  Matrix m;
  // Without a usable matrix the vertices are walked all the same, and segment() adds nothing; the
  // cursor has to move in either case.
  const bool placed = entityMatrix(list, c, m);
  const int check = placed ? mvl_topo_matrix_check(m) : 1;
  MvlTopoEdge* head = nullptr;
  MvlTopoEdge** tail = &head;
  bool started = false;
  double firstPoint[3] = {0, 0, 0}, previous[3] = {0, 0, 0};
  double bulge = 0;
  kds_name previousName = {0, 0};
  auto segment = [&](const double* p, const double* q, double b, const kds_name owner) {
    if (!placed) return;
    if (MvlTopoEdge* e = segmentEdge(p, q, b, m, check, owner, c)) link(tail, e);
  };
  walk([&](const resbuf* vertex, const kds_name at) {
    if (mvl_group_short(vertex, 70, 0) & 16) return;  // a frame point of a spline fit
    double p[3];
    // A vertex that cannot be read is passed over, and the next segment joins its two neighbours.
    if (!point(vertex, 10, p)) return;
    if (started) {
      // A segment belongs to the vertex at its start: bulge and name come from the previous
      // vertex, not from the one just read.
      segment(previous, p, bulge, previousName);
    } else {
      std::copy(p, p + 3, firstPoint);
      started = true;
    }
    std::copy(p, p + 3, previous);
    bulge = mvl_group_real(vertex, 42, 0.0);
    previousName[0] = at[0], previousName[1] = at[1];
  });
  // The closing segment goes from the last vertex to the first with the bulge of the last. It must
  // wait for the end of the walk, when previous is the last vertex.
  if (started && (flags & 1)) segment(previous, firstPoint, bulge, previousName);
  return head;
}

MvlTopoEdge* mvl_topo_lwpolyline_edges(const resbuf* list, int, kds_name, MvlTopoContext* c) {
  const int16_t flags = mvl_group_short(list, 70, 0);
  if (flags >= 16 || filteredOut(list, c)) return nullptr;
  Matrix m;
  if (!entityMatrix(list, c, m)) return nullptr;
  const int check = mvl_topo_matrix_check(m);
  if (check == 1 || check == 2) return nullptr;
  const resbuf* rb = group(list, -1);
  // The name is required here, unlike for a line, since the segments are read from the opened
  // object and not from the list.
  if (!rb) return nullptr;
  const int64_t* name = rb->resval.name;
  KvDbObjectId id;
  if (kvdbGetObjectId(id, name) != Kv::eOk) return nullptr;
  KvDbObjectPointer<KvDbPolyline> polyline(id, KvDb::kForRead);
  if (!polyline) return nullptr;
  // The host's segments lie in world coordinates (of the block when inside one): only the
  // nesting matrix takes them into the search's system.
  const double (*nesting)[4] = top(c);
  const auto placed = [nesting](const KvGePoint3d& p, double* out) {
    const double in[3] = {p.x, p.y, p.z};
    transformPoint(nesting, in, out);
  };
  const KvGeVector3d normal = polyline->normal();
  const unsigned n = polyline->numVerts();
  // Four vertices give three segments when open and four when closed; fewer than two give none.
  const unsigned segments = n < 2 ? 0 : polyline->isClosed() ? n : n - 1;
  MvlTopoEdge* head = nullptr;
  MvlTopoEdge** tail = &head;
  for (unsigned k = 0; k < segments; ++k) {
    MvlTopoEdge* e = nullptr;
    switch (polyline->segType(k)) {
      case KvDbPolyline::kLine: {
        KvGeLineSeg3d line;
        if (polyline->getLineSegAt(k, line) != Kv::eOk) break;
        double a[3], b[3];
        placed(line.startPoint(), a);
        placed(line.endPoint(), b);
        e = lineEdge(a, b, name, c);
        break;
      }
      case KvDbPolyline::kArc: {
        KvGeCircArc3d arc;
        if (polyline->getArcSegAt(k, arc) != Kv::eOk) break;
        double centre[3], a[3], b[3];
        placed(arc.center(), centre);
        // The arc's own normal may point against the polyline's. Its ends are then exchanged, so
        // that a to b runs counter-clockwise about the polyline's normal.
        const bool sameWay = normal.dotProduct(arc.normal()) > 0;
        placed(sameWay ? arc.startPoint() : arc.endPoint(), a);
        placed(sameWay ? arc.endPoint() : arc.startPoint(), b);
        double s = planarAngle(centre, a), en = planarAngle(centre, b);
        // check belongs to the matrix with the entity's own system, although the points went
        // through the nesting alone. An extrusion pointing down therefore exchanges the angles
        // too, as the arc runs clockwise seen from above.
        if (check == -1) std::swap(s, en);
        // Measured between the transformed points, so the radius already contains the scale of the
        // nesting.
        e = arcEdge(centre, s, en, std::hypot(a[0] - centre[0], a[1] - centre[1], a[2] - centre[2]), name, c);
        break;
      }
      default:
        break;
    }
    if (e) link(tail, e);
  }
  return head;
}

int mvl_topo_enter_insert(const resbuf* list, const double* baseOffset, kds_name first, int, MvlTopoContext* c) {
  const char* blockName = text(list, 2, "");
  if (strncasecmp(blockName, "*X", 2) == 0 || wildMatch(text(list, 8, "0"), "MVV_FROZEN*,QXBNULL")) return 0;
  KvRbChain block(kvdbTblSearch("BLOCK", blockName, 0));
  if (!block) return 0;
  double base[3] = {0, 0, 0};
  if (group(block.get(), 10) && !point(block.get(), 10, base)) return 0;
  const resbuf* entities = group(block.get(), -2);
  const double origin[3] = {0, 0, 0};
  const double* offset = baseOffset ? baseOffset : origin;
  // Taking the base point off makes the block's base land on the insertion point; an instance's
  // offset is counted on top of that.
  const double shifted[3] = {offset[0] - base[0], offset[1] - base[1], offset[2] - base[2]};
  Matrix local, placed;
  if (!insertMatrix(list, shifted, local)) return 0;
  mvl_mmult(top(c), local, placed);
  // Only the first instance opens a level. The others of a multiple insert share it and push just
  // their matrix, so the test for a block within itself must not run for them either.
  if (!baseOffset) {
    OpenBlocks& open = openBlocks(c);
    if (open.open(blockName)) return 0;
    auto* level = static_cast<MvlTopoInsert*>(std::calloc(1, sizeof(MvlTopoInsert)));
    if (!level) return 0;
    const MvlTopoInsert* parent = c->inserts;
    const resbuf* self = group(list, -1);
    if (self) level->insert[0] = self->resval.name[0], level->insert[1] = self->resval.name[1];
    const char* layer = text(list, 8, "0");
    // The level stores the resolved layer as a copy of its own, since both the list and the parent
    // may be freed separately.
    level->layer = dup(std::strcmp(layer, "0") == 0 && parent && parent->layer ? parent->layer : layer);
    level->colour = mvl_group_short(list, 62, 256);
    if (level->colour == 0) level->colour = parent ? parent->colour : 256;
    level->lineweight = mvl_group_short(list, 370, -1);
    if (level->lineweight == -2) level->lineweight = parent ? parent->lineweight : -1;
    const char* linetype = text(list, 6, nullptr);
    level->linetype = dup(!parent ? "BYLAYER"
                          : !linetype || strcasecmp(linetype, "BYBLOCK") == 0 ? parent->linetype
                                                                             : linetype);
    level->attributesFollow = mvl_group_short(list, 66, 0);
    level->next = c->inserts;
    c->inserts = level;
    open.names.push_back(blockName);
  }
  if (!pushTransform(c, placed)) {
    // Takes back the name and the level when the matrix could not be pushed, so that a refusal
    // leaves the context's nesting as it was before the call.
    if (!baseOffset) {
      openBlocks(c).names.pop_back();
      popInsert(c);
    }
    return 0;
  }
  // A block without entities gives 0, 0 and still counts as entered, so the caller has a matrix to
  // pop.
  first[0] = entities ? entities->resval.name[0] : 0;
  first[1] = entities ? entities->resval.name[1] : 0;
  return 1;
}

MvlTopoEdge* mvl_topo_text_edges(const resbuf* list, int depth, MvlTopoContext* c) {
  const char* type = text(list, 0, "");
  // Bit 1 of group 70 marks an invisible attribute, which gets no frame.
  if ((std::strcmp(type, "ATTRIB") == 0 || std::strcmp(type, "TEXT") == 0) && (mvl_group_short(list, 70, 0) & 1)) return nullptr;
  if (filteredOut(list, c)) return nullptr;
  const resbuf* rb = group(list, -1);
  const int64_t* name = rb ? rb->resval.name : nullptr;
  return std::strcmp(type, "MTEXT") == 0 ? mtextFrame(list, name, depth, c) : textFrame(list, name, c);
}

MvlTopoEdge* mvl_topo_region_line(const KvGeLineSeg2d* curve, MvlTopoContext* c) {
  const KvGePoint2d a = curve->startPoint(), b = curve->endPoint();
  const double p[3] = {a.x, a.y, 0}, q[3] = {b.x, b.y, 0};
  MvlTopoEdge* e = lineEdge(p, q, nullptr, c);
  // The edge points at the region's curve itself and not at a copy, so the curve must live as long
  // as source is used. No nesting matrix takes part: the curve's coordinates are used as they are,
  // with z = 0.
  if (e) e->source = const_cast<KvGeLineSeg2d*>(curve);
  return e;
}

MvlTopoEdge* mvl_topo_region_circle(const KvGeCircArc2d* curve, MvlTopoContext* c) {
  const double centre[3] = {curve->center().x, curve->center().y, 0};
  MvlTopoEdge* first = arcEdge(centre, kHalfStart, kHalfStart + kPi, curve->radius(), nullptr, c);
  if (!first) return nullptr;
  first->next = arcEdge(centre, kHalfStart + kPi, kHalfStart, curve->radius(), nullptr, c);
  if (!first->next) {
    freeList(first);
    return nullptr;
  }
  // Both halves point to the same circle, so two edges with one source are a single curve.
  first->source = first->next->source = const_cast<KvGeCircArc2d*>(curve);
  return first;
}

MvlTopoEdge* mvl_topo_region_arc(const KvGeCircArc2d* curve, MvlTopoContext* c) {
  const KvGePoint2d centre2 = curve->center();
  KvGePoint2d a = curve->startPoint(), b = curve->endPoint();
  // Edges run counter-clockwise, so a clockwise curve is read from its end to its start.
  if (curve->isClockWise()) std::swap(a, b);
  const double centre[3] = {centre2.x, centre2.y, 0};
  MvlTopoEdge* e = arcEdge(centre, std::atan2(a.y - centre2.y, a.x - centre2.x),
                           std::atan2(b.y - centre2.y, b.x - centre2.x), curve->radius(), nullptr, c);
  if (e) e->source = const_cast<KvGeCircArc2d*>(curve);
  return e;
}

MvlTopoEdge* mvl_topo_region_ellipse(const KvGeEllipArc2d* curve, MvlTopoContext* c) {
  KvGeVector2d u = curve->majorAxis(), v = curve->minorAxis();
  double a = curve->majorRadius(), b = curve->minorRadius();
  KvGePoint2d from = curve->startPoint(), to = curve->endPoint();
  if (curve->isClockWise()) std::swap(from, to);
  const double lu = u.length(), lv = v.length();
  if (!(lu > kTol) || !(lv > kTol) || !(a > kTol) || !(b > kTol)) return nullptr;
  u = u / lu, v = v / lv;
  const double dot = u.x * v.x + u.y * v.y;
  if (std::fabs(u.x * v.y - u.y * v.x) <= kTol) return nullptr;  // parallel axes
  // Perpendicular axes with the longer as the major one.
  double major[2], majorRadius, minorRadius;
  if (std::fabs(dot) <= kTol) {
    const bool swap = a < b;
    major[0] = swap ? v.x : u.x, major[1] = swap ? v.y : u.y;
    majorRadius = std::max(a, b), minorRadius = std::min(a, b);
  } else {
    // The principal directions of the conjugate axes; equal radii on skew axes are still an
    // ellipse, with its axes half-way between them.
    const double theta = 0.5 * std::atan2(2 * dot * a * b, a * a - b * b);
    // The curve's points at theta and a quarter turn on are the ends of the true axes. Two radii
    // of 1 at 60 degrees: dot = 0.5, theta = 45 degrees, lengths about 1.225 and 0.707; their
    // product 0.866 is the sine of 60 degrees, so the area is kept.
    const double p1[2] = {a * std::cos(theta) * u.x + b * std::sin(theta) * v.x, a * std::cos(theta) * u.y + b * std::sin(theta) * v.y};
    const double p2[2] = {-a * std::sin(theta) * u.x + b * std::cos(theta) * v.x, -a * std::sin(theta) * u.y + b * std::cos(theta) * v.y};
    const double l1 = std::hypot(p1[0], p1[1]), l2 = std::hypot(p2[0], p2[1]);
    const double* m = l1 >= l2 ? p1 : p2;
    majorRadius = std::max(l1, l2), minorRadius = std::min(l1, l2);
    major[0] = m[0] / majorRadius, major[1] = m[1] / majorRadius;
  }
  if (!(majorRadius > kTol) || !(minorRadius > kTol)) return nullptr;
  const KvGePoint2d centre = curve->center();
  double start = 0, end = kTwoPi;
  // A full turn keeps the range 0 to 2 pi as one edge; it is not cut into halves as in
  // mvl_topo_ellipse_edges.
  if (std::fabs(std::fabs(curve->endAng() - curve->startAng()) - kTwoPi) > kTol) {
    const auto parameter = [&](const KvGePoint2d& p) {
      const double phi = std::atan2(p.y - centre.y, p.x - centre.x) - std::atan2(major[1], major[0]);
      // Turns the angle at which a point is seen from the centre into the ellipse's parameter.
      // With radii 2 and 1 a point at 45 degrees has the parameter atan2(0.707, 0.354), about 63.4
      // degrees.
      return std::atan2(std::sin(phi) / minorRadius, std::cos(phi) / majorRadius);
    };
    start = parameter(from);
    end = parameter(to);
    if (end < start) end += kTwoPi;
    // Both ends move together, which leaves the sweep alone and puts the start between 0 and a
    // full turn.
    if (start < 0) start += kTwoPi, end += kTwoPi;
  }
  MvlTopoEdge* e = newEdge('E', nullptr);
  if (!e) return nullptr;
  e->first[0] = centre.x, e->first[1] = centre.y;
  e->second[0] = start, e->second[1] = end, e->second[2] = minorRadius / majorRadius;
  e->direction[0] = major[0] * majorRadius, e->direction[1] = major[1] * majorRadius;
  e->source = const_cast<KvGeEllipArc2d*>(curve);
  finish(e, c);
  return e;
}

void mvl_topo_edge_box(MvlTopoEdge* e, MvlTopoContext* c) {
  if (!(c->flags & MVL_KONTUR_BOXES)) return;
  double* box = e->box;
  auto take = [box](double x, double y) {
    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
  };
  // Starts inside out, so that the first point taken sets all four sides.
  box[0] = box[1] = HUGE_VAL;
  box[2] = box[3] = -HUGE_VAL;
  if (e->kind == 'L' || e->kind == 'N') {
    take(e->first[0], e->first[1]);
    take(e->second[0], e->second[1]);
  } else if (e->kind == 'A') {
    const double* cc = e->first;
    const double s = e->second[0], en = e->second[1], r = e->second[2];
    take(cc[0] + r * std::cos(s), cc[1] + r * std::sin(s));
    take(cc[0] + r * std::cos(en), cc[1] + r * std::sin(en));
    double sweep = std::fmod(en - s, kTwoPi);
    if (sweep < 0) sweep += kTwoPi;
    for (int k = 0; k < 4; ++k) {
      // How far past the start this quarter point lies, counter-clockwise. For an arc from 45 to
      // 135 degrees the sweep is 90: the top lies 45 on and is taken, the right-hand point lies
      // 315 on and is not.
      double at = std::fmod(k * kPi / 2 - s, kTwoPi);
      if (at < 0) at += kTwoPi;
      // The second test catches a quarter point that rounding puts just before the start and so
      // almost a full turn on.
      if (at <= sweep + kTol || at >= kTwoPi - kTol)
        take(cc[0] + r * std::cos(k * kPi / 2), cc[1] + r * std::sin(k * kPi / 2));
    }
  } else if (e->kind == 'E') {
    double p[3];
    mvl_topo_ell_point(e, e->second[0], p);
    take(p[0], p[1]);
    mvl_topo_ell_point(e, e->second[1], p);
    take(p[0], p[1]);
    // Extremes in x and y: x' = 0 where tan t = b uy / (a ux) ..., four per axis a turn.
    const double mx = e->direction[0], my = e->direction[1], q = e->second[2];
    // The major axis turned a quarter counter-clockwise and shortened by the ratio, so that
    // growing parameters run counter-clockwise.
    const double nx = -my * q, ny = mx * q;  // the minor axis
    const double tx = std::atan2(nx, mx), ty = std::atan2(ny, my);
    for (double base : {tx, ty}) {
      // The extremes of each axis repeat every half turn; those outside the edge's own range of
      // parameters are passed over.
      for (int k = -2; k <= 4; ++k) {
        const double t = base + k * kPi;
        if (t >= e->second[0] - kTol && t <= e->second[1] + kTol) {
          p[0] = e->first[0] + std::cos(t) * mx + std::sin(t) * nx;
          p[1] = e->first[1] + std::cos(t) * my + std::sin(t) * ny;
          take(p[0], p[1]);
        }
      }
    }
  }
  box[0] -= kBoxGrowth, box[1] -= kBoxGrowth;
  box[2] += kBoxGrowth, box[3] += kBoxGrowth;
}

int mvl_topo_build_edges(MvlTopoContext* c, MvArray<MvDbEntity*>* neutrals, KvArray<KvDbObjectId>* ids) {
  int32_t count = 0;
  const bool hasInput = (c->input[0] || c->input[1]) && kvedSSLength(c->input, &count) == RTNORM && count > 0;
  // With nothing to read this is a success, and the context is left as it is.
  if (!hasInput && (!neutrals || neutrals->empty()) && (!ids || ids->empty())) return 1;
  // Leftovers of an earlier run go first, so that the matrix pushed below is the bottom of the
  // stack and no old insert lends its layer or colour.
  mvl_topo_free_nesting(&c->transforms, &c->inserts);
  Matrix bottom;
  mvlTopoWorldToUser(bottom);
  if (!pushTransform(c, bottom)) return 0;
  mvl_printf(" ");
  Collector collector(c);
  bool going = true;
  while (going && ids && !ids->empty()) {
    const KvDbObjectId id = ids->front();
    // Ids are taken out of the caller's array one by one, so after a break it holds those not yet
    // read.
    ids->removeAt(0);
    int64_t name[2] = {0, 0};
    kds_name cursor = {0, 0};
    if (MvCast::convert(id, name)) going = collector.entity(name, cursor, 0);
  }
  while (going && neutrals && !neutrals->empty()) {
    const std::unique_ptr<MvDbEntity> entity(neutrals->front());
    // Removed before it is read, because a polyline appends its pieces to this same array; the
    // loop goes on until they are used up too. The smart pointer frees the entity even when the
    // walk stops.
    neutrals->removeAt(0);
    going = collector.neutral(entity.get(), *neutrals);
  }
  for (int32_t k = 0; going && k < count; ++k) {
    kds_name name = {0, 0}, cursor = {0, 0};
    if (kvedSSName(c->input, k, name) != RTNORM) continue;
    going = collector.entity(name, cursor, 0);
  }
  // A break or a failure gives up the edges filed so far, together with frames and nesting, so the
  // caller does not go on with half a drawing. After success the bottom matrix stays on the stack.
  if (collector.status() != 1) {
    mvl_tree_free(&c->tallMax, 0);
    mvl_tree_free(&c->wideMax, 0);
    mvl_tree_free(&c->tallMin, 1);
    mvl_tree_free(&c->wideMin, 1);
    mvl_topo_free_frames(&c->frames);
    mvl_topo_free_nesting(&c->transforms, &c->inserts);
    return collector.status();
  }
  return 1;
}

}  // extern "C"
