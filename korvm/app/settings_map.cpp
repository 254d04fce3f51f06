// The map of a settings object: names without regard to case to typed values.
#include "korvm/app/settings_map.h"

#include <strings.h>

#include <vector>

namespace mvlAssocMap {

// Names that differ only in case count as equal, so "Scale" and "SCALE" share one entry, which
// keeps the spelling it was first added with.
bool MvlStricmp::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

}  // namespace mvlAssocMap

namespace mvlcfgutilsvc {

using mvlAssocMap::Var;

// V is the value class made for a new name. A name already there keeps the object it has, whatever
// V is, and the result is then that object's own answer to the setter.
template <class V, class T>
bool DwgSettingsMap::set(const char* name, T v, bool readMark, bool (Var::*setter)(T)) {
  if (!name) return false;
  auto it = m_entries.find(name);
  if (it == m_entries.end()) {
    mvlAssocMap::VarWrapper w;
    w.value = std::make_unique<V>();
    (w.value.get()->*setter)(v);
    w.readMark = readMark;
    // Added only once the value is filled, so an exception before this leaves the map without a
    // half-made entry.
    m_entries.emplace(name, std::move(w));
    return true;
  }
  // The mark is set before the value is tried, so it changes even when the setter returns false.
  it->second.readMark = readMark;
  return (it->second.value.get()->*setter)(v);
}

bool DwgSettingsMap::setId(const char* name, KvDbObjectId v, bool readMark) {
  return set<mvlAssocMap::HardPtIdVar, KvDbObjectId>(name, v, readMark, &Var::setId);
}
bool DwgSettingsMap::setDouble(const char* name, double v, bool readMark) {
  return set<mvlAssocMap::DoubleVar, double>(name, v, readMark, &Var::setDouble);
}
bool DwgSettingsMap::setLong(const char* name, int32_t v, bool readMark) {
  return set<mvlAssocMap::LongVar, int32_t>(name, v, readMark, &Var::setLong);
}
bool DwgSettingsMap::setShort(const char* name, int16_t v, bool readMark) {
  return set<mvlAssocMap::ShortVar, int16_t>(name, v, readMark, &Var::setShort);
}
bool DwgSettingsMap::setBool(const char* name, bool v, bool readMark) {
  return set<mvlAssocMap::BoolVar, bool>(name, v, readMark, &Var::setBool);
}
bool DwgSettingsMap::setString(const char* name, const char* v, bool readMark) {
  return set<mvlAssocMap::StrVar, const char*>(name, v, readMark, &Var::setString);
}

// The value stays the map's own, and the pointer holds only until the entry is erased. The getters
// answer false both for an unknown name and for a value that does not convert.
const Var* DwgSettingsMap::find(const char* name) const {
  if (!name) return nullptr;
  auto it = m_entries.find(name);
  return it == m_entries.end() ? nullptr : it->second.value.get();
}

bool DwgSettingsMap::getId(const char* name, KvDbObjectId& v) const {
  const Var* var = find(name);
  return var && var->getId(v);
}
bool DwgSettingsMap::getDouble(const char* name, double& v) const {
  const Var* var = find(name);
  return var && var->getDouble(v);
}
bool DwgSettingsMap::getLong(const char* name, int32_t& v) const {
  const Var* var = find(name);
  return var && var->getLong(v);
}
bool DwgSettingsMap::getShort(const char* name, int16_t& v) const {
  const Var* var = find(name);
  return var && var->getShort(v);
}
bool DwgSettingsMap::getBool(const char* name, bool& v) const {
  const Var* var = find(name);
  return var && var->getBool(v);
}
bool DwgSettingsMap::getString(const char* name, const char*& v) const {
  const Var* var = find(name);
  return var && var->getString(v);
}

int32_t DwgSettingsMap::typeOf(const char* name) const {
  const Var* var = find(name);
  return var ? var->type() : 0;
}

// Reads the value by its own type and stores it through the matching typed setter, so the two maps
// never share a value object.
bool DwgSettingsMap::setFrom(const std::string& name, const Var& value, bool readMark) {
  const char* n = name.c_str();
  switch (value.type()) {
    case Var::kString: {
      const char* v = nullptr;
      return value.getString(v) && setString(n, v, readMark);
    }
    case Var::kDouble: {
      double v = 0;
      return value.getDouble(v) && setDouble(n, v, readMark);
    }
    case Var::kShort: {
      int16_t v = 0;
      return value.getShort(v) && setShort(n, v, readMark);
    }
    case Var::kLong: {
      int32_t v = 0;
      return value.getLong(v) && setLong(n, v, readMark);
    }
    case Var::kBool: {
      bool v = false;
      return value.getBool(v) && setBool(n, v, readMark);
    }
    case Var::kHardPtId: {
      KvDbObjectId v;
      return value.getId(v) && setId(n, v, readMark);
    }
    default: return false;
  }
}

void DwgSettingsMap::assignFrom(const DwgSettingsMap& other) {
  if (&other == this) return;
  // Entries that are missing in the other map or have another type there go first, because set
  // would keep the old object. With A long, B string, C double here and A short, B string there, A
  // and C go, B stays, and the copy below makes A anew as short.
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    auto there = other.m_entries.find(it->first);
    if (there == other.m_entries.end() || there->second.value->type() != it->second.value->type())
      it = m_entries.erase(it);
    else
      ++it;
  }
  // Each entry copied ends up unmarked, also one that was marked here before.
  for (const auto& [name, w] : other.m_entries) setFrom(name, *w.value, false);
}

void DwgSettingsMap::clearReadMarks() {
  for (auto& [name, w] : m_entries) w.readMark = false;
}

// Marks are used up by the call: what stays is unmarked, so a second call with no marking in
// between empties the map.
void DwgSettingsMap::keepReadOnly() {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (!it->second.readMark) {
      // The iterator goes on from what erase returns, since the erased one is no longer valid.
      it = m_entries.erase(it);
    } else {
      it->second.readMark = false;
      ++it;
    }
  }
}

bool DwgSettingsMap::remove(const char* name) { return name && m_entries.erase(name) > 0; }

}  // namespace mvlcfgutilsvc
