// The break of an old-style polyline in two at its first intersection with a cutting entity.
// The intersections are found in the plane the two share; the new vertices are written in the
// polyline's own coordinates. Both parts are made before the polyline is erased, so that a
// refused part leaves the drawing as it was.
#include <cmath>
#include <cstring>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/polyline_arc.h"
#include "korvm/base/rb_list.h"
#include "korvm/geometry/entity_intersections.h"
#include "korvm/geometry/entity_intersections_internal.h"
#include "korvm/geometry/intersect_lines_circles.h"

using mvl_int::Frame;
using mvl_int::Operand;
using mvl_int::V3;

namespace {

bool coincide(const double* p, const V3& q) {
  const double tol = mvl_int_tolcoarse;
  return std::fabs(p[0] - q.x) < tol && std::fabs(p[1] - q.y) < tol && std::fabs(p[2] - q.z) < tol;
}

resbuf* group(resbuf* list, int code) { return mvl_entassoc(code, list); }

// One vertex of a part: a copy of a vertex's list, moved and with its bulge set where asked.
struct PartVertex {
  size_t index;
  bool moved = false;
  V3 at{};  // own coordinates when moved
  bool newBulge = false;
  double bulge = 0;
  PartVertex(size_t i) : index(i) {}
  PartVertex(size_t i, const V3& to) : index(i), moved(true), at(to) {}
};

class Breaker {
 public:
  Breaker(Operand& polyline, const Frame& frame, const resbuf* header) : m_pl(polyline), m_frame(frame), m_header(header) {}

  // 1 nothing broken, -1 broken, 0 failure.
  int16_t breakWith(const resbuf* cutter, int kind) {
    const size_t n = m_pl.vertices.size();
    for (size_t i = 0; i + 1 < n; ++i) {
      const V3& a = m_pl.vertices[i].p;
      const V3& b = m_pl.vertices[i + 1].p;
      const double s[3] = {a.x, a.y, a.z}, e[3] = {b.x, b.y, b.z};
      double pts[4][3];
      int k = mvl_int1seg(s, e, m_pl.vertices[i].bulge, cutter, kind, pts, nullptr, nullptr);
      // A crossing at the polyline's own ends is no break.
      for (int j = 0; j < k;) {
        if ((i == 0 && coincide(pts[j], m_pl.vertices[0].p)) || (i + 2 == n && coincide(pts[j], m_pl.vertices[n - 1].p))) {
          std::memcpy(pts[j], pts[k - 1], sizeof pts[j]);
          --k;
        } else {
          ++j;
        }
      }
      if (k > 0) return split(i, {pts[0][0], pts[0][1], pts[0][2]});
    }
    return 1;
  }

 private:
  int16_t split(size_t i, const V3& at) {
    const size_t n = m_pl.vertices.size();
    std::vector<PartVertex> first, second;
    for (size_t j = 0; j <= i; ++j) first.push_back({j});
    const double pt[3] = {at.x, at.y, at.z};
    size_t rest = i + 1;  // the first vertex of the second part that is taken as it is
    if (coincide(pt, m_pl.vertices[i].p)) {
      second.push_back({i});
    } else if (coincide(pt, m_pl.vertices[i + 1].p)) {
      first.push_back({i + 1});
    } else {
      const V3 own = mvl_int::planeToOwn(m_pl, m_frame, at);
      PartVertex end(i + 1, own);
      PartVertex start(i, own);
      if (const double bulge = m_pl.vertices[i].bulge; bulge != 0) {
        // The two halves of the arc: the same centre, radius and sense.
        const V3& a = m_pl.own[i];
        const V3& b = m_pl.own[i + 1];
        const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z}, pm[3] = {own.x, own.y, a.z};
        MvlBulgeRecord r{};
        mvl_arcseg(pa, pb, bulge, r.centre, &r.radius, nullptr, nullptr);
        r.direction = bulge > 0 ? 1 : -1;
        std::memcpy(r.start, pa, sizeof pa);
        std::memcpy(r.end, pm, sizeof pm);
        first.back().newBulge = true;
        first.back().bulge = mvl_bhcalcbulge(&r);
        std::memcpy(r.start, pm, sizeof pm);
        std::memcpy(r.end, pb, sizeof pb);
        start.newBulge = true;
        start.bulge = mvl_bhcalcbulge(&r);
      }
      first.push_back(end);
      second.push_back(start);
    }
    if (second.empty()) second.push_back({rest++});
    for (size_t j = rest; j < n; ++j) second.push_back({j});
    return make(first, second);
  }

