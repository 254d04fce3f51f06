// The system-variable holder and the named-dictionary helper.
#include "korvm/base/sysvar_holder.h"

#include <cstdlib>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/ed/kved.h"
#include "korvane/ge/kvge.h"

// --- KvNvSysVar ----------------------------------------------------------------------------------

KvNvSysVar::KvNvSysVar(const char* name, int16_t value) : m_name(name ? name : "") {
  if (!read() || m_value.restype != RTSHORT || m_value.resval.i16 == value) return;
  resbuf set{};
  set.restype = RTSHORT;
  set.resval.i16 = value;
  if (kvedSetVar(m_name.c_str(), &set) == RTNORM) m_restore = 1;
}

KvNvSysVar::KvNvSysVar(const char* name, const KvGePoint2d& value) : m_name(name ? name : "") {
  if (!read() || m_value.restype != RTPOINT) return;
  KvGePoint2d old(m_value.resval.point[0], m_value.resval.point[1]);
  if (old.isEqualTo(value)) return;
  resbuf set{};
  set.restype = RTPOINT;
  set.resval.point[0] = value.x;
  set.resval.point[1] = value.y;
  set.resval.point[2] = 0.0;
  if (kvedSetVar(m_name.c_str(), &set) == RTNORM) m_restore = 1;
}

KvNvSysVar::KvNvSysVar(const char* name) : m_name(name ? name : "") {}

KvNvSysVar::~KvNvSysVar() {
  if (m_restore) kvedSetVar(m_name.c_str(), &m_value);
  releaseText();
}

void KvNvSysVar::releaseText() {
  if (m_value.restype == RTSTR) {
    std::free(m_value.resval.str);
    m_value.resval.str = nullptr;
  }
}

bool KvNvSysVar::read() {
  releaseText();
  m_value = resbuf{};
  if (kvedGetVar(m_name.c_str(), &m_value) == RTNORM) return true;
  // Whatever a refused read may have left is not a value.
  releaseText();
  m_value = resbuf{};
  return false;
}

bool KvNvSysVar::getShort(int16_t& value) {
  if (!read() || m_value.restype != RTSHORT) return false;
  value = m_value.resval.i16;
  return true;
}

bool KvNvSysVar::getString(MvString& text) {
  if (!read() || m_value.restype != RTSTR) return false;
  text = m_value.resval.str ? m_value.resval.str : "";
  releaseText();
  return true;
}

// --- KvNvUtilDictionary ----------------------------------------------------------------------------

KvNvUtilDictionary::KvNvUtilDictionary(KvDbDatabase* database, const char* name)
    : m_database(database), m_name(name ? name : "") {}

KvNvUtilDictionary::~KvNvUtilDictionary() = default;

bool KvNvUtilDictionary::dictionaryId(KvDbObjectId& id, bool create) {
  id = KvDbObjectId();
  if (!m_database) return false;
  KvDbDictionary* nod = nullptr;
  if (kvdbOpenObject(nod, m_database->namedObjectsDictionaryId(), KvDb::kForRead) != Kv::eOk) return false;
  Kv::ErrorStatus es = nod->getAt(m_name.c_str(), id);
  if (es == Kv::eOk || (es == Kv::eKeyNotFound && !create)) {
    nod->close();
    if (es != Kv::eOk) id = KvDbObjectId();
    return true;
  }
  if (es != Kv::eKeyNotFound || nod->upgradeOpen() != Kv::eOk) {
    nod->close();
    id = KvDbObjectId();
    return false;
  }
  auto* dict = new KvDbDictionary;
  es = nod->setAt(m_name.c_str(), dict, id);
  nod->close();
  if (es != Kv::eOk) {
    id = KvDbObjectId();
    if (dict->objectId().isValid()) {
      // Taken into the database before the entry failed: it goes, as an object nobody owns.
      dict->erase();
      dict->close();
    } else {
      delete dict;
    }
    return false;
  }
  dict->close();
  return true;
}

bool KvNvUtilDictionary::setAt(const char* key, KvDbObject* object) {
  KvDbObjectId dictId;
  if (!key || !object || !dictionaryId(dictId, true) || dictId.isNull()) return false;
  KvDbDictionary* dict = nullptr;
  if (kvdbOpenObject(dict, dictId, KvDb::kForWrite) != Kv::eOk) return false;
  KvDbObjectId added;
  Kv::ErrorStatus es = dict->setAt(key, object, added);
  dict->close();
  return es == Kv::eOk;
}

bool KvNvUtilDictionary::getAt(const char* key, KvDbObjectId& id) {
  id = KvDbObjectId();
  KvDbObjectId dictId;
  if (!key || !dictionaryId(dictId, false)) return false;
  if (dictId.isNull()) return true;
  KvDbDictionary* dict = nullptr;
  if (kvdbOpenObject(dict, dictId, KvDb::kForRead) != Kv::eOk) return false;
  Kv::ErrorStatus es = dict->getAt(key, id);
  dict->close();
  if (es == Kv::eOk) return true;
  id = KvDbObjectId();
  return es == Kv::eKeyNotFound;
}

bool KvNvUtilDictionary::remove(const char* key) {
  KvDbObjectId dictId;
  if (!key || !dictionaryId(dictId, false)) return false;
  if (dictId.isNull()) return true;
  KvDbDictionary* dict = nullptr;
  if (kvdbOpenObject(dict, dictId, KvDb::kForWrite) != Kv::eOk) return false;
  KvDbObjectId removed;
  Kv::ErrorStatus es = dict->remove(key, removed);
  dict->close();
  if (es != Kv::eOk) return false;
  // The dictionary owned the entry's object; left behind it would stay in the drawing with no
  // owner, and be saved with it.
  KvDbObject* object = nullptr;
  if (!removed.isNull() && kvdbOpenKvDbObject(object, removed, KvDb::kForWrite) == Kv::eOk) {
    object->erase();
    object->close();
  }
  return true;
}
