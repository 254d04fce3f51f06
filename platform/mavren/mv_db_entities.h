// The framework's neutral points, texts and block references.
#pragma once

#include "mavren/mv_db_entity.h"

class MvDbPoint : public MvCloneable<MvDbPoint, MvDbEntity> {
 public:
  MvDbPoint() = default;
  explicit MvDbPoint(const MvPoint& position) : m_position(position) {}
  const MvPoint& position() const { return m_position; }
  void setPosition(const MvPoint& p) { m_position = p; }
  int transformBy(const MvMatrix& m) override;
  int getGeomExtents(MvExtents& ext) const override;

 private:
  MvPoint m_position;
};

// A single-line or multiline text. The rotation is a direction in world coordinates; the
// horizontal and vertical modes are the host's text-mode values, the flow direction its
// multiline flow values (1 left to right, 5 by style); a line feed in the text breaks a line.
class MvDbText : public MvCloneable<MvDbText, MvDbEntity> {
 public:
  MvDbText() = default;
  MvDbText(const MvPoint& position, const char* text, double height) : m_position(position), m_text(text) {
    setHeight(height);
  }

  const MvPoint& position() const { return m_position; }
  const MvPoint& alignmentPoint() const { return m_alignment; }
  const MvString& textString() const { return m_text; }
  const MvString& styleName() const { return m_style; }
  double height() const { return m_height; }
  const MvVector& rotation() const { return m_rotation; }
  const MvVector& normal() const { return m_normal; }
  int horizontalMode() const { return m_horizontalMode; }
  int verticalMode() const { return m_verticalMode; }
  double obliqueAngle() const { return m_oblique; }
  double thickness() const { return m_thickness; }
  double widthFactor() const { return m_widthFactor; }
  bool isMirroredInX() const { return m_mirrorX; }
  bool isMirroredInY() const { return m_mirrorY; }
  double lineSpacingFactor() const { return m_lineSpacing; }
  int flowDirection() const { return m_flow; }

  void setPosition(const MvPoint& p) { m_position = p; }
  void setAlignmentPoint(const MvPoint& p) { m_alignment = p; }
  void setTextString(const char* text) { m_text = text; }
  void setStyleName(const char* name) { m_style = name; }
  // 3 (unchanged) for a value that is not positive and finite.
  int setHeight(double h);
  int setWidthFactor(double f);
  int setLineSpacingFactor(double f);
  // 3 (unchanged) for a zero-length vector.
  int setRotation(const MvVector& direction);
  int setNormal(const MvVector& n);
  // 3 outside the host's modes: horizontal 0 to 5, vertical 0 to 3.
  int setHorizontalMode(int mode);
  int setVerticalMode(int mode);
  // 3 for a value that is not finite.
  int setObliqueAngle(double angle);
  int setThickness(double t);
  void setMirroredInX(bool on) { m_mirrorX = on; }
  void setMirroredInY(bool on) { m_mirrorY = on; }
  void setFlowDirection(int flow) { m_flow = flow; }

  // Conformal matrices only (1 otherwise): height and alignment scale with it.
  int transformBy(const MvMatrix& m) override;
  // The insertion and alignment points (the framework does not measure glyphs).
  int getGeomExtents(MvExtents& ext) const override;

 private:
  MvPoint m_position, m_alignment;
  MvString m_text, m_style = "STANDARD";
  double m_height = 1;
  MvVector m_rotation = MvVector::kXAxis, m_normal = MvVector::kZAxis;
  int m_horizontalMode = 0, m_verticalMode = 0;
  double m_oblique = 0, m_thickness = 0, m_widthFactor = 1, m_lineSpacing = 1;
  bool m_mirrorX = false, m_mirrorY = false;
  int m_flow = 1;
};

// A reference to a block by name, placed by a transformation from block to world coordinates.
class MvDbBlockRef : public MvCloneable<MvDbBlockRef, MvDbEntity> {
 public:
  MvDbBlockRef() = default;
  MvDbBlockRef(const char* blockName, const MvMatrix& transform) : m_name(blockName), m_transform(transform) {}
  const MvString& blockName() const { return m_name; }
  const MvMatrix& transformation() const { return m_transform; }
  // 3 (unchanged) for an empty name.
  int setBlockName(const char* name);
  // 1 (unchanged) for a matrix that is not finite.
  int setTransformation(const MvMatrix& m);
  int transformBy(const MvMatrix& m) override;
  // The insertion point alone: the block's contents are the host's.
  int getGeomExtents(MvExtents& ext) const override;

 private:
  MvString m_name;
  MvMatrix m_transform;
};