  // The lists of a part (header, vertices, sequence end); false when memory runs out.
  bool partLists(const std::vector<PartVertex>& part, std::vector<KvRbChain>& lists) const {
    KvRbChain header(mvl_delsupfldxf(mvl_copylist(const_cast<resbuf*>(m_header), nullptr)));
    if (!header) return false;
    if (resbuf* f = group(header.get(), 70)) f->resval.i16 = 0;
    lists.push_back(std::move(header));
    for (const PartVertex& v : part) {
      KvRbChain list(mvl_delsupfldxf(mvl_copylist(m_pl.vertexLists[v.index].get(), nullptr)));
      if (!list) return false;
      if (resbuf* f = group(list.get(), 70)) f->resval.i16 = static_cast<int16_t>(f->resval.i16 & 6);
      if (v.moved) {
        resbuf* p = group(list.get(), 10);
        if (!p) return false;
        p->resval.point[0] = v.at.x;
        p->resval.point[1] = v.at.y;
      }
      if (v.newBulge) {
        resbuf* b = group(list.get(), 42);
        if (!b) {
          b = kvutBuildList(42, 0.0, RTNONE);
          if (!b) return false;
          mvl_endlist(list.get())->next = b;
        }
        b->resval.real = v.bulge;
      }
      lists.push_back(std::move(list));
    }
    KvRbChain seqend(m_pl.seqend ? mvl_delsupfldxf(mvl_copylist(m_pl.seqend.get(), nullptr))
                                 : kvutBuildList(RTDXF0, "SEQEND", RTNONE));
    if (!seqend) return false;
    lists.push_back(std::move(seqend));
    return true;
  }

  // Makes a part from its lists; a refused list makes the host drop the pieces held, so a false
  // answer leaves nothing of the part behind.
  static bool makePart(const std::vector<KvRbChain>& lists, kds_name made) {
    for (const KvRbChain& l : lists)
      if (kvdbEntMake(l.get()) != RTNORM) return false;
    return kvdbEntLast(made) == RTNORM;
  }

  int16_t make(const std::vector<PartVertex>& first, const std::vector<PartVertex>& second) {
    std::vector<KvRbChain> listsOne, listsTwo;
    if (!partLists(first, listsOne) || !partLists(second, listsTwo)) return 0;
    kds_name one = {0, 0}, two = {0, 0};
    if (!makePart(listsOne, one)) return 0;
    if (!makePart(listsTwo, two)) {
      discard(one);
      return 0;
    }
    // The host may refuse to erase the polyline (a locked layer): then the parts go again.
    if (kvdbEntDel(m_pl.name) != RTNORM) {
      discard(one);
      discard(two);
      return 0;
    }
    return -1;
  }

  // Takes back a part made here, also on a locked layer.
  static void discard(const kds_name made) { mvl_entdel(made); }

  Operand& m_pl;
  const Frame& m_frame;
  const resbuf* m_header;
};

// The segments of a polyline cutter, one LINE or ARC list each, in the plane.
bool segmentLists(const Operand& cut, std::vector<KvRbChain>& lists, std::vector<int>& kinds) {
  const size_t n = cut.vertices.size();
  if (cut.mesh || n < 2) return true;
  const size_t segments = cut.closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const V3& a = cut.vertices[i].p;
    const V3& b = cut.vertices[(i + 1) % n].p;
    const double s[3] = {a.x, a.y, a.z}, e[3] = {b.x, b.y, b.z};
    const double bulge = cut.vertices[i].bulge;
    KvRbChain list(bulge == 0 ? kvutBuildList(RTDXF0, "LINE", 10, s, 11, e, RTNONE)
                              : kvutBuildList(RTDXF0, "ARC", 10, s, 40, 1.0, 50, 0.0, 51, 0.0, RTNONE));
    if (!list) return false;
    MvlPokeRecord r{s, e, bulge, list.get(), list.get()};
    if (!mvl_poke_rb(&r)) return false;
    lists.push_back(std::move(list));
    kinds.push_back(bulge == 0 ? 3 : 1);
  }
  return true;
}

int16_t brk1platint(const resbuf* polyline, const kds_name cutter) {
  if (!polyline || mvl_etype(polyline) != 4) return 0;
  const resbuf* self = mvl_entassoc(-1, const_cast<resbuf*>(polyline));
  if (!self) return 0;
  int erased = 0;
  // An erased polyline is not broken: its parts would bring it back.
  if (mvl_ele_is_erased(self->resval.name, &erased) != 1 || erased) return 0;
  Operand pl;
  pl.keepLists = true;
  Operand cut;
  if (!mvl_int::readOperand(pl, self->resval.name, nullptr) || !mvl_int::readOperand(cut, cutter, nullptr)) return 0;
  if (pl.mesh) return 1;
  Frame frame;
  if (!mvl_int::commonPlane(pl, cut, frame)) return 1;
  if (!mvl_int::bringIntoPlane(pl, frame) || !mvl_int::bringIntoPlane(cut, frame)) return 0;
  if (pl.closed) {
    // The closing segment becomes an ordinary last one.
    pl.vertices.push_back(pl.vertices.front());
    pl.own.push_back(pl.own.front());
    pl.vertexLists.emplace_back(mvl_copylist(pl.vertexLists.front().get(), nullptr));
    if (!pl.vertexLists.back()) return 0;
  }
  Breaker breaker(pl, frame, polyline);
  if (!cut.isPolyline()) return breaker.breakWith(cut.list, cut.kind);
  std::vector<KvRbChain> lists;
  std::vector<int> kinds;
  if (!segmentLists(cut, lists, kinds)) return 0;
  for (size_t i = 0; i < lists.size(); ++i)
    if (const int16_t r = breaker.breakWith(lists[i].get(), kinds[i]); r != 1) return r;
  return 1;
}

}  // namespace

extern "C" int16_t mvl_brk1platint(const resbuf* polyline, const kds_name cutter) {
  try {
    return brk1platint(polyline, cutter);
  } catch (...) {
    return 0;
  }
}
