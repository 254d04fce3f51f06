// The typed values of the drawing settings store and the map of one settings object: setting
// names (compared without regard to case, so "Scale" and "SCALE" are one setting) to values of
// six kinds. The kinds' type codes are the DXF group codes of their values; the settings
// object's filing and the accessors' type query use them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "korvane/db/kvdb_object.h"

namespace mvlAssocMap {

// Orders names without regard to case.
struct MvlStricmp {
  bool operator()(const std::string& a, const std::string& b) const;
};

// A value of one kind. Every get and set of another kind answers false and changes nothing.
class Var {
 public:
  enum : int32_t { kString = 5, kDouble = 40, kShort = 63, kLong = 90, kBool = 280, kHardPtId = 340 };
  explicit Var(int32_t type) : m_type(type) {}
  virtual ~Var() = default;
  int32_t type() const { return m_type; }
  // A deep copy.
  virtual std::unique_ptr<Var> clone() const = 0;
  // Whether the value has storage (a string may be null).
  virtual bool valuePointer() const { return true; }
  virtual bool getId(KvDbObjectId&) const { return false; }
  virtual bool getDouble(double&) const { return false; }
  virtual bool getLong(int32_t&) const { return false; }
  virtual bool getShort(int16_t&) const { return false; }
  virtual bool getBool(bool&) const { return false; }
  // Hands out the stored characters (not a copy; null for a null string).
  virtual bool getString(const char*&) const { return false; }
  virtual bool setId(KvDbObjectId) { return false; }
  virtual bool setDouble(double) { return false; }
  virtual bool setLong(int32_t) { return false; }
  virtual bool setShort(int16_t) { return false; }
  virtual bool setBool(bool) { return false; }
  virtual bool setString(const char*) { return false; }

 private:
  int32_t m_type;
};

class StrVar : public Var {
 public:
  explicit StrVar(const char* v = nullptr) : Var(kString) { setString(v); }
  std::unique_ptr<Var> clone() const override { return std::make_unique<StrVar>(*this); }
  bool valuePointer() const override { return !m_null; }
  bool getString(const char*& v) const override {
    v = m_null ? nullptr : m_value.c_str();
    return true;
  }
  bool setString(const char* v) override {
    m_null = v == nullptr;
    m_value = v ? v : "";
    return true;
  }

 private:
  std::string m_value;
  bool m_null = true;
};

// The other kinds copy their value in and out.
template <class T, int32_t Code>
class PlainVar : public Var {
 public:
  explicit PlainVar(T v = T()) : Var(Code), m_value(v) {}
  std::unique_ptr<Var> clone() const override { return std::make_unique<PlainVar>(*this); }
  const T& value() const { return m_value; }

 protected:
  T m_value;
};

class DoubleVar : public PlainVar<double, Var::kDouble> {
 public:
  using PlainVar::PlainVar;
  std::unique_ptr<Var> clone() const override { return std::make_unique<DoubleVar>(*this); }
  bool getDouble(double& v) const override { v = m_value; return true; }
  bool setDouble(double v) override { m_value = v; return true; }
};
class ShortVar : public PlainVar<int16_t, Var::kShort> {
 public:
  using PlainVar::PlainVar;
  std::unique_ptr<Var> clone() const override { return std::make_unique<ShortVar>(*this); }
  bool getShort(int16_t& v) const override { v = m_value; return true; }
  bool setShort(int16_t v) override { m_value = v; return true; }
};
class LongVar : public PlainVar<int32_t, Var::kLong> {
 public:
  using PlainVar::PlainVar;
  std::unique_ptr<Var> clone() const override { return std::make_unique<LongVar>(*this); }
  bool getLong(int32_t& v) const override { v = m_value; return true; }
  bool setLong(int32_t v) override { m_value = v; return true; }
};
class BoolVar : public PlainVar<uint8_t, Var::kBool> {
 public:
  using PlainVar::PlainVar;
  std::unique_ptr<Var> clone() const override { return std::make_unique<BoolVar>(*this); }
  bool getBool(bool& v) const override { v = m_value == 1; return true; }
  bool setBool(bool v) override { m_value = v ? 1 : 0; return true; }
};
class HardPtIdVar : public PlainVar<KvDbObjectId, Var::kHardPtId> {
 public:
  using PlainVar::PlainVar;
  std::unique_ptr<Var> clone() const override { return std::make_unique<HardPtIdVar>(*this); }
  bool getId(KvDbObjectId& v) const override { v = m_value; return true; }
  bool setId(KvDbObjectId v) override { m_value = v; return true; }
};

// A value of the map and its read mark (used while the map is read from a file).
struct VarWrapper {
  std::unique_ptr<Var> value;
  bool readMark = false;
};

}  // namespace mvlAssocMap

namespace mvlcfgutilsvc {

// The settings of one settings object. A setter on an absent name makes a value of its own
// kind; on a present one it sets the read mark and the value, which refuses a value of another
// kind (false, the old value kept). A getter answers false for an absent name or another kind.
class DwgSettingsMap {
 public:
  using Entries = std::map<std::string, mvlAssocMap::VarWrapper, mvlAssocMap::MvlStricmp>;

  bool setId(const char* name, KvDbObjectId v, bool readMark);
  bool setDouble(const char* name, double v, bool readMark);
  bool setLong(const char* name, int32_t v, bool readMark);
  bool setShort(const char* name, int16_t v, bool readMark);
  bool setBool(const char* name, bool v, bool readMark);
  bool setString(const char* name, const char* v, bool readMark);
  bool getId(const char* name, KvDbObjectId& v) const;
  bool getDouble(const char* name, double& v) const;
  bool getLong(const char* name, int32_t& v) const;
  bool getShort(const char* name, int16_t& v) const;
  bool getBool(const char* name, bool& v) const;
  bool getString(const char* name, const char*& v) const;
  // The type code of a setting, 0 when absent.
  int32_t typeOf(const char* name) const;

  // Sets a value of another map's entry by its kind (read mark as given); false for a value
  // this map cannot take.
  bool setFrom(const std::string& name, const mvlAssocMap::Var& value, bool readMark);
  // Takes another map's names and values: entries missing there or of another kind go, then
  // every entry of the other map is set (read mark false).
  void assignFrom(const DwgSettingsMap& other);
  // Marks every entry unread.
  void clearReadMarks();
  // Drops the entries that are not marked read and unmarks the others.
  void keepReadOnly();
  bool remove(const char* name);

  const Entries& entries() const { return m_entries; }
  size_t size() const { return m_entries.size(); }

 private:
  template <class V, class T>
  bool set(const char* name, T v, bool readMark, bool (mvlAssocMap::Var::*setter)(T));
  const mvlAssocMap::Var* find(const char* name) const;
  Entries m_entries;
};

}  // namespace mvlcfgutilsvc
