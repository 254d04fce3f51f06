// Flat knot vectors of the host geometry library.
#include "korvane/ge/kvge_knot_vector.h"

#include <algorithm>
#include <cmath>

// Values are taken in the order given, unsorted and unchecked; isNonDecreasing tells whether they
// are usable. With a count of zero or less, knots is not read.
KvGeKnotVector::KvGeKnotVector(int count, const double* knots, double tol) : m_tol(tol) {
  for (int i = 0; i < count; ++i) m_knots.append(knots[i]);
}

int KvGeKnotVector::multiplicityAt(int index) const {
  if (index < 0 || index >= length()) return 0;
  return multiplicityAt(m_knots[index]);
}

int KvGeKnotVector::multiplicityAt(double param) const {
  int n = 0;
  // Each match adds 1, wherever it stands in the vector.
  for (double k : m_knots) n += std::fabs(k - param) <= m_tol;
  return n;
}

void KvGeKnotVector::getDistinctKnots(KvGeDoubleArray& values, KvGeIntArray* multiplicities) const {
  values.removeAll();
  if (multiplicities) multiplicities->removeAll();
  for (double k : m_knots) {
    // The comparison is with the first value of the run, not the previous knot. With tolerance
    // 1e-9, the knots 0, 0.8e-9 and 1.6e-9 give 0 twice and 1.6e-9 once.
    if (!values.isEmpty() && std::fabs(k - values.last()) <= m_tol) {
      if (multiplicities) ++multiplicities->back();
      continue;
    }
    values.append(k);
    if (multiplicities) multiplicities->append(1);
  }
}

bool KvGeKnotVector::isNonDecreasing() const {
  for (int i = 0; i < length(); ++i) {
    // A NaN compares false with everything and would pass the order test below.
    if (!std::isfinite(m_knots[i])) return false;
    if (i > 0 && m_knots[i] < m_knots[i - 1]) return false;
  }
  return true;
}

bool KvGeKnotVector::contains(double param) const {
  // An empty vector reports 0 for both ends, so without the first test it would contain 0.
  return !isEmpty() && param >= startParam() - m_tol && param <= endParam() + m_tol;
}

KvGeKnotVector& KvGeKnotVector::insertAt(int index, double value, int multiplicity) {
  for (int i = 0; i < multiplicity; ++i) m_knots.insertAt(index, value);
  return *this;
}

KvGeKnotVector& KvGeKnotVector::insert(double value) {
  // The search needs sorted knots. A value already there goes after its equals: 1 put into 0, 1,
  // 1, 2 lands at index 3.
  auto at = std::upper_bound(m_knots.begin(), m_knots.end(), value);
  m_knots.insert(at, value);
  return *this;
}

bool KvGeKnotVector::isEqualTo(const KvGeKnotVector& other) const {
  if (length() != other.length()) return false;
  for (int i = 0; i < length(); ++i)
    if (!(std::fabs(m_knots[i] - other.m_knots[i]) <= m_tol)) return false;
  return true;
}
