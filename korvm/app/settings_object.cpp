// The settings object: its class, its filing and its treatment at older-format saves and undo.
#include "korvm/app/settings_object.h"

#include <strings.h>

#include "korvane/db/kvdb.h"
#include "korvm/app/settings_internal.h"
#include "kvme/kvme_modules.h"
#include "kvme/kvme_services.h"

namespace {

KvMeClassInit s_class("KnvSettingsObj", &KvDbObject::desc, []() -> KvRxObject* { return new KnvSettingsObj; },
                      "KNVSETTINGSOBJ", "\"KorvM|Product Description: Kinetra 2000|Company: Quarrion\"", 25, 2, 0);

using mvlAssocMap::Var;

// Reads one value of a type into the map (read mark set). A name that holds a value of another
// kind takes the file's, so that the map holds what the file holds.
Kv::ErrorStatus readValue(KvDbDwgFiler* f, mvlcfgutilsvc::DwgSettingsMap& map, const std::string& name,
                          int32_t type) {
  const char* n = name.c_str();
  int32_t held = map.typeOf(n);
  if (held != 0 && held != type) map.remove(n);
  Kv::ErrorStatus es = Kv::eOk;
  switch (type) {
    case Var::kString: {
      std::string v;
      if ((es = f->readString(&v)) == Kv::eOk) map.setString(n, v.c_str(), true);
      break;
    }
    case Var::kDouble: {
      double v = 0;
      if ((es = f->readDouble(&v)) == Kv::eOk) map.setDouble(n, v, true);
      break;
    }
    case Var::kShort: {
      int16_t v = 0;
      if ((es = f->readInt16(&v)) == Kv::eOk) map.setShort(n, v, true);
      break;
    }
    case Var::kLong: {
      int32_t v = 0;
      if ((es = f->readInt32(&v)) == Kv::eOk) map.setLong(n, v, true);
      break;
    }
    case Var::kBool: {
      bool v = false;
      if ((es = f->readBool(&v)) == Kv::eOk) map.setBool(n, v, true);
      break;
    }
    case Var::kHardPtId: {
      KvDbObjectId v;
      if ((es = f->readHardPointerId(&v)) == Kv::eOk) map.setId(n, v, true);
      break;
    }
    default:
      // A value of a kind this object does not know cannot be skipped: its size is unknown.
      f->setFilerStatus(Kv::eBadDxfSequence);
      return Kv::eBadDxfSequence;
  }
  return es;
}

Kv::ErrorStatus writeValue(KvDbDwgFiler* f, const Var& value) {
  switch (value.type()) {
    case Var::kString: {
      const char* v = nullptr;
      value.getString(v);
      return f->writeString(v ? v : "");
    }
    case Var::kDouble: {
      double v = 0;
      value.getDouble(v);
      return f->writeDouble(v);
    }
    case Var::kShort: {
      int16_t v = 0;
      value.getShort(v);
      return f->writeInt16(v);
    }
    case Var::kLong: {
      int32_t v = 0;
      value.getLong(v);
      return f->writeInt32(v);
    }
    case Var::kBool: {
      bool v = false;
      value.getBool(v);
      return f->writeBool(v);
    }
    case Var::kHardPtId: {
      KvDbObjectId v;
      value.getId(v);
      return f->writeHardPointerId(v);
    }
    default: return Kv::eOk;
  }
}

}  // namespace

KvRxClass* KnvSettingsObj::desc() { return s_class.desc(); }
// Before its class is registered an object answers the base class, so that the host never
// meets an object without class.
KvRxClass* KnvSettingsObj::isA() const { return s_class.desc() ? s_class.desc() : KvDbObject::desc(); }

KnvSettingsObj::KnvSettingsObj() = default;
KnvSettingsObj::KnvSettingsObj(const char* name, bool keep) : m_keep(keep), m_name(name ? name : "") {}

KnvSettingsObj::~KnvSettingsObj() { mvl_settings_object_going(m_name.c_str(), &m_map); }

