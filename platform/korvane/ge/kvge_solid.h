// Solid bodies: shapes of the geometry kernel (OpenCASCADE, behind kvge_solid.cpp) made by
// sweeping and revolving plane regions, combined, sliced and moved. The 3D solid entity of the
// database holds one; no OpenCASCADE type leaves this class, and a failure of the kernel is a
// status, never an exception. A solid without a shape is empty; an empty solid is a valid
// operand everywhere and stays empty through transforms and copies.
//
// The body's stream: a header of 24 bytes, then the kernel's binary shape data. The header is
// the text "KORVBODY", the format's version (4 bytes), the length of the data (8 bytes) and its
// CRC-32 (4 bytes), numbers little-endian: the layout of the regions' faces stream under its own
// name, so that neither reader takes the other's data. A stream is outside input (it comes from
// drawing files): one whose header, length or checksum does not hold, or whose data the kernel
// cannot read as a valid solid, is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/ge/kvge_curves.h"
#include "korvane/ge/kvge_plane.h"

class KvGeRegion;

class KvGeSolid {
 public:
  static constexpr uint32_t kStreamVersion = 1;
  static constexpr size_t kStreamHeaderSize = 24;

  enum BoolOperType { kUnite = 0, kIntersect = 1, kSubtract = 2 };

  KvGeSolid();
  ~KvGeSolid();
  KvGeSolid(const KvGeSolid& other);
  KvGeSolid& operator=(const KvGeSolid& other);
  KvGeSolid(KvGeSolid&& other) noexcept;
  KvGeSolid& operator=(KvGeSolid&& other) noexcept;

  // No body.
  bool isEmpty() const;

  // The region swept along its normal by a signed height (negative: against the normal), its
  // section narrowing along the sweep by the taper angle (radians, |angle| < pi/2; negative
  // widens). eInvalidInput (this solid unchanged) for an empty region, a zero or non-finite
  // height or an angle out of range; eNotApplicable when the kernel fails (a taper that closes
  // the section before the height).
  Kv::ErrorStatus extrude(const KvGeRegion& region, double height, double taperAngle = 0);
  // The region turned about the axis through the point by a signed angle (radians, positive
  // counter-clockwise about the direction; |angle| at most a full turn). eInvalidInput for an
  // empty region, a zero direction, a zero or non-finite angle or one beyond a full turn, or an
  // axis that crosses the region's inside; eNotApplicable when the kernel fails.
  Kv::ErrorStatus revolve(const KvGeRegion& region, const KvGePoint3d& axisPoint, const KvGeVector3d& axisDir,
                          double angle);

  // This solid united with (0), intersected with (1) or less (2) the other. eInvalidInput for
  // another operation, eNotApplicable when the kernel fails; this solid is unchanged on failure.
  // A union with a body or a subtraction from it is not made yet: a run of unions, or of
  // subtractions, is made in one operation of the kernel when the body is next needed (another
  // kind of operation, any query, a copy, the stream), the body then that of the operations made
  // one after the other. Where the kernel fails on the run, they are made one after the other,
  // and one the kernel cannot make leaves the body as it was before it (its eOk was answered
  // already).
  Kv::ErrorStatus booleanOper(BoolOperType op, const KvGeSolid& other);
  // Keeps the part on the side the plane's normal points to; with otherHalf, the part on the
  // other side goes there (either part may be empty). eNotApplicable when the kernel fails;
  // nothing changes on failure.
  Kv::ErrorStatus slice(const KvGePlane& plane, KvGeSolid* otherHalf = nullptr);
  // Under a matrix that keeps angles (moves, turns, mirrors, uniform scales); eInvalidInput for
  // another or a singular one. This solid is unchanged on failure.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& m);

  // Mass properties (0 for an empty solid).
  double volume() const;
  double area() const;
  // The box round the body; false for an empty solid.
  bool getExtents(KvGePoint3d& min, KvGePoint3d& max) const;

  // The body's stream (see above); empty for an empty solid.
  std::vector<unsigned char> toStream() const;
  // Reads a stream: eOk with the body, else eInvalidInput with out unchanged and why saying
  // what failed (when given).
  static Kv::ErrorStatus fromStream(const unsigned char* data, size_t size, KvGeSolid& out,
                                    std::string* why = nullptr);

 private:
  // The body is the geometry kernel's, made and deleted by its library (kvge_kernel.h): the
  // deleter lets the host's library destroy a solid without the kernel's types.
  friend struct KvGeKernel;
  struct Body;
  struct BodyDeleter {
    BodyDeleter() = default;
    BodyDeleter(std::default_delete<Body>) noexcept {}
    void operator()(Body* body) const noexcept;
  };
  // The operations a body holds back at most (a bound on what it keeps and on the work of one
  // settling): the one that brings them to this many makes them all.
  static constexpr size_t kMaxHeld = 256;
  // The body with the operations it holds back made (null: empty).
  const Body* settled() const;
  mutable std::unique_ptr<Body, BodyDeleter> m_body;  // null: empty
};
