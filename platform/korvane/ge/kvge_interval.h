// Parameter intervals of curves and orthogonal bounding blocks.
#pragma once

#include <algorithm>
#include <limits>

#include "korvane/ge/kvge.h"

// A parameter interval: bounded, bounded on one side, or the whole line. Its tolerance decides
// whether a parameter at a bound lies inside.
class KvGeInterval {
 public:
  static constexpr double kDefaultTol = 1e-12;
  // The whole line.
  explicit KvGeInterval(double tol = kDefaultTol) : m_tol(tol) {}
  KvGeInterval(double lower, double upper, double tol = kDefaultTol) : m_tol(tol) { set(lower, upper); }
  // Bounded on one side: below (boundedBelow true) or above at the bound.
  KvGeInterval(bool boundedBelow, double bound, double tol = kDefaultTol) : m_tol(tol) {
    (boundedBelow ? m_lower : m_upper) = bound;
    (boundedBelow ? m_hasLower : m_hasUpper) = true;
  }
  // The bounds in order, whichever way they come.
  KvGeInterval& set(double lower, double upper) {
    m_lower = std::min(lower, upper);
    m_upper = std::max(lower, upper);
    m_hasLower = m_hasUpper = true;
    return *this;
  }
  void getBounds(double& lower, double& upper) const {
    lower = lowerBound();
    upper = upperBound();
  }
  double lowerBound() const { return m_hasLower ? m_lower : -std::numeric_limits<double>::infinity(); }
  double upperBound() const { return m_hasUpper ? m_upper : std::numeric_limits<double>::infinity(); }
  bool isBoundedBelow() const { return m_hasLower; }
  bool isBoundedAbove() const { return m_hasUpper; }
  bool isBounded() const { return m_hasLower && m_hasUpper; }
  double length() const { return upperBound() - lowerBound(); }
  double tolerance() const { return m_tol; }
  bool contains(double t) const {
    return (!m_hasLower || t >= m_lower - m_tol) && (!m_hasUpper || t <= m_upper + m_tol);
  }
  // The parameter moved onto the interval.
  double clamp(double t) const { return std::clamp(t, lowerBound(), upperBound()); }

 private:
  double m_lower = 0, m_upper = 0;
  bool m_hasLower = false, m_hasUpper = false;
  double m_tol;
};

// A box along the world axes; empty until a point is added.
class KvGeBoundBlock3d {
 public:
  KvGeBoundBlock3d() = default;
  KvGeBoundBlock3d(const KvGePoint3d& p1, const KvGePoint3d& p2) { set(p1, p2); }
  KvGeBoundBlock3d& set(const KvGePoint3d& p1, const KvGePoint3d& p2) {
    m_min = {std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::min(p1.z, p2.z)};
    m_max = {std::max(p1.x, p2.x), std::max(p1.y, p2.y), std::max(p1.z, p2.z)};
    m_empty = false;
    return *this;
  }
  KvGeBoundBlock3d& extend(const KvGePoint3d& p) {
    return m_empty ? set(p, p) : set({std::min(p.x, m_min.x), std::min(p.y, m_min.y), std::min(p.z, m_min.z)},
                                     {std::max(p.x, m_max.x), std::max(p.y, m_max.y), std::max(p.z, m_max.z)});
  }
  bool isEmpty() const { return m_empty; }
  void getMinMaxPoints(KvGePoint3d& minPoint, KvGePoint3d& maxPoint) const {
    minPoint = m_min;
    maxPoint = m_max;
  }
  KvGePoint3d minPoint() const { return m_min; }
  KvGePoint3d maxPoint() const { return m_max; }
  bool contains(const KvGePoint3d& p, const KvGeTol& tol = KvGeContext::gTol) const {
    const double e = tol.equalPoint();
    return !m_empty && p.x >= m_min.x - e && p.y >= m_min.y - e && p.z >= m_min.z - e && p.x <= m_max.x + e &&
           p.y <= m_max.y + e && p.z <= m_max.z + e;
  }

 private:
  KvGePoint3d m_min, m_max;
  bool m_empty = true;
};