Kv::ErrorStatus KnvSettingsObj::subErase(bool erasing) {
  if (Kv::ErrorStatus es = KvDbObject::subErase(erasing)) return es;
  KvDbDatabase* db = database();
  if (!erasing || !m_keep || !db || !db->isUndoing()) return Kv::eOk;
  // Undo takes the object back: it stays an entry of its dictionary.
  KvDbDictionary* dict = nullptr;
  if (kvdbOpenObject(dict, ownerId(), KvDb::kForWrite, true) != Kv::eOk) return Kv::eOk;
  if (!dict->has(m_name.c_str())) dict->setAt(m_name.c_str(), objectId());
  dict->close();
  return Kv::eOk;
}

// The host files its objects without opening them (saves, copies, the undo journal), so the
// output asks for no open state.
Kv::ErrorStatus KnvSettingsObj::dwgOutFields(KvDbDwgFiler* filer) const {
  if (Kv::ErrorStatus es = KvDbObject::dwgOutFields(filer)) return es;
  Kv::ErrorStatus es;
  if ((es = filer->writeInt16(kVersion)) || (es = filer->writeString(m_name.c_str())) ||
      (es = filer->writeBool(m_keep)))
    return es;
  for (const auto& [name, w] : m_map.entries()) {
    if ((es = filer->writeString(name.c_str())) || (es = filer->writeInt32(w.value->type())) ||
        (es = writeValue(filer, *w.value)))
      return es;
  }
  if ((es = filer->writeString(kEndName))) return es;
  return filer->filerStatus();
}

Kv::ErrorStatus KnvSettingsObj::dwgInFields(KvDbDwgFiler* filer) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = KvDbObject::dwgInFields(filer)) return es;
  int16_t version = 0;
  Kv::ErrorStatus es;
  if ((es = filer->readInt16(&version))) return es;
  if (version > kVersion) {
    // A newer object than this module knows: kept as a proxy.
    filer->setFilerStatus(Kv::eMakeMeProxy);
    return Kv::eMakeMeProxy;
  }
  std::string name;
  bool keep = false;
  if ((es = filer->readString(&name)) || (es = filer->readBool(&keep))) return es;
  m_name = name;
  m_keep = keep;
  m_version = kVersion;
  for (;;) {
    std::string entry;
    if ((es = filer->readString(&entry))) return es;
    if (entry == kEndName) break;
    int32_t type = 0;
    if ((es = filer->readInt32(&type))) return es;
    if ((es = readValue(filer, m_map, entry, type))) return es;
  }
  m_map.keepReadOnly();
  return filer->filerStatus();
}

Kv::ErrorStatus KnvSettingsObj::dxfOutFields(KvDbDxfFiler* filer) const {
  if (filer->filerType() != KvDb::kBagFiler) return Kv::eNotApplicable;
  return KvDbObject::dxfOutFields(filer);
}

Kv::ErrorStatus KnvSettingsObj::dxfInFields(KvDbDxfFiler*) { return Kv::eNotApplicable; }

Kv::ErrorStatus KnvSettingsObj::decomposeForSave(int version, KvDbObject*& replaceObj, KvDbObjectId& replaceId,
                                                 bool& exchangeXData) {
  replaceObj = nullptr;
  replaceId = KvDbObjectId();
  exchangeXData = false;
  // Saves for the product's own older releases keep the settings.
  if (KvMeDoc* doc = KvMeService::service()->currentDoc()) {
    int downgrade = doc->downgradeSaveVer();
    if (downgrade == 1 || downgrade == 2) return Kv::eOk;
  }
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (version > 21) return Kv::eOk;
  if (strcasecmp(m_name.c_str(), "DWGSETTINGS") != 0) return erase(true);
  auto* record = new KvDbXrecord;
  KvRbChain chain(kvutBuildList(1, "VERSION", 140, 15.0, 1, "PRODUCT", 2, "Kinetra 2000", RTNONE));
  Kv::ErrorStatus es = chain ? record->setFromRbChain(chain.get()) : Kv::eOutOfMemory;
  chain.reset();
  if (es != Kv::eOk) {
    delete record;
    return es;
  }
  record->close();  // handed to the host, which owns it from here
  replaceObj = record;
  return Kv::eOk;
}
