// The settings object of the drawing settings store: one per settings name, an entry of the
// drawing's dictionary "KNV" / "KvNvSettings".
//
// Its data is filed through the DWG filer only (so a drawing file carries it in the object's
// binary stream): object version 1, its name, the keep flag, then each setting (name, type
// code, value in the type's form) and the end name "{DWGSETTINGSEND}". A newer object version
// answers status 301, and a type code the object does not know is a filer error: either way the
// object stays a proxy that keeps its data. It writes no DXF groups of its own (the entity-list
// filer gets the base object's groups; every other DXF filer status 2, not applicable).
//
// Saved for a drawing-format version of 21 or below (unless the document's downgrade version is
// 1 or 2), "DWGSETTINGS" stands in the file as an extension record {1 "VERSION"} {140 15.0}
// {1 "PRODUCT"} {2 "Kinetra 2000"} and the other settings objects are left out.
//
// With the keep flag, an undo that erases the object puts it back into its dictionary (erased;
// the service un-erases it when it is asked for again).
#pragma once

#include <cstdint>
#include <string>

#include "korvane/db/kvdb_object.h"
#include "korvm/app/settings_map.h"

class KnvSettingsObj : public KvDbObject {
 public:
  // The class, registered through KvMe's class initialiser (DXF name "KNVSETTINGSOBJ").
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KnvSettingsObj* cast(const KvRxObject* obj) {
    return obj && desc() && obj->isKindOf(desc()) ? const_cast<KnvSettingsObj*>(static_cast<const KnvSettingsObj*>(obj))
                                                  : nullptr;
  }

  KnvSettingsObj();
  KnvSettingsObj(const char* name, bool keep);
  ~KnvSettingsObj() override;

  const char* name() const { return m_name.c_str(); }
  bool keep() const { return m_keep; }
  int16_t objectVersion() const { return m_version; }
  mvlcfgutilsvc::DwgSettingsMap* settingsMap() { return &m_map; }
  const mvlcfgutilsvc::DwgSettingsMap* settingsMap() const { return &m_map; }

  Kv::ErrorStatus subErase(bool erasing) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus decomposeForSave(int version, KvDbObject*& replaceObj, KvDbObjectId& replaceId,
                                   bool& exchangeXData) override;

  static constexpr int16_t kVersion = 1;
  static constexpr const char* kEndName = "{DWGSETTINGSEND}";

 private:
  mvlcfgutilsvc::DwgSettingsMap m_map;
  bool m_keep = false;
  std::string m_name;
  int16_t m_version = kVersion;
};
