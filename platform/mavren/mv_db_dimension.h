// The framework's neutral dimensions: the data every dimension shares (style name, text, text
// position and rotation, normal, whether the text sits at its default position) and the six
// kinds with their defining points.
#pragma once

#include <vector>

#include "mavren/mv_db_entity.h"

class MvDbDimension : public MvDbEntity {
 public:
  const MvString& dimensionStyle() const { return m_style; }
  const MvString& dimensionText() const { return m_text; }
  const MvPoint& textPosition() const { return m_textPosition; }
  double textRotation() const { return m_textRotation; }
  const MvVector& normal() const { return m_normal; }
  bool isUsingDefaultTextPosition() const { return m_defaultTextPosition; }
  void setDimensionStyle(const char* name) { m_style = name; }
  void setDimensionText(const char* text) { m_text = text; }
  // Placing the text moves it off its default position.
  void setTextPosition(const MvPoint& p) { m_textPosition = p; m_defaultTextPosition = false; }
  void useDefaultTextPosition() { m_defaultTextPosition = true; }
  // 3 (unchanged) for a value that is not finite.
  int setTextRotation(double angle);
  // 3 (unchanged) for a zero-length normal.
  int setNormal(const MvVector& n);

  // Conformal matrices only (1 otherwise): every defining point moves.
  int transformBy(const MvMatrix& m) override;
  // The box of the defining points and the text position.
  int getGeomExtents(MvExtents& ext) const override;

 protected:
  MvDbDimension() = default;
  MvDbDimension(const MvDbDimension&) = default;
  MvDbDimension& operator=(const MvDbDimension&) = default;
  // The kind's defining points.
  virtual std::vector<MvPoint*> definingPoints() = 0;
  // A kind's own scaled lengths and directions (the leader length, the rotation).
  virtual void transformOwn(const MvMatrix&, double) {}

 private:
  MvString m_style = "STANDARD", m_text;
  MvPoint m_textPosition;
  double m_textRotation = 0;
  MvVector m_normal = MvVector::kZAxis;
  bool m_defaultTextPosition = true;
};

// The kinds: each keeps its defining points under the names its accessors give.
class MvDbRotatedDim : public MvCloneable<MvDbRotatedDim, MvDbDimension> {
 public:
  MvDbRotatedDim() = default;
  // The rotation is the direction of the dimension line (a zero vector leaves the X axis).
  MvDbRotatedDim(const MvPoint& xLine1Point, const MvPoint& xLine2Point, const MvPoint& dimLinePoint,
                 const MvVector& rotation, double obliqueAng = 0);
  const MvPoint& xLine1Point() const { return m_x1; }
  const MvPoint& xLine2Point() const { return m_x2; }
  const MvPoint& dimLinePoint() const { return m_dimLine; }
  const MvVector& rotation() const { return m_rotation; }
  double obliqueAng() const { return m_oblique; }

 protected:
  std::vector<MvPoint*> definingPoints() override { return {&m_x1, &m_x2, &m_dimLine}; }
  void transformOwn(const MvMatrix& m, double scale) override;

 private:
  MvPoint m_x1, m_x2, m_dimLine;
  MvVector m_rotation = MvVector::kXAxis;
  double m_oblique = 0;
};

class MvDbAlignedDim : public MvCloneable<MvDbAlignedDim, MvDbDimension> {
 public:
  MvDbAlignedDim() = default;
  MvDbAlignedDim(const MvPoint& xLine1Point, const MvPoint& xLine2Point, const MvPoint& dimLinePoint,
                 double obliqueAng = 0)
      : m_x1(xLine1Point), m_x2(xLine2Point), m_dimLine(dimLinePoint), m_oblique(obliqueAng) {}
  const MvPoint& xLine1Point() const { return m_x1; }
  const MvPoint& xLine2Point() const { return m_x2; }
  const MvPoint& dimLinePoint() const { return m_dimLine; }
  double obliqueAng() const { return m_oblique; }

 protected:
  std::vector<MvPoint*> definingPoints() override { return {&m_x1, &m_x2, &m_dimLine}; }

 private:
  MvPoint m_x1, m_x2, m_dimLine;
  double m_oblique = 0;
};

class MvDb2LAngularDim : public MvCloneable<MvDb2LAngularDim, MvDbDimension> {
 public:
  MvDb2LAngularDim() = default;
  MvDb2LAngularDim(const MvPoint& xLine1Start, const MvPoint& xLine1End, const MvPoint& xLine2Start,
                   const MvPoint& xLine2End, const MvPoint& arcPoint)
      : m_p{xLine1Start, xLine1End, xLine2Start, xLine2End, arcPoint} {}
  const MvPoint& xLine1Start() const { return m_p[0]; }
  const MvPoint& xLine1End() const { return m_p[1]; }
  const MvPoint& xLine2Start() const { return m_p[2]; }
  const MvPoint& xLine2End() const { return m_p[3]; }
  const MvPoint& arcPoint() const { return m_p[4]; }

 protected:
  std::vector<MvPoint*> definingPoints() override { return {&m_p[0], &m_p[1], &m_p[2], &m_p[3], &m_p[4]}; }

 private:
  MvPoint m_p[5];
};

class MvDb3PAngularDim : public MvCloneable<MvDb3PAngularDim, MvDbDimension> {
 public:
  MvDb3PAngularDim() = default;
  MvDb3PAngularDim(const MvPoint& centerPoint, const MvPoint& xLine1Point, const MvPoint& xLine2Point,
                   const MvPoint& arcPoint)
      : m_p{centerPoint, xLine1Point, xLine2Point, arcPoint} {}
  const MvPoint& centerPoint() const { return m_p[0]; }
  const MvPoint& xLine1Point() const { return m_p[1]; }
  const MvPoint& xLine2Point() const { return m_p[2]; }
  const MvPoint& arcPoint() const { return m_p[3]; }

 protected:
  std::vector<MvPoint*> definingPoints() override { return {&m_p[0], &m_p[1], &m_p[2], &m_p[3]}; }

 private:
  MvPoint m_p[4];
};

class MvDbRadialDim : public MvCloneable<MvDbRadialDim, MvDbDimension> {
 public:
  MvDbRadialDim() = default;
  MvDbRadialDim(const MvPoint& center, const MvPoint& chordPoint, double leaderLength)
      : m_center(center), m_chord(chordPoint), m_leader(leaderLength) {}
  const MvPoint& center() const { return m_center; }
  const MvPoint& chordPoint() const { return m_chord; }
  double leaderLength() const { return m_leader; }

 protected:
  std::vector<MvPoint*> definingPoints() override { return {&m_center, &m_chord}; }
  void transformOwn(const MvMatrix&, double scale) override { m_leader *= scale; }

 private:
  MvPoint m_center, m_chord;
  double m_leader = 0;
};

class MvDbDiametricDim : public MvCloneable<MvDbDiametricDim, MvDbDimension> {
 public:
  MvDbDiametricDim() = default;
  MvDbDiametricDim(const MvPoint& chordPoint, const MvPoint& farChordPoint, double leaderLength)
      : m_chord(chordPoint), m_far(farChordPoint), m_leader(leaderLength) {}
  const MvPoint& chordPoint() const { return m_chord; }
  const MvPoint& farChordPoint() const { return m_far; }
  double leaderLength() const { return m_leader; }

 protected:
  std::vector<MvPoint*> definingPoints() override { return {&m_chord, &m_far}; }
  void transformOwn(const MvMatrix&, double scale) override { m_leader *= scale; }

 private:
  MvPoint m_chord, m_far;
  double m_leader = 0;
};
