// Entity lists (result-buffer chains as the host's entity lists have them) and neutral entities,
// both ways. Reading a list is done by one fill per kind over the whole list; writing one goes
// through a temporary host entity that the main module files out (mvl_kvdbEntityToRb, bound at
// run time).
//
// Lists come from scripts and other modules: a group whose value cannot be what its code says
// (a text group without text, a real or point that is not finite), or a kind whose defining
// groups are missing, converts to nothing.
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_texts.h"
#include "korvm/mv/mv_korv/mv_cast.h"
#include "korvm/mv/mv_korv/mv_korv_module.h"
#include "mavren/mv_system.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Problems of a list are reported on the command line in one shape, naming where they arose.
void report(const char* message, unsigned line) {
  kvutPrintf("------------------------------------\n%s\nFile : %s\nLine : %u\n", message, "mv_rb2mv", line);
}
#define MV_RB2MV_REPORT(message) report(message, __LINE__)

// The kinds read, in the order their names are tried against group 0.
enum Kind { kLine, kPolyline, kLwPolyline, kCircle, kArc, kEllipse, kAttdef, kAttrib, kMText, kText, kNoKind };
const char* const kKindNames[] = {"LINE", "POLYLINE", "LWPOLYLINE", "CIRCLE", "ARC",
                                  "ELLIPSE", "ATTDEF", "ATTRIB", "MTEXT", "TEXT"};

bool finite(double v) { return std::isfinite(v); }
bool finite(const double (&p)[3]) { return finite(p[0]) && finite(p[1]) && finite(p[2]); }
MvPoint pointOf(const resbuf* rb) { return MvPoint(rb->resval.point[0], rb->resval.point[1], rb->resval.point[2]); }
MvVector vectorOf(const resbuf* rb) { return MvVector(rb->resval.point[0], rb->resval.point[1], rb->resval.point[2]); }

// Whether the node's value can be what its group code says it holds.
bool wellTyped(const resbuf* rb) {
  switch (kvutCodeKind(rb->restype)) {
    case KvRbKind::Real: return finite(rb->resval.real);
    case KvRbKind::Point: return finite(rb->resval.point);
    case KvRbKind::Text:
    case KvRbKind::Handle: return rb->resval.str != nullptr;
    default: return true;
  }
}

Kind kindOf(const resbuf* list) {
  for (const resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype != 0 || !rb->resval.str) continue;
    for (int k = 0; k < kNoKind; ++k)
      if (kvutWcMatch(rb->resval.str, kKindNames[k]) == RTNORM) return static_cast<Kind>(k);
  }
  return kNoKind;
}

const resbuf* findGroup(const resbuf* list, int code) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == code) return rb;
  return nullptr;
}

// The groups every entity shares.
void applyCommon(const resbuf* rb, MvDbEntity& e) {
  switch (rb->restype) {
    case 5: e.setHandle(MvHnd::fromText(rb->resval.str)); break;
    case 6: e.setLinestyle(rb->resval.str); break;
    case 8: e.setLayer(rb->resval.str); break;
    case 48: e.setLinestyleScale(rb->resval.real); break;
    case 60: e.setVisibility(rb->resval.i16 == 0); break;
    case 62: e.setColor(mvCast(KvCmColor::byIndex(rb->resval.i16))); break;
    case 370: e.setLineWeight(rb->resval.i16); break;
    default: break;
  }
}

bool ecs2wcs(double (&p)[3], const MvVector& normal, bool asVector) {
  double n[3] = {normal.x, normal.y, normal.z};
  double q[3];
  if (kvdbEcs2Wcs(p, q, n, asVector ? 1 : 0) != RTNORM || !finite(q)) return false;
  for (int i = 0; i < 3; ++i) p[i] = q[i];
  return true;
}

// One polyline vertex being collected. The first vertex of a lightweight list has its widths
// unset until its groups give them; a width never given is 0.
struct Vertex {
  double point[3] = {0, 0, 0};
  std::optional<double> startWidth, endWidth;
  double bulge = 0;

