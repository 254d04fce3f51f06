// A flat knot vector: every knot value as often as its multiplicity, in order, with the
// tolerance within which two values count as one knot.
#pragma once

#include "korvane/ge/kvge.h"

class KvGeKnotVector {
 public:
  static constexpr double kDefaultTol = 1e-9;
  explicit KvGeKnotVector(double tol = kDefaultTol) : m_tol(tol) {}
  explicit KvGeKnotVector(const KvGeDoubleArray& knots, double tol = kDefaultTol) : m_knots(knots), m_tol(tol) {}
  KvGeKnotVector(int count, const double* knots, double tol = kDefaultTol);

  int length() const { return m_knots.length(); }
  int logicalLength() const { return length(); }
  bool isEmpty() const { return m_knots.isEmpty(); }
  double operator[](int i) const { return m_knots[i]; }
  double& operator[](int i) { return m_knots[i]; }
  double startParam() const { return m_knots.isEmpty() ? 0.0 : m_knots.first(); }
  double endParam() const { return m_knots.isEmpty() ? 0.0 : m_knots.last(); }
  const KvGeDoubleArray& getArray() const { return m_knots; }
  double tolerance() const { return m_tol; }
  KvGeKnotVector& setTolerance(double tol) {
    m_tol = tol;
    return *this;
  }

  // How many knots equal (within the tolerance) the knot at the index or the value.
  int multiplicityAt(int index) const;
  int multiplicityAt(double param) const;
  // The distinct values (the first of each run of equal knots) and their multiplicities.
  void getDistinctKnots(KvGeDoubleArray& values, KvGeIntArray* multiplicities = nullptr) const;
  // Whether the values never decrease (and are all finite).
  bool isNonDecreasing() const;
  // Whether the value lies between the first and the last knot (within the tolerance).
  bool contains(double param) const;

  KvGeKnotVector& append(double value) {
    m_knots.append(value);
    return *this;
  }
  KvGeKnotVector& insertAt(int index, double value, int multiplicity = 1);
  // Inserts the value at its place in order.
  KvGeKnotVector& insert(double value);
  KvGeKnotVector& setAt(int index, double value) {
    m_knots.setAt(index, value);
    return *this;
  }
  KvGeKnotVector& removeAt(int index) {
    m_knots.removeAt(index);
    return *this;
  }
  KvGeKnotVector& setLogicalLength(int n) {
    m_knots.setLogicalLength(n);
    return *this;
  }
  KvGeKnotVector& set(const KvGeDoubleArray& knots) {
    m_knots = knots;
    return *this;
  }
  // Whether both hold the same values (within this vector's tolerance).
  bool isEqualTo(const KvGeKnotVector& other) const;

 private:
  KvGeDoubleArray m_knots;
  double m_tol;
};
