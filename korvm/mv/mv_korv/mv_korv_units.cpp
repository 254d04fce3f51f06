/*
 * Keeps the framework's unit system in step with the host and wraps one host variable for reading,
 * changing and restoring. A successful host change and notice 61 both end in
 * MvAutoUnits::sysVarChanged, which reads MEASUREMENT afresh instead of being handed a value. In
 * MvKorvSysVar, value() records the type that setValue() later uses to choose the result field, so
 * nothing can be written before a read has succeeded.
 */
#include "korvm/mv/mv_korv/mv_korv_units.h"

#include <cstdlib>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/kvrx.h"
#include "mavren/mv_system.h"

namespace {

constexpr uint32_t kFlag = MvVariant::kSystemFlag;

// The variables whose changes the framework is not told of (exact names, as the host gives them).
bool quiet(const char* name) { return name && (!std::strcmp(name, "MODEMACRO") || !std::strcmp(name, "OSMODE")); }

void notice(int number) {
  MvVariant none;
  MvSystem::sysDisp(number, &none);
}

KvEditor* hostEditor() {
  KvRxDictionary* registry = kvrxSysRegistry();
  // Without a registry the answer is null, and callers then skip attaching or detaching the
  // reactor.
  return registry ? KvEditor::cast(registry->at("KvEditor")) : nullptr;
}

}  // namespace

class MvKorvUnitReactor : public KvEditorReactor {
 public:
  explicit MvKorvUnitReactor(MvAutoUnits* units) : m_units(units) {}
  bool hearsCommands() const override { return false; }
  void sysVarWillChange(const char* name) override {
    if (!quiet(name)) notice(10);
  }
  void sysVarChanged(const char* name, bool success) override {
    if (quiet(name)) return;
    if (success) {
      // The units are updated before notice 11 goes out, so whoever hears it finds the new unit
      // system in force.
      m_units->sysVarChanged(name);
      notice(11);
    } else {
      notice(12);
    }
  }

 private:
  MvAutoUnits* m_units;
};

MvAutoUnits::MvAutoUnits() : MvStdUnits('.', 0), m_reactor(new MvKorvUnitReactor(this)) {
  if (KvEditor* editor = hostEditor()) editor->addReactor(m_reactor);
}

MvAutoUnits::~MvAutoUnits() {
  // The reactor is detached before it is deleted, or the editor would keep a dangling pointer.
  if (KvEditor* editor = hostEditor()) editor->removeReactor(m_reactor);
  delete m_reactor;
}

void MvAutoUnits::onReactor(int number, MvVariant*) {
  if (number == 61) sysVarChanged("measurement");
}

int MvAutoUnits::release(const char* module) {
  if (!module || !MvString(module).equalsNoCase("mv_korv")) return 1;
  // Needs an object made with new, as mvNewAutoUnits does; after a 0 the caller's pointer is dead.
  delete this;
  return 0;
}

void MvAutoUnits::sysVarChanged(const char* name) {
  if (!name || !MvString(name).equalsNoCase("measurement") || !kvdbWorkingDatabase()) return;
  resbuf rb{};
  // A failed read or a result that is not a short also counts as not metric, giving system 2.
  const bool metric = kvedGetVar("MEASUREMENT", &rb) == RTNORM && rb.restype == RTSHORT && rb.resval.i16 == 1;
  setUnitsSystem(metric ? 1 : 2);
}

MvAutoUnits* mvNewAutoUnits() {
  try {
    return new MvAutoUnits();
  } catch (...) {
    return nullptr;
  }
}

MvKorvSysVar::MvKorvSysVar(const char* name, const MvVariant& value) : m_name(name) {
  // Must come before setValue(), which refuses everything while m_type is still kNone.
  m_old = this->value();
  if (!value.isEmpty()) setValue(value);
}

MvVariant MvKorvSysVar::value() {
  resbuf rb{};
  if (m_name.isEmpty() || kvedGetVar(m_name.c_str(), &rb) != RTNORM) return MvVariant();
  MvVariant out;
  switch (rb.restype) {
    case RTREAL:
    case RTANG:
      out = MvVariant(rb.resval.real, kFlag);
      break;
    case RTPOINT:
    case RT3DPOINT:
      out = MvVariant(MvVariant::Point{rb.resval.point[0], rb.resval.point[1], rb.restype == RT3DPOINT ? rb.resval.point[2] : 0.0}, kFlag);
      break;
    case RTSHORT:
      out = MvVariant(static_cast<int32_t>(rb.resval.i16), kFlag);
      break;
    case RTLONG:
      out = MvVariant(static_cast<int32_t>(rb.resval.i32), kFlag);
      break;
    case RTSTR:
      out = MvVariant(rb.resval.str ? rb.resval.str : "", kFlag);
      // The string from kvedGetVar is this code's to free, once the variant is built.
      std::free(rb.resval.str);
      break;
    default:
      return MvVariant();
  }
  // Reached only after a successful read, so a later failed one keeps the type already known.
  m_type = rb.restype;
  return out;
}

int MvKorvSysVar::setValue(const MvVariant& value) {
  if (value.isEmpty()) return 3;
  resbuf rb{};
  switch (m_type) {
    case kReal:
    case kAngle:
      rb.restype = RTREAL;
      rb.resval.real = value.asReal();
      break;
    case kPoint2d:
    case kPoint3d: {
      const MvVariant::Point p = value.asPoint();
      rb.restype = static_cast<int16_t>(m_type == kPoint2d ? RTPOINT : RT3DPOINT);
      for (int i = 0; i < 3; ++i) rb.resval.point[i] = p[i];
      break;
    }
    case kShort:
      rb.restype = RTSHORT;
      rb.resval.i16 = value.asShort();
      break;
    case kLong:
      rb.restype = RTLONG;
      rb.resval.i32 = value.asLong();
      break;
    default:
      return 1;
  }
  return kvedSetVar(m_name.c_str(), &rb) == RTNORM ? 0 : 1;
}

int MvKorvSysVar::reset() {
  if (m_type == kNone) return 1;
  setValue(m_old);
  // Cleared after the write, which needs the type; the destructor's reset() then does nothing.
  m_type = kNone;
  return 0;
}