  void clear() {
    *this = Vertex();
    startWidth = endWidth = 0.0;
  }
  int ecs2wcs(const MvVector& normal) {
    if (::ecs2wcs(point, normal, false)) return 0;
    MV_RB2MV_REPORT("Mv_Rb2Mv::Vertex::ecs2wcs() : kvdbEcs2Wcs failed.");
    return 1;
  }
  int addToPolyline(MvDbPolyline& polyline, int index) const {
    int result = polyline.addVertex(index, MvPoint(point[0], point[1], point[2]), bulge, startWidth.value_or(0),
                                    endWidth.value_or(0));
    if (result != 0) MV_RB2MV_REPORT("Mv_Rb2Mv::vertex::addToPolyline : MvDbPolyline::addVertex failed");
    return result;
  }
};

int fillLine(const resbuf* list, MvDbLine& line) {
  bool start = false, end = false;
  for (const resbuf* rb = list; rb; rb = rb->next) {
    applyCommon(rb, line);
    if (rb->restype == 10) line.setStartPoint(pointOf(rb)), start = true;
    if (rb->restype == 11) line.setEndPoint(pointOf(rb)), end = true;
  }
  return start && end ? 0 : 1;
}

// Reads a framed vertex sub-list from its "VERTEX" entry on; the cursor ends past the list end.
// false when the list ran out before the sub-list's end.
bool readVertex(const resbuf*& cursor, Vertex& v) {
  for (; cursor; cursor = cursor->next) {
    if (cursor->restype == RTLE) {
      cursor = cursor->next;
      return true;
    }
    switch (cursor->restype) {
      case 10: for (int i = 0; i < 3; ++i) v.point[i] = cursor->resval.point[i]; break;
      case 40: v.startWidth = cursor->resval.real; break;
      case 41: v.endWidth = cursor->resval.real; break;
      case 42: v.bulge = cursor->resval.real; break;
      default: break;
    }
  }
  return false;
}

int fillPolyline(const resbuf* list, MvDbPolyline& polyline) {
  int status = 0, index = 0;
  bool lightweight = true, pending = false, seqend = false, closed = false;
  MvVector normal = MvVector::kZAxis;
  double elevation = 0;
  Vertex v;
  for (const resbuf* rb = list; rb && status == 0 && !seqend; rb = rb->next) {
    applyCommon(rb, polyline);
    const char* text = rb->restype == 0 ? rb->resval.str : nullptr;
    if (text && kvutWcMatch(text, "LWPOLYLINE") == RTNORM) {
      if (const resbuf* e = findGroup(rb, 38)) elevation = e->resval.real;
      if (const resbuf* n = findGroup(rb, 210)) {
        normal = vectorOf(n);
        status = polyline.setNormal(normal);
      }
      lightweight = true;
    } else if (text && kvutWcMatch(text, "POLYLINE") == RTNORM) {
      lightweight = false;
    } else if (text && kvutWcMatch(text, "VERTEX") == RTNORM) {
      v.clear();
      bool framed = readVertex(rb, v);
      v.ecs2wcs(normal);
      status = v.addToPolyline(polyline, index++);
      if (!framed) MV_RB2MV_REPORT("fillEntityWithData : prb was set to NULL !");
      if (!rb) break;
      // The entry after the sub-list's end (the next list begin) is passed over.
    } else if (text && kvutWcMatch(text, "SEQEND") == RTNORM) {
      seqend = true;
    } else if (lightweight && rb->restype == 10) {
      if (pending) {
        v.ecs2wcs(normal);
        status = v.addToPolyline(polyline, index++);
        v.clear();
      }
      v.point[0] = rb->resval.point[0];
      v.point[1] = rb->resval.point[1];
      v.point[2] = elevation;
      pending = true;
    } else if (lightweight && rb->restype == 40) {
      v.startWidth = rb->resval.real;
    } else if (lightweight && rb->restype == 41) {
      v.endWidth = rb->resval.real;
    } else if (lightweight && rb->restype == 42) {
      v.bulge = rb->resval.real;
    } else if (rb->restype == 43) {
      status = polyline.setConstantWidth(rb->resval.real);
    } else if (rb->restype == 70) {
      closed = (rb->resval.i16 & 1) != 0;
    } else if (rb->restype == 210) {
      normal = vectorOf(rb);
      status = polyline.setNormal(normal);
    }
  }
  if (status == 0 && lightweight && pending) status = v.ecs2wcs(normal) | v.addToPolyline(polyline, index++);
  polyline.setClosed(closed);
  // A polyline needs a vertex at least.
  return status != 0 ? status : (polyline.numVerts() > 0 ? 0 : 1);
}

