/*
 * Converts values between units by way of fixed tables of factors, and remembers which units the
 * framework computes in and which it shows. Unit and dimension names are resolved by a linear
 * search to a pair of indexes, dimension and place, which the other methods use to reach the
 * factors. The chosen system and user units are stored as such places, one per dimension, so the
 * order of the tables matters. Methods that answer a status write their output only on success.
 */
#include "mavren/mv_units.h"

#include <cmath>
#include <numbers>

namespace {

struct UnitDef {
  const char* name;
  double factor;
};
// count must equal the length of the units array, since the loops rely on it.
struct DimDef {
  const char* name;
  const UnitDef* units;
  int count;
};

// The order is part of the behaviour: setUnitsSystem picks "mm", "in" and "deg" by their places 0,
// 3 and 1, and nextUnit steps through the list.
constexpr UnitDef kLength[] = {{"mm", 1}, {"cm", 10}, {"m", 1000}, {"in", 25.4}, {"ft", 304.8}};
constexpr UnitDef kAngle[] = {{"rad", 1}, {"deg", std::numbers::pi / 180}, {"grad", std::numbers::pi / 200}};
constexpr DimDef kDims[] = {{"length", kLength, 5}, {"angle", kAngle, 3}};
// Must match the entries of kDims and the size of m_sysUnit and m_userUnit; a new dimension needs
// all of them extended.
constexpr int kDimCount = 2;

int dimIndex(const char* dim) {
  if (!dim) return -1;
  for (int i = 0; i < kDimCount; ++i)
    if (MvString(dim).compareNoCase(kDims[i].name) == 0) return i;
  return -1;
}

// The dimension and the place of a unit, false for an unknown one.
bool findUnit(const char* unit, int& dim, int& index) {
  if (!unit) return false;
  for (int d = 0; d < kDimCount; ++d)
    for (int i = 0; i < kDims[d].count; ++i)
      if (MvString(unit).compareNoCase(kDims[d].units[i].name) == 0) {
        dim = d;
        index = i;
        return true;
      }
  return false;
}

// Answers the unit's place within dim, or -1 if the unit is unknown or measures something else. An
// unknown dim gives -1 from dimIndex, which never equals the d of a found unit.
int unitIn(const char* dim, const char* unit) {
  int d = 0, i = 0;
  return findUnit(unit, d, i) && d == dimIndex(dim) ? i : -1;
}

}  // namespace

MvStdUnits::MvStdUnits(char decimalPoint, char thousandsSep)
    : m_decimalPoint(decimalPoint), m_thousandsSep(thousandsSep) {
  // While the constructor runs, this virtual call reaches this class's own version, even when a
  // derived object is being built.
  setUnitsSystem(1);
}

int MvStdUnits::getFactor(const char* from, const char* to, double& f) const {
  int df = 0, iff = 0, dt = 0, it = 0;
  if (!findUnit(from, df, iff) || !findUnit(to, dt, it) || df != dt) return 3;
  // Both factors refer to the same base unit, so their quotient converts directly: "in" to "cm" is
  // 25.4 / 10 = 2.54.
  f = kDims[df].units[iff].factor / kDims[dt].units[it].factor;
  return 0;
}

int MvStdUnits::convert(double value, const char* from, const char* to, double& out) const {
  double f = 0;
  if (getFactor(from, to, f) != 0) return 3;
  out = value * f;
  return 0;
}

int MvStdUnits::dimension(const char* unit, MvString& dim) const {
  int d = 0, i = 0;
  if (!findUnit(unit, d, i)) return 3;
  dim = kDims[d].name;
  return 0;
}

bool MvStdUnits::isMatchingUnit(const char* unit, const char* dim) const { return unitIn(dim, unit) >= 0; }

void MvStdUnits::enumDimensions(MvArray<MvString>& dims) const {
  dims.clear();
  for (const DimDef& d : kDims) dims.push_back(MvString(d.name));
}

int MvStdUnits::enumUnits(const char* dim, MvArray<MvString>& units) const {
  const int d = dimIndex(dim);
  if (d < 0) return 3;
  units.clear();
  for (int i = 0; i < kDims[d].count; ++i) units.push_back(MvString(kDims[d].units[i].name));
  return 0;
}

