// Value casts between the framework's neutral values and the host's geometry and colours.
#include "korvm/mv/mv_korv/mv_cast.h"

KvGePoint3d mvCast(const MvPoint& p) { return {p.x, p.y, p.z}; }
MvPoint mvCast(const KvGePoint3d& p) { return {p.x, p.y, p.z}; }
// z is filled with 0, so a caller that has an elevation must apply it after the cast.
MvPoint mvCast(const KvGePoint2d& p) { return {p.x, p.y, 0}; }
KvGeVector3d mvCast(const MvVector& v) { return {v.x, v.y, v.z}; }
MvVector mvCast(const KvGeVector3d& v) { return {v.x, v.y, v.z}; }
MvVector mvCast(const KvGeVector2d& v) { return {v.x, v.y, 0}; }

KvGePlane mvCast(const MvPlane& p) {
  double a, b, c, d;
  p.getCoefficients(a, b, c, d);
  return KvGePlane(a, b, c, d);
}

MvPlane mvCast(const KvGePlane& p) {
  double a, b, c, d;
  p.getCoefficients(a, b, c, d);
  return MvPlane(a, b, c, d);
}

KvGeMatrix3d mvCast(const MvMatrix& m) {
  KvGeMatrix3d out;
  // Both matrix types are indexed as (row, column), so the cells copy straight across without
  // transposing.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out(r, c) = m(r, c);
  return out;
}

MvMatrix mvCast(const KvGeMatrix3d& m) {
  MvMatrix out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out(r, c) = m(r, c);
  return out;
}

MvMatrix mvCast(const KvGeMatrix2d& m) {
  // Plane rows and columns 0, 1, 2 go to space rows and columns 0, 1, 3; z passes unchanged.
  static constexpr int kSpace[3] = {0, 1, 3};
  MvMatrix out;
  // Row 2 and column 2 are not reached by the copy below, so they get their final values here: 1
  // where they cross, 0 elsewhere.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out(r, c) = r == 2 && c == 2 ? 1 : 0;
  // The plane's x shift m(0, 2) lands in out(0, 3), the translation column in space, and m(2, 2)
  // lands in out(3, 3).
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out(kSpace[r], kSpace[c]) = m(r, c);
  return out;
}

KvCmColor mvCast(const MvColor& c) {
  KvCmColor out;
  uint8_t red, green, blue;
  // By-layer is tested first and written as index 256. A colour that is neither by-layer nor RGB
  // falls to the last branch, where its type number itself is used as the host's colour index.
  if (c.isByLayer()) out.setColorIndex(256);
  else if (c.getRgb(red, green, blue)) out.setRGB(red, green, blue);
  else out.setColorIndex(static_cast<int16_t>(c.type()));
  return out;
}

MvColor mvCast(const KvCmColor& c) {
  switch (c.colorMethod()) {
    // A host colour with no method set is taken as by-layer too, so this pair does not survive a
    // round trip as two distinct values.
    case KvCmColor::kByLayer: case KvCmColor::kNone: return MvColor(MvColor::kByLayer);
    case KvCmColor::kByBlock: return MvColor(MvColor::kByBlock);
    case KvCmColor::kByColor: return MvColor(c.red(), c.green(), c.blue());
    case KvCmColor::kByACI: return MvColor(c.colorIndex());
    default: return MvColor();
  }
}