// The centre, radius and normal of a circle or arc list, with the angles of an arc.
struct CircularData {
  std::optional<MvPoint> center;
  std::optional<double> radius, start, end;
  MvVector normal = MvVector::kZAxis;  // hand-made lists leave the world Z out
};

CircularData readCircular(const resbuf* list, MvDbEntity& e) {
  CircularData d;
  for (const resbuf* rb = list; rb; rb = rb->next) {
    applyCommon(rb, e);
    switch (rb->restype) {
      case 10: d.center = pointOf(rb); break;
      case 40: d.radius = rb->resval.real; break;
      case 50: d.start = rb->resval.real; break;
      case 51: d.end = rb->resval.real; break;
      case 210: d.normal = vectorOf(rb); break;
      default: break;
    }
  }
  return d;
}

bool worldCenter(const CircularData& d, MvPoint& out) {
  double c[3] = {d.center->x, d.center->y, d.center->z};
  if (!ecs2wcs(c, d.normal, false)) return false;
  out = MvPoint(c[0], c[1], c[2]);
  return true;
}

int fillCircle(const resbuf* list, MvDbCircle& circle) {
  CircularData d = readCircular(list, circle);
  if (!d.center || !d.radius) {
    MV_RB2MV_REPORT("fillEntityWithData() Circle : corrupt data !");
    return 1;
  }
  MvPoint center;
  if (!worldCenter(d, center)) {
    MV_RB2MV_REPORT("fillEntityWithData() : kvdbEcs2Wcs failed");
    return 1;
  }
  if (circle.setNormal(d.normal) != 0 || circle.setRadius(*d.radius) != 0) return 1;
  circle.setCenter(center);
  return 0;
}

int fillArc(const resbuf* list, MvDbArc& arc) {
  CircularData d = readCircular(list, arc);
  if (!d.center || !d.radius || !d.start || !d.end) {
    MV_RB2MV_REPORT("fillEntityWithData() Arc: corrupt data !");
    return 1;
  }
  MvPoint center;
  double x[3] = {1, 0, 0};
  if (!worldCenter(d, center) || !ecs2wcs(x, d.normal, true)) {
    MV_RB2MV_REPORT("fillEntityWithData() : kvdbEcs2Wcs() failed.");
    return 1;
  }
  MvVector xAxis(x[0], x[1], x[2]), startVector = xAxis, endVector = xAxis;
  if (startVector.rotate(*d.start, d.normal) != 0 || endVector.rotate(*d.end, d.normal) != 0) return 1;
  return arc.set(center, *d.radius, startVector, endVector, d.normal) == 0 ? 0 : 1;
}

struct EllipseData {
  std::optional<MvPoint> center;
  std::optional<MvVector> axis;
  std::optional<double> ratio, start, end;
  MvVector normal = MvVector::kZAxis;
};

// The frame of an ellipse list as a full ellipse; false (reported) when a defining group is
// missing or the frame is refused.
bool readEllipse(const resbuf* list, MvDbEntity& e, EllipseData& d, MvDbEllipse& frame) {
  for (const resbuf* rb = list; rb; rb = rb->next) {
    applyCommon(rb, e);
    switch (rb->restype) {
      case 10: d.center = pointOf(rb); break;
      case 11: d.axis = vectorOf(rb); break;
      case 40: d.ratio = rb->resval.real; break;
      case 41: d.start = rb->resval.real; break;
      case 42: d.end = rb->resval.real; break;
      case 210: d.normal = vectorOf(rb); break;
      default: break;
    }
  }
  if (!d.center || !d.axis || !d.ratio || !d.start || !d.end) {
    MV_RB2MV_REPORT("fillEntityWithData() Ellipse: corrupt data !");
    return false;
  }
  double major = d.axis->length();
  return frame.set(*d.center, *d.axis, major, major * *d.ratio, d.normal) == 0;
}

int fillEllipse(const resbuf* list, MvDbEllipse& ellipse) {
  EllipseData d;
  return readEllipse(list, ellipse, d, ellipse) ? 0 : 1;
}

int fillEllArc(const resbuf* list, MvDbEllArc& arc) {
  EllipseData d;
  MvDbEllipse frame;
  if (!readEllipse(list, arc, d, frame)) return 1;
  // The ends are the frame's points at the parameters, taken within one turn.
  auto pointAt = [&](double t, MvPoint& p) {
    t = std::fmod(t, kTwoPi);
    if (t < 0) t += kTwoPi;
    return frame.getPointAtParam(p, t) == 0;
  };
  MvPoint p1, p2;
  if (!pointAt(*d.start, p1) || !pointAt(*d.end, p2)) return 1;
  return arc.set(frame.center(), frame.majorAxis(), frame.majorRadius(), frame.minorRadius(), p1 - frame.center(),
                 p2 - frame.center(), frame.normal()) == 0
             ? 0
             : 1;
}

