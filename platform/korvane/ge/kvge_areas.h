// Areas of the plane bounded by curves, as a draftsman sees them on the sheet: the curves split
// where they cross or touch, and the faces they enclose built by the geometry kernel
// (OpenCASCADE's general fuse of the edges and its face builder, behind kvge_areas.cpp), each
// face with the holes that lie in it. The host's boundary detection finds the area around a
// point with it. No OpenCASCADE type leaves this class, and a failure of the kernel is an
// answer, never an exception.
#pragma once

#include <memory>
#include <vector>

#include "korvane/ge/kvge_curves2d.h"
#include "korvane/ge/kvge_outline.h"

class KvGeAreas {
 public:
  KvGeAreas();
  ~KvGeAreas();
  KvGeAreas(const KvGeAreas&) = delete;
  KvGeAreas& operator=(const KvGeAreas&) = delete;

  // The faces of the outline's segments and arcs, in the XY plane (z is not looked at); lone
  // points and pieces shorter than 1e-9 are left out. False when the kernel fails.
  bool build(const KvGeOutline& plane);
  int numFaces() const;

  // A loop of the area around a point: its plane curves (segments, circular and elliptical
  // arcs; new, the caller's), each starting where the one before it ends, the first at the
  // loop's lowest left start; the outer loop of a face runs counter-clockwise, its holes
  // clockwise, whatever else was fused with them. How deep it lies:
  // 0 the outer loop of the face around the point, 1 the loops of its holes (the islands), 2
  // the holes of the faces that fill those islands, and so on.
  struct Loop {
    int depth = 0;
    std::vector<std::unique_ptr<KvGeCurve2d>> edges;
  };
  // The face that holds the point: its index, or -1 when the point lies in no face (outside
  // every closed area, or on a curve). onCurve, when given, tells whether the point lies on the
  // boundary of a face (-1 then).
  int faceAround(const KvGePoint2d& point, bool* onCurve = nullptr) const;
  // The loops of the face, its outer loop first; false for an index out of range.
  bool loopsOf(int face, std::vector<Loop>& loops) const;

 private:
  // The faces are the geometry kernel's, made and deleted by its library (kvge_kernel.h): the
  // deleter lets the host's library destroy the areas without the kernel's types.
  friend struct KvGeKernel;
  struct Faces;
  struct FacesDeleter {
    FacesDeleter() = default;
    FacesDeleter(std::default_delete<Faces>) noexcept {}
    void operator()(Faces* faces) const noexcept;
  };
  std::unique_ptr<Faces, FacesDeleter> m_faces;
};
