// Outlines: what a shape looks like as straight lines and elliptical arcs. The entities of the
// database describe themselves this way (KvDbEntity::addOutline), and picking, selection
// windows and the geometry work from it. The pieces are the geometry library's own curves: a
// line piece is the segment from the path's current point to its end (segment()), an arc piece
// holds a KvGeEllipArc3d, so that an outline is measured and evaluated as the curves are.
//
// An outline is a list of paths. A path starts at a point and runs through pieces, each a
// straight line or an elliptical arc to the piece's end point; a path without pieces is a lone
// point. A filled path is closed, and its inside counts as part of the shape (texts, solids).
// An infinite outline (construction lines, rays) reaches beyond any window; its far ends stand
// at kFar from its base.
#pragma once

#include <vector>

#include "korvane/ge/kvge_curves.h"
#include "korvane/ge/kvge_nurb_curve3d.h"

class KvGeOutline {
 public:
  static constexpr double kFar = 1e10;

  // The arc of an ellipse with the conjugate semi-axes a and b (axes with their lengths) from the
  // angle start over the sweep: center + a cos t + b sin t. A negative sweep runs the other
  // way round (the arc then turns from a towards -b); a sweep of a turn or more is the whole
  // ellipse.
  static KvGeEllipArc3d arc(const KvGePoint3d& center, const KvGeVector3d& a, const KvGeVector3d& b, double start,
                            double sweep);
  // Curves as chords: this many to a full turn.
  static constexpr int kChordsPerTurn = 72;

  struct Piece {
    KvGePoint3d end;
    bool isArc = false;
    KvGeEllipArc3d arc;  // when isArc: from the path's current point to end
    int part = 0;        // the part of the shape the piece stands for (a polyline's segment number)
    // The piece as a curve, when it starts at from: its segment or its arc.
    KvGeLineSeg3d segment(const KvGePoint3d& from) const { return KvGeLineSeg3d(from, end); }
  };
  struct Path {
    KvGePoint3d start;
    std::vector<Piece> pieces;
    bool filled = false;
  };

  std::vector<Path> paths;
  bool infinite = false;
  // Free-form curves that paths stand for as chords, kept whole (transformed with the outline):
  // the outline's extents are theirs exactly, not their chords'.
  std::vector<KvGeNurbCurve3d> curves;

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
