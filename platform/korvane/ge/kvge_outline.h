// Outlines: what a shape looks like as straight lines and elliptical arcs. The entities of the
// database describe themselves this way (KvDbEntity::addOutline), and picking, selection
// windows and the geometry work from it.
//
// An outline is a list of paths. A path starts at a point and runs through pieces, each a
// straight line or an elliptical arc to the piece's end point; a path without pieces is a lone
// point. A filled path is closed, and its inside counts as part of the shape (texts, solids).
// An infinite outline (construction lines, rays) reaches beyond any window; its far ends stand
// at kFar from its base.
#pragma once

#include <vector>

#include "korvane/ge/kvge.h"

// An arc of an ellipse in space: center + majorAxis cos t + minorAxis sin t, for t from
// startAngle over sweep (a negative sweep runs the other way). A circular arc has perpendicular
// axes of the same length.
struct KvGeEllipArc3d {
  KvGePoint3d center;
  KvGeVector3d majorAxis, minorAxis;
  double startAngle = 0, sweep = 0;
  KvGePoint3d pointAt(double t) const;
  KvGePoint3d startPoint() const { return pointAt(startAngle); }
  KvGePoint3d endPoint() const { return pointAt(startAngle + sweep); }
};

class KvGeOutline {
 public:
  static constexpr double kFar = 1e10;
  // Curves as chords: this many to a full turn.
  static constexpr int kChordsPerTurn = 72;

  struct Piece {
    KvGePoint3d end;
    bool isArc = false;
    KvGeEllipArc3d arc;  // when isArc: from the path's current point to end
    int part = 0;        // the part of the shape the piece stands for (a polyline's segment number)
  };
  struct Path {
    KvGePoint3d start;
    std::vector<Piece> pieces;
    bool filled = false;
  };

  std::vector<Path> paths;
  bool infinite = false;

  bool empty() const { return paths.empty(); }
  // A lone point.
  void addPoint(const KvGePoint3d& p);
  // A new path at start; lineTo and arcTo continue the last one.
  void moveTo(const KvGePoint3d& start);
  void lineTo(const KvGePoint3d& end, int part = 0);
  void arcTo(const KvGeEllipArc3d& arc, const KvGePoint3d& end, int part = 0);
  // A path of one arc, from its start point to its end point.
  void addArc(const KvGeEllipArc3d& arc);
  // A path through the points; closed returns to the first, filled makes its inside count.
  void addPolyline(const std::vector<KvGePoint3d>& points, bool closed, bool filled);
  void append(const KvGeOutline& other);

  // Affine transforms keep arcs arcs (of ellipses).
  KvGeOutline& transformBy(const KvGeMatrix3d& m);

  // The points of a path with its arcs as chords: the start, then the ends of each piece's
  // chords (a piece's last chord ends at the piece's end).
  static std::vector<KvGePoint3d> chordPoints(const Path& path);
  // The chord ends of one piece that starts at from (without from).
  static void appendChords(const Piece& piece, std::vector<KvGePoint3d>& out);

  // The point of the outline nearest to p (the boundary of filled paths); false when empty.
  bool closestPointTo(const KvGePoint3d& p, KvGePoint3d& closest) const;
};