// Unit names are unique across the dimensions here.
int MvStdUnits::unambiguousDim(const char* unit, MvString& dim) const { return dimension(unit, dim); }

int MvStdUnits::commonDimension(const char* unitA, const char* unitB, MvString& dim) const {
  MvString a, b;
  // The names are compared as dimension() wrote them, from the table, so the case of the given
  // units has no effect.
  if (dimension(unitA, a) != 0 || dimension(unitB, b) != 0 || a != b) return 3;
  dim = a;
  return 0;
}

int MvStdUnits::factor(const char* unit, double& f) const {
  int d = 0, i = 0;
  if (!findUnit(unit, d, i)) return 3;
  f = kDims[d].units[i].factor;
  return 0;
}

int MvStdUnits::sysToUser(const char* dim, double value, double& out) const {
  const int d = dimIndex(dim);
  if (d < 0) return 3;
  // Multiplying by the system unit's factor gives the base unit, and dividing by the user unit's
  // factor gives the shown value: with "mm" and "in", 50.8 * 1 / 25.4 = 2.
  out = value * kDims[d].units[m_sysUnit[d]].factor / kDims[d].units[m_userUnit[d]].factor;
  return 0;
}

int MvStdUnits::userToSys(const char* dim, double value, double& out) const {
  const int d = dimIndex(dim);
  if (d < 0) return 3;
  // The inverse of sysToUser: 2 * 25.4 / 1 = 50.8.
  out = value * kDims[d].units[m_userUnit[d]].factor / kDims[d].units[m_sysUnit[d]].factor;
  return 0;
}

int MvStdUnits::sysUnit(const char* dim, MvString& unit) const {
  const int d = dimIndex(dim);
  if (d < 0) return 3;
  unit = kDims[d].units[m_sysUnit[d]].name;
  return 0;
}

int MvStdUnits::userUnit(const char* dim, MvString& unit) const {
  const int d = dimIndex(dim);
  if (d < 0) return 3;
  unit = kDims[d].units[m_userUnit[d]].name;
  return 0;
}

int MvStdUnits::nextUnit(const char* unit, MvString& next) const {
  int d = 0, i = 0;
  if (!findUnit(unit, d, i)) return 3;
  // The last unit is no error but has its own status, so a loop can start at the first unit and
  // stop at 1; next is left alone.
  if (i + 1 >= kDims[d].count) return 1;
  next = kDims[d].units[i + 1].name;
  return 0;
}

bool MvStdUnits::isFirstOfAUnit(const char* unit) const {
  int d = 0, i = 0;
  return findUnit(unit, d, i) && i == 0;
}

int MvStdUnits::setUnitsSystem(int system) {
  if (system != 1 && system != 2) return 3;
  m_system = system;
  // Replaces whatever setSysUnit and setUserUnit chose before, so the unit system has to be set
  // ahead of individual units.
  m_sysUnit[0] = m_userUnit[0] = system == 1 ? 0 : 3;  // mm or in
  m_sysUnit[1] = m_userUnit[1] = 1;                     // deg
  return 0;
}

int MvStdUnits::setFormat(int format) {
  if (format < 1 || format > 9) return 3;
  m_format = format;
  return 0;
}

int MvStdUnits::setPrecision(int decimals) {
  if (decimals < 0 || decimals > 8) return 3;
  m_precision = decimals;
  return 0;
}

int MvStdUnits::setTruncTrailZeros(bool drop) {
  m_truncZeros = drop;
  return 0;
}

int MvStdUnits::setSysUnit(const char* dim, const char* unit) {
  const int i = unitIn(dim, unit);
  if (i < 0) return 3;
  // A place found by unitIn proves that dim is known, so dimIndex cannot answer -1 as a subscript
  // here.
  m_sysUnit[dimIndex(dim)] = i;
  return 0;
}

int MvStdUnits::setUserUnit(const char* dim, const char* unit) {
  const int i = unitIn(dim, unit);
  if (i < 0) return 3;
  m_userUnit[dimIndex(dim)] = i;
  return 0;
}

int MvStdUnits::dimensionIndex(const char* dim) const { return dimIndex(dim); }
