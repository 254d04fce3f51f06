// Objects kept as their groups: the one implementation behind the generic object
// (KvDbGenericObject, kvdb_dictionary.h) and the generic entity (KvDbGenericEntity,
// kvdb_entity.h). They stand for kinds the host does not model, for proxies of module classes
// that are not there and for data a kind of the host refused: their DXF name and groups are
// kept as read and written back unchanged; a proxy keeps its original class name and a module
// class's binary stream for a later save.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"

// What a kept object holds beside its groups.
class KvDbKeptKind {
 public:
  // The original class name of a proxy (empty for kinds the host knows by name only).
  const std::string& originalClassName() const { return m_originalClass; }
  void setOriginalClassName(const char* n) { m_originalClass = n ? n : ""; }
  // A module class's binary stream kept for a later save (see kvdb_filer.h).
  std::vector<unsigned char>& keptStream() { return m_stream; }
  const std::vector<unsigned char>& keptStream() const { return m_stream; }
  // The kept part of a generic object or entity; null for any other object.
  static KvDbKeptKind* of(const KvDbObject* obj);

 protected:
  KvDbKeptKind(const char* dxfName, const char* fallback) : m_dxfName(dxfName ? dxfName : fallback) {}
  ~KvDbKeptKind() = default;
  Kv::ErrorStatus dwgOutKept(KvDbDwgFiler* filer) const;
  Kv::ErrorStatus dwgInKept(KvDbDwgFiler* filer);
  std::string m_dxfName;

 private:
  std::string m_originalClass;
  std::vector<unsigned char> m_stream;
};

// The kept-groups filing over a database class (KvDbObject or KvDbEntity): the groups through
// the kind table of the schema the concrete class names, the kept part after the base's data
// in the binary filing.
template <class Base>
class KvDbKeptGroups : public Base, public KvDbKeptKind {
 public:
  const char* dxfName() const override { return m_dxfName.c_str(); }
  // The kept name and stream are more than the groups.
  bool groupsAreItsData() const override { return false; }
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* f) const override { return this->tableDxfOut(f); }
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* f) override {
    if (Kv::ErrorStatus es = this->assertWriteEnabled()) return es;
    return this->tableDxfIn(f);
  }
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* f) const override {
    if (Kv::ErrorStatus es = Base::dwgOutFields(f)) return es;
    return dwgOutKept(f);
  }
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* f) override {
    if (Kv::ErrorStatus es = Base::dwgInFields(f)) return es;
    return dwgInKept(f);
  }

 protected:
  KvDbKeptGroups(const char* dxfName, const char* fallback) : KvDbKeptKind(dxfName, fallback) {}
};