// Texts are read from the drawing entity the list names.
MvDbEntity* textOf(const resbuf* list) {
  const resbuf* name = findGroup(list, -1);
  KvDbObjectId id;
  if (!name || kvdbGetObjectId(id, name->resval.name) != Kv::eOk || id.isNull()) return nullptr;
  KvDbText* text = nullptr;
  if (kvdbOpenObject(text, id, KvDb::kForRead) == Kv::eOk) {
    MvDbEntity* out = MvCast::from(text);
    text->close();
    return out;
  }
  KvDbMText* mtext = nullptr;
  if (kvdbOpenObject(mtext, id, KvDb::kForRead) == Kv::eOk) {
    MvDbEntity* out = MvCast::from(mtext);
    mtext->close();
    return out;
  }
  return nullptr;
}

template <class T, class Fill>
MvDbEntity* filled(const resbuf* list, Fill fill) {
  auto e = std::make_unique<T>();
  return fill(list, *e) == 0 ? e.release() : nullptr;
}

MvDbEntity* entityOf(const resbuf* list) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (!wellTyped(rb)) return nullptr;
  switch (kindOf(list)) {
    case kLine: return filled<MvDbLine>(list, fillLine);
    case kPolyline:
    case kLwPolyline: return filled<MvDbPolyline>(list, fillPolyline);
    case kCircle: return filled<MvDbCircle>(list, fillCircle);
    case kArc: return filled<MvDbArc>(list, fillArc);
    case kEllipse: {
      const resbuf* start = findGroup(list, 41);
      const resbuf* end = findGroup(list, 42);
      if (!start || !end) {
        MV_RB2MV_REPORT("Mv_Rb2Mv::convert : Ellipse has no start, rsp. no end point.");
        return nullptr;
      }
      double t = MvSystem::tolerance().equalPoint();
      if (std::fabs(start->resval.real) <= t && std::fabs(end->resval.real - kTwoPi) <= t)
        return filled<MvDbEllipse>(list, fillEllipse);
      return filled<MvDbEllArc>(list, fillEllArc);
    }
    case kAttdef:
    case kAttrib:
    case kMText:
    case kText: return textOf(list);
    case kNoKind: break;
  }
  return nullptr;
}

// The layer a list without one gets: a curve's by how it shows under a contour, else the
// entity's own.
MvString layerFor(const MvDbEntity& e) {
  const MvDbCurve* curve = dynamic_cast<const MvDbCurve*>(&e);
  if (!curve) return e.layer();
  switch (curve->hideOnEdges()) {
    case MvHide::kDash: return "-BHDD";
    case MvHide::kThin: return "-BHHH";
    case MvHide::kHideAndDash: return "-BHII";
    case MvHide::kHideAndThin: return "-BHMM";
    default: return "-BHIU";
  }
}

}  // namespace

bool MvCast::convert(const resbuf* list, MvDbEntity*& entity) {
  entity = nullptr;
  try {
    entity = entityOf(list);
  } catch (...) {
    entity = nullptr;
  }
  return entity != nullptr;
}

bool MvCast::convert(const MvDbEntity* entity, resbuf*& list) {
  KvRbChain(std::exchange(list, nullptr)).reset();
  if (!entity) return false;
  try {
    std::unique_ptr<KvDbEntity> host(MvCast::from(entity, kvdbWorkingDatabase(), 0));
    if (!host) return false;
    resbuf* out = nullptr;
    mvKorvCallEntityToRb(host.get(), &out);
    KvRbChain chain(out);
    if (!chain) return false;
    if (!findGroup(chain.get(), 8)) {
      for (resbuf* rb = chain.get(); rb; rb = rb->next) {
        if (rb->restype != 100) continue;
        resbuf* layer = kvutBuildList(8, layerFor(*entity).c_str(), 0);
        if (!layer) return false;
        layer->next = rb->next;
        rb->next = layer;
        break;
      }
    }
    list = chain.release();
    return true;
  } catch (...) {
    return false;
  }
}
