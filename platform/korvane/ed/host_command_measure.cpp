// The host command MEASURE: POINT entities at every multiple of a length from the start along
// a curve, walked along the curve's outline (lines, circular arcs exactly, other arcs by their
// chords), so that every kind of curve is measured the same way.
#include "korvane/ed/host_command_measure.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"

namespace {

// A piece of the path: a straight line, or a circular arc.
struct Piece {
  KvGePoint3d from, to;
  bool arc = false;
  KvGeEllipArc3d circle;
  double length = 0;
  KvGePoint3d at(double s) const {
    if (!arc) return from + (to - from) * (length > 0 ? s / length : 0);
    double f = length > 0 ? s / length : 0;
    return circle.evalPoint(circle.startAng() + (circle.endAng() - circle.startAng()) * f);
  }
};

bool isCircular(const KvGeEllipArc3d& a) {
  double r = a.majorRadius();
  return r > 0 && a.isCircular(KvGeTol(1e-9 * r, 1e-9));
}

// The pieces of the outline's one path; false when the outline is not one finite path.
bool piecesOf(const KvGeOutline& outline, std::vector<Piece>& out) {
  if (outline.infinite || outline.paths.size() != 1) return false;
  const KvGeOutline::Path& path = outline.paths[0];
  KvGePoint3d at = path.start;
  for (const KvGeOutline::Piece& p : path.pieces) {
    if (p.isArc && isCircular(p.arc)) {
      Piece piece{at, p.end, true, p.arc, p.arc.length()};
      out.push_back(piece);
    } else if (p.isArc) {
      std::vector<KvGePoint3d> chords;
      KvGeOutline::appendChords(p, chords);
      KvGePoint3d from = at;
      for (const KvGePoint3d& c : chords) {
        out.push_back({from, c, false, {}, from.distanceTo(c)});
        from = c;
      }
    } else {
      out.push_back({at, p.end, false, {}, at.distanceTo(p.end)});
    }
    at = p.end;
  }
  return !out.empty();
}

// A new point in the block; the null id when it cannot be made.
KvDbObjectId addPoint(KvDbObjectId block, const KvGePoint3d& p) {
  KvDbBlockTableRecord* rec = nullptr;
  if (kvdbOpenObject(rec, block, KvDb::kForWrite) != Kv::eOk) return KvDbObjectId();
  auto* point = new KvDbPoint(p);
  point->setDatabaseDefaults(rec->database());
  KvDbObjectId id;
  Kv::ErrorStatus es = rec->appendKvDbEntity(id, point);
  rec->close();
  if (es != Kv::eOk) {
    delete point;
    return KvDbObjectId();
  }
  point->close();
  return id;
}

// Takes the points of a cancelled run away again.
void erasePoints(const std::vector<KvDbObjectId>& points) {
  for (KvDbObjectId id : points) {
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, id, KvDb::kForWrite) != Kv::eOk) continue;
    e->erase();
    e->close();
  }
}

}  // namespace

int kvedCmdMeasure() {
  kds_name ent = {0, 0};
  double pick[3];
  int st = kvedEntSel("\nSelect object to measure: ", ent, pick);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTERROR;
  KvDbObjectId id;
  if (kvdbGetObjectId(id, ent) != Kv::eOk) return RTERROR;
  std::vector<Piece> pieces;
  KvDbObjectId block;
  {
    KvDbObjectPointer<KvDbCurve> curve(id, KvDb::kForRead);
    KvGeOutline outline;
    if (curve) {
      curve->addOutline(outline);
      block = curve->blockId();
    }
    if (!curve || !piecesOf(outline, pieces)) {
      kvutPrintf("\nThis object cannot be measured.");
      return RTERROR;
    }
  }
  double length = 0;
  for (;;) {
    kvedInitGet(2 | 4, "Block");
    st = kvedGetDist(nullptr, "\nSpecify length of segment or [Block]: ", &length);
    if (st == RTCAN) return RTCAN;
    // Blocks along a curve are not placed by this host.
    if (st == RTKWORD) {
      kvutPrintf("\nThe Block option is not available.");
      return RTERROR;
    }
    if (st != RTNORM) return RTERROR;
    if (length > 0) break;
  }
  double total = 0;
  for (const Piece& p : pieces) total += p.length;
  // Every multiple of the length short of the end (a closed curve's end is its start). A
  // request for more points than the limit is refused before any point is made.
  const double end = total - 1e-10;
  const double count = std::ceil(end / length) - 1;
  if (!(count <= static_cast<double>(kKvedMeasureMaxPoints))) {
    kvutPrintf("\nThe segment length asks for more than %d points.", kKvedMeasureMaxPoints);
    return RTERROR;
  }
  std::vector<KvDbObjectId> made;
  double done = 0;
  size_t k = 0;
  for (int64_t n = 1; n * length < end && n <= kKvedMeasureMaxPoints; ++n) {
    // The user's break cancels the run and takes its points away.
    if (kvedUsrBrk()) {
      erasePoints(made);
      return RTCAN;
    }
    double s = static_cast<double>(n) * length;
    while (k + 1 < pieces.size() && done + pieces[k].length < s) done += pieces[k++].length;
    KvDbObjectId id = addPoint(block, pieces[k].at(s - done));
    if (id.isNull()) return RTERROR;
    made.push_back(id);
  }
  return RTNORM;
}
