// The system-variable holder and the named-dictionary helper.
#include "korvm/base/sysvar_holder.h"

#include <cstdlib>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/ed/kved.h"
#include "korvane/ge/kvge.h"

// --- KvNvSysVar ----------------------------------------------------------------------------------

KvNvSysVar::KvNvSysVar(const char* name, int16_t value) : m_name(name ? name : "") { setShort(value); }

KvNvSysVar::KvNvSysVar(const char* name, const KvGePoint2d& value) : m_name(name ? name : "") { setPoint2d(value); }

// The variable is not even read here; m_restore stays 0, so the destructor writes nothing unless a
// setter changes the variable first.
KvNvSysVar::KvNvSysVar(const char* name) : m_name(name ? name : "") {}

KvNvSysVar::~KvNvSysVar() {
  // With the variable at 1, setShort(0) followed by setShort(2) leaves 1 in m_value, and 1 is
  // written back here.
  if (m_restore) kvedSetVar(m_name.c_str(), &m_value);
  releaseText(m_value);
}

// Clearing the pointer makes a second release of the same value harmless.
void KvNvSysVar::releaseText(resbuf& value) {
  if (value.restype == RTSTR) {
    std::free(value.resval.str);
    value.resval.str = nullptr;
  }
}

// On success a text in value belongs to the caller, so each getter and setter must release it on
// the paths where it does not use the value.
bool KvNvSysVar::read(resbuf& value) const {
  value = resbuf{};
  if (kvedGetVar(m_name.c_str(), &value) == RTNORM) return true;
  // Whatever a refused read may have left is not a value.
  releaseText(value);
  value = resbuf{};
  return false;
}

// A variable that already holds the value is not written and m_restore is not set, so the
// destructor will not touch it on that account.
bool KvNvSysVar::change(resbuf& now, const resbuf& set, bool equal) {
  if (equal) return true;
  // The write comes before the old value is remembered: a refused write leaves nothing to restore.
  if (kvedSetVar(m_name.c_str(), &set) != RTNORM) return false;
  // Only the value from before the first change goes back; later changes are the holder's own.
  if (!m_restore) {
    // This copies a text pointer, not the text. Both setters let only a short or a point through,
    // so no text gets two owners; a setter for texts would have to settle that first.
    m_value = now;
    m_restore = 1;
  }
  return true;
}

bool KvNvSysVar::setShort(int16_t value) {
  resbuf now;
  if (!read(now)) return false;
  if (now.restype != RTSHORT) {
    releaseText(now);
    return false;
  }
  resbuf set{};
  set.restype = RTSHORT;
  set.resval.i16 = value;
  return change(now, set, now.resval.i16 == value);
}

bool KvNvSysVar::setPoint2d(const KvGePoint2d& value) {
  resbuf now;
  if (!read(now)) return false;
  if (now.restype != RTPOINT) {
    releaseText(now);
    return false;
  }
  resbuf set{};
  set.restype = RTPOINT;
  set.resval.point[0] = value.x;
  set.resval.point[1] = value.y;
  set.resval.point[2] = 0.0;
  // Only x and y are compared, within the tolerance. A point that differs by less is left as it
  // is, and the setter still answers true.
  const bool equal = KvGePoint2d(now.resval.point[0], now.resval.point[1]).isEqualTo(value);
  return change(now, set, equal);
}

// value is written only when the answer is true, so a caller can preset a default.
bool KvNvSysVar::getShort(int16_t& value) {
  resbuf now;
  if (!read(now)) return false;
  const bool isShort = now.restype == RTSHORT;
  if (isShort) value = now.resval.i16;
  releaseText(now);
  return isShort;
}

bool KvNvSysVar::getString(MvString& text) {
  resbuf now;
  if (!read(now)) return false;
  const bool isText = now.restype == RTSTR;
  // The text is copied before releaseText frees it; a null text is handed out as an empty one.
  if (isText) text = now.resval.str ? now.resval.str : "";
  releaseText(now);
  return isText;
}

// --- KvNvUtilDictionary ----------------------------------------------------------------------------

KvNvUtilDictionary::KvNvUtilDictionary(KvDbDatabase* database, const char* name)
    : m_database(database), m_name(name ? name : "") {}

KvNvUtilDictionary::~KvNvUtilDictionary() = default;

bool KvNvUtilDictionary::dictionaryId(KvDbObjectId& id, bool create) {
  id = KvDbObjectId();
  if (!m_database) return false;
  KvDbDictionary* nod = nullptr;
  // Opened for read first, since the usual look-up changes nothing; the upgrade to write happens
  // only when an entry has to be made.
  if (kvdbOpenObject(nod, m_database->namedObjectsDictionaryId(), KvDb::kForRead) != Kv::eOk) return false;
  Kv::ErrorStatus es = nod->getAt(m_name.c_str(), id);
  // Absence without create counts as success, so callers must test the id for null as well as the
  // answer.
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
  // Closed before es is examined, so that success and failure both leave the named-objects
  // dictionary closed.
  nod->close();
  if (es != Kv::eOk) {
    id = KvDbObjectId();
    // A valid object id shows that the database has taken the dictionary, and delete is then no
    // longer allowed.
    if (dict->objectId().isValid()) {
      // Taken into the database before the entry failed: it goes, as an object nobody owns.
      dict->erase();
      dict->close();
    } else {
      delete dict;
    }
    return false;
  }
  // The new dictionary is still open after the insertion; setAt opens it again for write right
  // after this call.
  dict->close();
  return true;
}

// On failure the object stays with the caller, who also closes it after success.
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
  // Looking up a key passes create as false, so that reading never adds a dictionary to the
  // drawing.
  if (!key || !dictionaryId(dictId, false)) return false;
  if (dictId.isNull()) return true;
  KvDbDictionary* dict = nullptr;
  if (kvdbOpenObject(dict, dictId, KvDb::kForRead) != Kv::eOk) return false;
  Kv::ErrorStatus es = dict->getAt(key, id);
  dict->close();
  if (es == Kv::eOk) return true;
  id = KvDbObjectId();
  // A missing key is a successful look-up with a null id; other errors give false.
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
  // The entry is already gone at this point, so the answer stays true even when the object cannot
  // be opened for erasing.
  if (!removed.isNull() && kvdbOpenKvDbObject(object, removed, KvDb::kForWrite) == Kv::eOk) {
    object->erase();
    object->close();
  }
  return true;
}
