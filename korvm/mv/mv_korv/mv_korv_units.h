// The framework's units service bound to the host, and host system variables set for a while.
//
// MvAutoUnits is the units service (MvStdUnits, decimal point '.', no thousands separator) that
// follows the drawing's MEASUREMENT: 1 (metric) gives unit system 1, anything else 2, whenever
// the variable changes and whenever a document is about to be activated (notice 61). Its editor
// reactor also tells the framework of system-variable changes: notice 10 before a change, 11
// after one that succeeded, 12 after one that failed, for every variable but OSMODE and
// MODEMACRO (which change with every object snap and every status line, and interest nobody).
//
// MvKorvSysVar reads a host variable when it is made and puts that value back once, at reset()
// or when it is destroyed, whichever comes first; a variable it could not read is not restored.
// Reals and angles cross as doubles, points as framework points, shorts and longs as integers,
// texts as texts; texts can be read but not set (1).
#pragma once

#include <cstdint>

#include "mavren/mv_string.h"
#include "mavren/mv_sys_obj.h"
#include "mavren/mv_units.h"
#include "mavren/mv_variant.h"

class MvKorvUnitReactor;

class MvAutoUnits : public MvStdUnits, public MvSysObj {
 public:
  MvAutoUnits();
  ~MvAutoUnits() override;
  MvAutoUnits(const MvAutoUnits&) = delete;
  MvAutoUnits& operator=(const MvAutoUnits&) = delete;

  void onReactor(int notice, MvVariant* data) override;
  // Deletes itself and answers 0 for "mv_korv" (any case); 1 for null or another name.
  int release(const char* module) override;
  // Follows a changed variable: MEASUREMENT sets the unit system (with a working database).
  virtual void sysVarChanged(const char* name);

 private:
  MvKorvUnitReactor* m_reactor;
};

extern "C" {
// A new units service on the host, or null.
MvAutoUnits* mvNewAutoUnits();
}

class MvKorvSysVar {
 public:
  // The host's result types a variable is read as; kNone: nothing to restore.
  enum : int16_t { kNone = 5000, kReal = 5001, kPoint2d = 5002, kShort = 5003, kAngle = 5004, kText = 5005,
                   kPoint3d = 5009, kLong = 5010 };

  // Reads the variable; a value that is not empty is set at once.
  MvKorvSysVar(const char* name, const MvVariant& value = MvVariant());
  MvKorvSysVar(const MvKorvSysVar&) = default;
  MvKorvSysVar& operator=(const MvKorvSysVar&) = default;
  MvKorvSysVar& operator=(const MvVariant& value) {
    setValue(value);
    return *this;
  }
  ~MvKorvSysVar() { reset(); }

  // 0, 1 when the host refused it or the variable's type cannot be set, 3 for an empty value.
  int setValue(const MvVariant& value);
  // The variable's value now (empty when it cannot be read).
  MvVariant value();
  // Puts the old value back: 0, or 1 when there is nothing (more) to restore.
  int reset();

  const MvVariant& oldValue() const { return m_old; }
  int16_t type() const { return m_type; }

 private:
  MvVariant m_old;
  MvString m_name;
  int16_t m_type = kNone;
};
