// The framework's units service: dimensions (length, angle), their units, the system units that
// framework code computes in and the user units that it shows, and the number format of shown
// values. Small on purpose:
//   length: "mm" (the base, 1), "cm" (10), "m" (1000), "in" (25.4), "ft" (304.8)
//   angle:  "rad" (the base, 1), "deg" (pi/180), "grad" (pi/200)
// A unit's factor is its size in its dimension's base unit; names are compared without regard
// to case. Unit system 1 is metric (system and user length unit "mm"), 2 imperial ("in"); both
// measure angles in "deg". A new service is metric.
// Status convention: 0 done, 3 an unknown or null name, a value out of range, or units of
// different dimensions.
#pragma once

#include "mavren/mv_containers.h"
#include "mavren/mv_string.h"

class MvUnits {
 public:
  virtual ~MvUnits() = default;
  // value in unit from, as unit to.
  virtual int convert(double value, const char* from, const char* to, double& out) const = 0;
  virtual char decimalPoint() const = 0;
  // The dimension a unit measures.
  virtual int dimension(const char* unit, MvString& dim) const = 0;
  virtual bool isMatchingUnit(const char* unit, const char* dim) const = 0;
  virtual void enumDimensions(MvArray<MvString>& dims) const = 0;
  virtual int enumUnits(const char* dim, MvArray<MvString>& units) const = 0;
  // The dimension of a unit name that belongs to exactly one dimension.
  virtual int unambiguousDim(const char* unit, MvString& dim) const = 0;
  // The dimension two units share.
  virtual int commonDimension(const char* unitA, const char* unitB, MvString& dim) const = 0;
  virtual int factor(const char* unit, double& f) const = 0;
  // The number format (an MvRFormat code, mv_cad.h), the number of decimals, and whether
  // trailing zeros are dropped.
  virtual int format() const = 0;
  virtual int precision() const = 0;
  virtual bool truncTrailZeros() const = 0;
  virtual int sysToUser(const char* dim, double value, double& out) const = 0;
  virtual int sysUnit(const char* dim, MvString& unit) const = 0;
  virtual char thousandsSep() const = 0;  // 0: none
  virtual int userToSys(const char* dim, double value, double& out) const = 0;
  virtual int userUnit(const char* dim, MvString& unit) const = 0;
  // The unit after this one in its dimension's list; 1 after the last.
  virtual int nextUnit(const char* unit, MvString& next) const = 0;
  virtual bool isFirstOfAUnit(const char* unit) const = 0;
  // Unit system 1 (metric) or 2 (imperial): the system and user units of length follow it.
  virtual int setUnitsSystem(int system) = 0;
  virtual int setFormat(int format) = 0;
  virtual int setPrecision(int decimals) = 0;  // 0 to 8
  virtual int setTruncTrailZeros(bool drop) = 0;
  virtual int setSysUnit(const char* dim, const char* unit) = 0;
  virtual int setUserUnit(const char* dim, const char* unit) = 0;
  // The factor that turns values in unit from into values in unit to.
  virtual int getFactor(const char* from, const char* to, double& f) const = 0;
  // The dimension's place in enumDimensions, -1 for an unknown one.
  virtual int dimensionIndex(const char* dim) const = 0;
};

class MvStdUnits : public MvUnits {
 public:
  // thousandsSep 0: no separator.
  MvStdUnits(char decimalPoint, char thousandsSep);

  int convert(double value, const char* from, const char* to, double& out) const override;
  char decimalPoint() const override { return m_decimalPoint; }
  int dimension(const char* unit, MvString& dim) const override;
  bool isMatchingUnit(const char* unit, const char* dim) const override;
  void enumDimensions(MvArray<MvString>& dims) const override;
  int enumUnits(const char* dim, MvArray<MvString>& units) const override;
  int unambiguousDim(const char* unit, MvString& dim) const override;
  int commonDimension(const char* unitA, const char* unitB, MvString& dim) const override;
  int factor(const char* unit, double& f) const override;
  int format() const override { return m_format; }
  int precision() const override { return m_precision; }
  bool truncTrailZeros() const override { return m_truncZeros; }
  int sysToUser(const char* dim, double value, double& out) const override;
  int sysUnit(const char* dim, MvString& unit) const override;
  char thousandsSep() const override { return m_thousandsSep; }
  int userToSys(const char* dim, double value, double& out) const override;
  int userUnit(const char* dim, MvString& unit) const override;
  int nextUnit(const char* unit, MvString& next) const override;
  bool isFirstOfAUnit(const char* unit) const override;
  int setUnitsSystem(int system) override;
  int setFormat(int format) override;
  int setPrecision(int decimals) override;
  int setTruncTrailZeros(bool drop) override;
  int setSysUnit(const char* dim, const char* unit) override;
  int setUserUnit(const char* dim, const char* unit) override;
  int getFactor(const char* from, const char* to, double& f) const override;
  int dimensionIndex(const char* dim) const override;

  // The unit system last set (1 or 2).
  int unitsSystem() const { return m_system; }

 private:
  char m_decimalPoint, m_thousandsSep;
  int m_system = 1;
  int m_format = 3;  // decimal
  int m_precision = 4;
  bool m_truncZeros = false;
  // Per dimension (in the order of enumDimensions): the index of the system and the user unit.
  int m_sysUnit[2] = {0, 1};
  int m_userUnit[2] = {0, 1};
};
