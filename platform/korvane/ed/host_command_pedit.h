// The host command PEDIT, and the polyline model it edits, which EXPLODE reads as well.
#pragma once

#include <vector>

#include "korvane/db/kvdb_entities.h"

// A 2D polyline as its vertices in its own plane: a lightweight polyline or an old-style one
// (its fit and spline vertices marked by their flags: 1 fit, 8 spline, 16 frame).
struct KvPolylineModel {
  struct Vertex {
    KvGePoint2d point;
    double bulge = 0, startWidth = 0, endWidth = 0;
    int flags = 0;
  };
  std::vector<Vertex> vertices;
  bool closed = false;
  bool lightweight = true;
  int fit = 0;  // 0 none, 2 curve fit, 4 spline fit (old-style only)
  double elevation = 0;
  KvGeVector3d normal = KvGeVector3d::kZAxis;

  // A point of the plane in the world, and back.
  KvGePoint3d world(const KvGePoint2d& p) const;
  KvGePoint2d plane(const KvGePoint3d& w) const;
  // The vertices that draw (frame vertices of a spline fit left out).
  std::vector<Vertex> drawn() const;
};

// Reads a lightweight or old-style 2D polyline; false for any other entity.
bool kvedReadPolyline(const KvDbEntity* e, KvPolylineModel& out);
// The lines and arcs of the drawn segments (new entities, not in a database), in order.
std::vector<KvDbEntity*> kvedPolylineSegments(const KvPolylineModel& m);

int kvedCmdPedit();
