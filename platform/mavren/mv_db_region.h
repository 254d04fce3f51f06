// The framework's neutral loops, regions and hatches. A loop is a closed chain of curves that it
// owns, with an outer flag (true: it adds area; false: a hole). A region keeps a plane and a tree
// of loops: the root has id 0 and no loop; each other node holds one loop and the nodes inside it.
#pragma once

#include <memory>
#include <vector>

#include "mavren/mv_db_curves.h"

class MvDbLoop : public MvCloneable<MvDbLoop, MvDbCurve> {
 public:
  MvDbLoop() = default;
  MvDbLoop(const MvDbLoop& other);
  MvDbLoop& operator=(const MvDbLoop& other);
  MvDbLoop(MvDbLoop&&) = default;
  MvDbLoop& operator=(MvDbLoop&&) = default;

  int numCurves() const { return static_cast<int>(m_curves.size()); }
  // The curve at the index (the loop keeps it), or null.
  const MvDbCurve* curveAt(int index) const;
  // Takes the curve over: 0, or 3 for null (nothing taken).
  int appendCurve(MvDbCurve* curve);
  bool isOuter() const { return m_outer; }
  void setOuter(bool outer) { m_outer = outer; }
  const MvVector& normal() const { return m_normal; }
  // 3 (unchanged) for a zero-length normal.
  int setNormal(const MvVector& n);

  int transformBy(const MvMatrix& m) override;
  int getGeomExtents(MvExtents& ext) const override;
  int getPlane(MvPlane& plane) const override;
  // Whether each curve ends where the next one starts and the last where the first starts.
  bool isClosed() const override;
  // One per curve: i + the fraction of curve i's parameter range.
  int getPointAtParam(MvPoint& p, double param) const override;
  int getParamAtPoint(double& param, const MvPoint& p) const override;
  int getParamRange(double& start, double& end) const override;

 private:
  std::vector<std::unique_ptr<MvDbCurve>> m_curves;
  bool m_outer = true;
  MvVector m_normal = MvVector::kZAxis;
};

class MvDbRegion : public MvCloneable<MvDbRegion, MvDbEntity> {
 public:
  MvDbRegion() : m_nodes(1) {}
  explicit MvDbRegion(const MvPlane& plane) : m_plane(plane), m_nodes(1) {}
  MvDbRegion(const MvDbRegion& other);
  MvDbRegion& operator=(const MvDbRegion& other);
  MvDbRegion(MvDbRegion&&) = default;
  MvDbRegion& operator=(MvDbRegion&&) = default;
  const MvPlane& plane() const { return m_plane; }
  void setPlane(const MvPlane& plane) { m_plane = plane; }
  // Adds a loop under the node: the new node's id, or 0 for an unknown parent or a null loop.
  // The loop is taken over either way (a refused one is deleted).
  unsigned addLoop(unsigned parent, MvDbLoop* loop);
  // The number of loops directly under the node (0 for an unknown id).
  int numSubLoops(unsigned id) const;
  // The id of the loop at the index under the node, or 0.
  unsigned loopAt(unsigned id, int index) const;
  // The loop of the node (null for the root or an unknown id).
  const MvDbLoop* loopData(unsigned id) const;

  int transformBy(const MvMatrix& m) override;
  int getGeomExtents(MvExtents& ext) const override;

 private:
  struct Node {
    std::unique_ptr<MvDbLoop> loop;
    std::vector<unsigned> children;
  };
  MvPlane m_plane;
  std::vector<Node> m_nodes;  // the root first
};

// A hatch: its region and its pattern (the host's pattern types: 0 user defined, 1 predefined,
// 2 custom; styles: 0 normal, 1 outer, 2 ignore).
class MvDbHatch : public MvCloneable<MvDbHatch, MvDbEntity> {
 public:
  MvDbHatch() = default;
  MvDbHatch(const MvDbRegion& region, const MvVector& patternDirection, double patternSpace, const char* patternName,
            double patternScale, int patternType, int hatchStyle);
  const MvDbRegion& region() const { return m_region; }
  MvDbRegion& region() { return m_region; }
  const MvVector& patternDirection() const { return m_direction; }
  double patternSpace() const { return m_space; }
  const MvString& patternName() const { return m_name; }
  double patternScale() const { return m_scale; }
  int patternType() const { return m_type; }
  int hatchStyle() const { return m_style; }
  bool patternDouble() const { return m_double; }
  // 3 (unchanged) for a zero direction, a space or scale that is not positive and finite, a type
  // outside 0 to 2 or a style outside 0 to 2.
  int setPattern(const MvVector& direction, double space, const char* name, double scale, int type);
  int setHatchStyle(int style);
  void setPatternDouble(bool on) { m_double = on; }

  int transformBy(const MvMatrix& m) override;
  int getGeomExtents(MvExtents& ext) const override { return m_region.getGeomExtents(ext); }

 private:
  MvDbRegion m_region;
  MvVector m_direction = MvVector::kXAxis;
  double m_space = 1, m_scale = 1;
  MvString m_name = "SOLID";
  int m_type = 1, m_style = 0;
  bool m_double = false;
};
