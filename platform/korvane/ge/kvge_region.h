// Plane regions: faces of the geometry kernel (OpenCASCADE, behind kvge_region.cpp) in one
// plane, bounded by loops of straight segments, circular and elliptical arcs and NURBS curves,
// with holes. The region entity of the database holds one; no OpenCASCADE type leaves this
// class, and a failure of the kernel is a status, never an exception.
//
// The faces' stream: a header of 24 bytes, then the kernel's binary shape data. The header is
// the text "KORVFACE", the format's version (4 bytes), the length of the data (8 bytes) and its
// CRC-32 (4 bytes), numbers little-endian. A stream is outside input (it comes from drawing
// files): one whose header, length or checksum does not hold, or whose data the kernel cannot
// read as plane faces, is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/ge/kvge_curves.h"
#include "korvane/ge/kvge_plane.h"

class KvGeRegion {
 public:
  // Edges shorter than this (drawing units) are refused: the kernel's own resolution is far
  // finer, and callers that scale a region up rely on the refusal.
  static constexpr double kMinEdgeLength = 1e-4;
  // The version of the stream this host writes.
  static constexpr uint32_t kStreamVersion = 1;
  static constexpr size_t kStreamHeaderSize = 24;

  enum BoolOperType { kUnite = 0, kIntersect = 1, kSubtract = 2 };

  KvGeRegion();
  ~KvGeRegion();
  KvGeRegion(const KvGeRegion& other);
  KvGeRegion& operator=(const KvGeRegion& other);
  KvGeRegion(KvGeRegion&& other) noexcept;
  KvGeRegion& operator=(KvGeRegion&& other) noexcept;

  // No faces.
  bool isEmpty() const;
  int numFaces() const;

  // One region per closed loop of the curves (segments, circular and elliptical arcs, NURBS
  // curves, polylines and composites of these): curves closed by themselves are loops of their
  // own, the others are chained where their ends lie within tol, turned round where needed.
  // eInvalidInput (nothing appended) for a null or unbounded curve or another kind, an edge
  // shorter than kMinEdgeLength, curves that close no loop, a loop that does not lie in a plane
  // or crosses itself, or loops that do not all lie in one plane.
  static Kv::ErrorStatus fromCurves(const KvArray<const KvGeCurve3d*>& curves, std::vector<KvGeRegion>& regions,
                                    double tol = 1e-6);

  // This region united with, intersected with or less the other (in the same plane). An empty
  // region is a valid operand. eInvalidInput for another operation or regions in different
  // planes (this region unchanged). The kernel is not asked yet: a run of operations is made in
  // one pass when the faces are next looked at (any query below), the faces those of the
  // operations made one after the other; where the kernel fails on the run, they are made one
  // after the other, and one the kernel cannot make leaves its first operand as it was.
  Kv::ErrorStatus booleanOper(BoolOperType op, const KvGeRegion& other);

  // The area of the faces (0 for none).
  double area() const;
  // The plane of the faces (its normal the faces' normal); false for an empty region.
  bool getPlane(KvGePlane& plane) const;
  // Under an affine matrix that keeps the plane a plane (a singular one is refused:
  // eInvalidInput); this region is unchanged on failure.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& m);

  // Each face as a region of its own.
  std::vector<KvGeRegion> faces() const;
  // The boundary curves of the faces (new segments, circular arcs, elliptical arcs and NURBS
  // curves; the caller deletes them): per face its outer loop, then its holes, each in order
  // along the loop. eNotApplicable (nothing appended) when the kernel's data cannot be read.
  Kv::ErrorStatus getCurves(KvArray<KvGeCurve3d*>& curves) const;

  // The faces' stream (see above); empty for an empty region.
  std::vector<unsigned char> toStream() const;
  // Reads a stream: eOk with the faces, else eInvalidInput with out unchanged and why saying
  // what failed (when given).
  static Kv::ErrorStatus fromStream(const unsigned char* data, size_t size, KvGeRegion& out,
                                    std::string* why = nullptr);
  // The CRC-32 (the polynomial of zip files) of the bytes.
  static uint32_t crc32(const unsigned char* data, size_t size);

 private:
  // The faces are the geometry kernel's, made and deleted by its library (kvge_kernel.h): the
  // deleter lets the host's library destroy a region without the kernel's types.
  friend struct KvGeKernel;
  struct Faces;
  struct FacesDeleter {
    FacesDeleter() = default;
    FacesDeleter(std::default_delete<Faces>) noexcept {}
    void operator()(Faces* faces) const noexcept;
  };
  explicit KvGeRegion(std::unique_ptr<Faces> faces);
  std::unique_ptr<Faces, FacesDeleter> m_faces;
};
